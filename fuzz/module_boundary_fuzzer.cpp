// The module's boundary under a fuzzer-chosen life: the module file is loaded
// as the host loads it and driven through its `main` by the strict host
// stand-in, with the sizes, parameter values, times, render scales and failing
// callbacks the input chooses (the encoding is in fuzz/life.h).
//
// The host stand-in checks after each command what it always checks (every
// checkout checked in and every buffer disposed of, in order; nothing written
// into its records, the slots, the layers or a row's padding). Between the
// host and the module sits a thin layer of this target's own, which
//   - puts parameter values into the slot array that the host's model would
//     refuse (outside the declared ranges, any "3D View" from -1 to 12), and
//     checks that the module wrote none of the slot bytes;
//   - makes the chosen callback of the command fail with the chosen code (a
//     release callback still releases, then answers the failure);
//   - poisons every row's padding of the output, the layers and the buffers
//     for AddressSanitizer, so that a read there stops the run as a write does.
// After each command the target checks what the module promises for it:
// unknown commands change nothing, supervision answers 0, sets the controls to
// the mode's state and adds OutFlagControlsChanged, and a command without a
// failing callback succeeds or returns a host callback's own error unchanged.
// Any broken promise aborts the run.
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/life.h"
#include "host/host.h"
#include "host/module_loader.h"
#include "host/registration.h"

namespace {

using lumivex::Image;

[[noreturn]] void Broken(const std::string& what) {
    fprintf(stderr, "module boundary: %s\n", what.c_str());
    abort();
}

// --- Poisoned row padding -------------------------------------------------------

void PoisonPadding(const uint8_t* data, int32_t rowBytes, int32_t width, int32_t height, bool poison) {
    if (data == nullptr || width < 0 || height < 0 || rowBytes <= 4 * width) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pad = data + static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + 4 * static_cast<size_t>(width);
        const size_t n = static_cast<size_t>(rowBytes - 4 * width);
        if (poison) ASAN_POISON_MEMORY_REGION(pad, n);
        else ASAN_UNPOISON_MEMORY_REGION(pad, n);
    }
}

void PoisonImage(const Image& image, bool poison) {
    PoisonPadding(image.data(), image.rowBytes(), image.width(), image.height(), poison);
}

// --- The command being run -----------------------------------------------------------

struct Command {
    int failAt = 0;  // the nth fallible callback fails; 0: none
    int32_t code = 0;
    int calls = 0;
    bool failed = false;
    // Values put into the slot array.
    bool setValues = false, setMode = false;
    int32_t convergence = 0, swap = 0, mode = 1, balance = 0;
    // Buffers made in this command, by their pixels, with their padding poisoned.
    std::map<const uint8_t*, PixelBuffer> buffers;
    // The non-zero codes the host's own callbacks answered in this command
    // (not the failures this target made): a module that returns one of them
    // unchanged has done right.
    std::set<int32_t> hostCodes;
};

Command g_command;
std::vector<std::shared_ptr<Image>> g_layers;  // the layer images of the current life

struct RealCallbacks {
    CheckoutParamFn checkoutParam;
    CheckinParamFn checkinParam;
    AddParamFn addParam;
    RowProgressFn rowProgress;
    CreateStringTableFn createStringTable;
    DisposeStringTableFn disposeStringTable;
    CopyScaledFn copyScaled;
    FillBufferFn fillBuffer;
    NewBufferFn newBuffer;
    DisposeBufferFn disposeBuffer;
    NewHandleFn newHandle;
    SuiteAccessTable* suites;
    UpdateParamUiFn updateParamUi;
};
RealCallbacks g_real;

// A host callback's own answer, noted when it is an error.
int32_t Answered(int32_t r) {
    if (r != ErrNone) g_command.hostCodes.insert(r);
    return r;
}

// True when this callback is the one chosen to fail; *code is then its answer.
bool FailsNow() {
    ++g_command.calls;
    if (g_command.calls != g_command.failAt) return false;
    g_command.failed = true;
    return true;
}

int32_t LVX_CALL CheckoutParam(EffectRef ref, int32_t index, int32_t time, int32_t step, int32_t scale, ParamSlot* out) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.checkoutParam(ref, index, time, step, scale, out));
}
int32_t LVX_CALL CheckinParam(EffectRef ref, ParamSlot* slot) {
    const int32_t r = Answered(g_real.checkinParam(ref, slot));
    return FailsNow() ? g_command.code : r;
}
int32_t LVX_CALL AddParam(EffectRef ref, int32_t index, ParamSlot* slot) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.addParam(ref, index, slot));
}
int32_t LVX_CALL RowProgress(EffectRef ref, int32_t row, int32_t rows) {
    const int32_t r = Answered(g_real.rowProgress(ref, row, rows));
    return FailsNow() ? g_command.code : r;
}
int32_t LVX_CALL CreateStringTable(const char* const* strings, int32_t a, const char* name, int32_t b,
                                   StringTableHandle* out) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.createStringTable(strings, a, name, b, out));
}
int32_t LVX_CALL DisposeStringTable(StringTableHandle table) {
    const int32_t r = Answered(g_real.disposeStringTable(table));
    return FailsNow() ? g_command.code : r;
}
int32_t LVX_CALL CopyScaled(EffectRef ref, PixelBuffer* source, PixelBuffer* dest, const HostRect* sr,
                            const HostRect* dr) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.copyScaled(ref, source, dest, sr, dr));
}
int32_t LVX_CALL FillBuffer(EffectRef ref, const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.fillBuffer(ref, colour, rect, image));
}
int32_t LVX_CALL NewBuffer(EffectRef ref, int32_t width, int32_t height, uint32_t flags, PixelBuffer* out) {
    if (FailsNow()) return g_command.code;
    const int32_t r = Answered(g_real.newBuffer(ref, width, height, flags, out));
    if (r == ErrNone && out != nullptr) {
        PoisonPadding(out->data, out->rowBytes, out->width, out->height, true);
        g_command.buffers[out->data] = *out;
    }
    return r;
}
int32_t LVX_CALL DisposeBuffer(EffectRef ref, PixelBuffer* buffer) {
    if (buffer != nullptr) {
        auto it = g_command.buffers.find(buffer->data);
        if (it != g_command.buffers.end()) {
            const PixelBuffer& b = it->second;
            PoisonPadding(b.data, b.rowBytes, b.width, b.height, false);
            g_command.buffers.erase(it);
        }
    }
    const int32_t r = Answered(g_real.disposeBuffer(ref, buffer));
    return FailsNow() ? g_command.code : r;
}
Handle LVX_CALL NewHandle(uint32_t size) {
    if (FailsNow()) return nullptr;
    return g_real.newHandle(size);
}

int32_t LVX_CALL UpdateParamUi(EffectRef ref, int32_t index, const ParamSlot* slot) {
    if (FailsNow()) return g_command.code;
    return Answered(g_real.updateParamUi(ref, index, slot));
}
ParamUtilsSuite g_suite = {UpdateParamUi};

// The host's suite is acquired in every case, so that the module's release
// balances it; a failing acquisition delivers no suite.
int32_t LVX_CALL AcquireSuite(const char* name, int32_t version, const void** out) {
    const int32_t r = Answered(g_real.suites->acquire(name, version, out));
    if (FailsNow()) {
        if (out != nullptr) *out = nullptr;
        return r;
    }
    if (out != nullptr && *out != nullptr) {
        g_real.updateParamUi = static_cast<const ParamUtilsSuite*>(*out)->updateParamUi;
        *out = &g_suite;
    }
    return r;
}
int32_t LVX_CALL ReleaseSuite(const char* name, int32_t version) { return g_real.suites->release(name, version); }
SuiteAccessTable g_suites = {AcquireSuite, ReleaseSuite};

EffectMainFn g_main = nullptr;

bool IsKnownCommand(int32_t c) {
    return c == CmdAbout || c == CmdGlobalSetup || c == CmdGlobalTeardown || c == CmdDeclareParams ||
           c == CmdRender || c == CmdSuperviseA || c == CmdSuperviseB;
}

// Runs one command of the module between the host and it.
int32_t Drive(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output,
              void* extra) {
    const InvocationIn inBefore = *in;
    const UtilityTable utilsBefore = *in->utils;
    const InvocationOut outBefore = *out;

    g_real.checkoutParam = in->checkoutParam;
    g_real.checkinParam = in->checkinParam;
    g_real.addParam = in->addParam;
    g_real.rowProgress = in->rowProgress;
    g_real.createStringTable = in->createStringTable;
    g_real.disposeStringTable = in->disposeStringTable;
    g_real.copyScaled = in->utils->copyScaled;
    g_real.fillBuffer = in->utils->fillBuffer;
    g_real.newBuffer = in->utils->newBuffer;
    g_real.disposeBuffer = in->utils->disposeBuffer;
    g_real.newHandle = in->utils->newHandle;
    g_real.suites = InvocationSuites(in);
    in->checkoutParam = CheckoutParam;
    in->checkinParam = CheckinParam;
    in->addParam = AddParam;
    in->rowProgress = RowProgress;
    in->createStringTable = CreateStringTable;
    in->disposeStringTable = DisposeStringTable;
    in->utils->copyScaled = CopyScaled;
    in->utils->fillBuffer = FillBuffer;
    in->utils->newBuffer = NewBuffer;
    in->utils->disposeBuffer = DisposeBuffer;
    in->utils->newHandle = NewHandle;
    if (g_real.suites != nullptr) SetInvocationSuites(in, &g_suites);
    const InvocationIn inGiven = *in;

    // The values the host's model would not hold, put into the slot array.
    std::vector<ParamSlot> saved, given;
    if (g_command.setValues || g_command.setMode) {
        for (int i = 0; i < ParamCount; ++i) saved.push_back(*params[i]);
        params[ParamIndexViewMode]->value.popup.value = g_command.mode;
        if (g_command.setValues) {
            params[ParamIndexConvergence]->value.slider.value = g_command.convergence;
            params[ParamIndexSwap]->value.checkbox.value = g_command.swap;
            params[ParamIndexBalance]->value.slider.value = g_command.balance;
        }
        for (int i = 0; i < ParamCount; ++i) given.push_back(*params[i]);
    }

    if (output != nullptr) PoisonPadding(output->data, output->rowBytes, output->width, output->height, true);
    for (const auto& layer : g_layers) PoisonImage(*layer, true);

    const int32_t result = g_main(command, in, out, params, output, extra);

    for (const auto& layer : g_layers) PoisonImage(*layer, false);
    if (output != nullptr) PoisonPadding(output->data, output->rowBytes, output->width, output->height, false);
    for (const auto& b : g_command.buffers) PoisonPadding(b.second.data, b.second.rowBytes, b.second.width, b.second.height, false);
    g_command.buffers.clear();

    if (memcmp(in, &inGiven, sizeof *in) != 0) Broken("the module wrote into InvocationIn");
    *in = inBefore;
    *in->utils = utilsBefore;
    for (size_t i = 0; i < given.size(); ++i) {
        if (memcmp(params[i], &given[i], sizeof(ParamSlot)) != 0)
            Broken("the module wrote into parameter slot " + std::to_string(i));
        *params[i] = saved[i];
    }

    if (!IsKnownCommand(command)) {
        if (result != ErrNone) Broken("command " + std::to_string(command) + " answered " + std::to_string(result));
        if (memcmp(out, &outBefore, sizeof *out) != 0)
            Broken("command " + std::to_string(command) + " changed InvocationOut");
    }
    if (command == CmdSuperviseA || command == CmdSuperviseB) {
        if (result != ErrNone) Broken("supervision answered " + std::to_string(result));
        if ((out->outFlags & OutFlagControlsChanged) == 0) Broken("supervision did not set OutFlagControlsChanged");
        if (g_real.suites == nullptr && (out->outFlags & OutFlagShowMessage) == 0)
            Broken("supervision without a suite table shows no message");
    }
    return result;
}

// --- The life ------------------------------------------------------------------------------

struct Layer {
    bool present = false;
    int32_t width = 0, height = 0, padding = 0;
    uint8_t seed = 0;
};

std::shared_ptr<Image> MakeImage(int32_t width, int32_t height, int32_t padding, uint8_t seed) {
    auto image = std::make_shared<Image>(width, height, 4 * width + padding);
    image->generate([seed](int32_t x, int32_t y) {
        return ArgbPixel{static_cast<uint8_t>(seed * 31 + x * 5 + y), static_cast<uint8_t>(x * 7 + seed),
                         static_cast<uint8_t>(y * 11 + seed), static_cast<uint8_t>((x ^ y) * 13 + seed)};
    });
    return image;
}

void BeginCommand(life::Reader* r) {
    g_command = Command();
    g_command.failAt = r->u8();
    const std::vector<int32_t>& codes = life::FailureCodes();
    g_command.code = codes[r->u8() % codes.size()];
}

void CheckHost(const lumivex::Host& host, const char* what, int32_t result) {
    // Every report since the last check: a declaration's reply is followed by
    // that of the supervision the host sends after it.
    if (!host.errors().empty()) {
        std::string all;
        for (const std::string& e : host.errors()) all += "\n  " + e;
        Broken(std::string(what) + ": the host found" + all);
    }
    // A code the host's own callback answered, returned unchanged, is a right answer.
    const bool hostsOwn = g_command.hostCodes.count(result) != 0;
    if (!g_command.failed && result != ErrNone && !hostsOwn)
        Broken(std::string(what) + " failed with " + std::to_string(result) + " though every callback succeeded");
    if (g_command.failed && result != ErrNone && result != g_command.code && result != ErrOutOfMemory && !hostsOwn)
        Broken(std::string(what) + " answered " + std::to_string(result) + " after a callback failed with " +
               std::to_string(g_command.code));
}

uint32_t UiFlagsOf(const lumivex::Host& host, int32_t index) {
    const lumivex::ParamInfo* p = host.param(index);
    return p ? p->uiFlags : 0;
}

void RunLife(const uint8_t* data, size_t size) {
    life::Reader r(data, size);
    lumivex::Host host([](int32_t c, InvocationIn* in, InvocationOut* out, ParamSlot** p, PixelBuffer* o, void* x) {
        return Drive(c, in, out, p, o, x);
    });
    // VERGISCOPE_FUZZ_TRACE=1 prints every exchange, to see what a saved input does.
    static const bool trace = getenv("VERGISCOPE_FUZZ_TRACE") != nullptr;
    if (trace) host.setTrace([](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); });
    Layer layers[3];
    layers[0] = Layer{true, 8, 6, 0, 1};
    g_layers.clear();
    int steps = 0;
    while (!r.done() && steps++ < 64) {
        const uint8_t op = r.u8() % life::OpCount;
        int32_t result = 0;
        switch (op) {
            // A step the host would not send in the life's present state is left out.
            case life::OpSetup:
                BeginCommand(&r);
                if (!host.isSetUp()) CheckHost(host, "global set-up", host.GlobalSetup());
                break;
            case life::OpAbout: {
                BeginCommand(&r);
                if (!host.isSetUp()) break;
                std::string text;
                CheckHost(host, "about", host.About(&text));
                break;
            }
            case life::OpDeclare:
                BeginCommand(&r);
                if (!host.isSetUp()) break;
                result = host.DeclareParams();
                // A successful declaration is followed by a supervision, which
                // the host's reply then describes.
                CheckHost(host, "declaration", result);
                break;
            case life::OpSupervise: {
                const int32_t command = r.u8() % 2 == 0 ? CmdSuperviseA : CmdSuperviseB;
                const int32_t mode = r.u8() % life::ModeSpan + life::FirstMode;
                const bool suites = r.u8() % 2 == 1;
                BeginCommand(&r);
                if (!host.isDeclared()) break;
                g_command.setMode = true;
                g_command.mode = mode;
                host.setSuiteTablePresent(suites);
                const uint32_t balanceBefore = UiFlagsOf(host, ParamIndexBalance);
                const uint32_t offsetBefore = UiFlagsOf(host, ParamIndexConvergence);
                result = host.Supervise(command);
                host.setSuiteTablePresent(true);
                CheckHost(host, "supervision", result);
                const uint32_t balance = UiFlagsOf(host, ParamIndexBalance);
                const uint32_t offset = UiFlagsOf(host, ParamIndexConvergence);
                if (!suites || g_command.failed) {
                    // Some update may be missing, but none may be wrong.
                    if (balance != balanceBefore && balance != (mode > 6 ? 0u : UiFlagDisabled))
                        Broken("supervision set Balance to a state of no mode");
                    if (offset != offsetBefore && offset != (mode > 1 ? 0u : UiFlagDisabled))
                        Broken("supervision set Convergence Offset to a state of no mode");
                    if (!suites && (balance != balanceBefore || offset != offsetBefore))
                        Broken("supervision changed a control with no suite table");
                } else {
                    if (balance != (mode > 6 ? 0u : UiFlagDisabled))
                        Broken("after supervision in mode " + std::to_string(mode) + " Balance has uiFlags " +
                               std::to_string(balance));
                    if (offset != (mode > 1 ? 0u : UiFlagDisabled))
                        Broken("after supervision in mode " + std::to_string(mode) +
                               " Convergence Offset has uiFlags " + std::to_string(offset));
                }
                break;
            }
            case life::OpRender: {
                const int32_t width = r.u8() % life::MaxSide;
                const int32_t height = r.u8() % life::MaxSide;
                const int32_t padding = r.u8() % life::MaxPadding;
                const int32_t mode = r.u8() % life::ModeSpan + life::FirstMode;
                const int32_t convergence = r.i32(), swap = r.i32(), balance = r.i32();
                lumivex::RenderRequest request;
                request.time = r.i32();
                request.timeStep = r.i32();
                request.timeScale = r.i32();
                request.scaleXNum = r.i32();
                request.scaleXDen = r.u32();
                BeginCommand(&r);
                if (!host.isDeclared()) break;
                g_command.setValues = true;
                g_command.mode = mode;
                g_command.convergence = convergence;
                g_command.swap = swap;
                g_command.balance = balance;
                g_layers.clear();
                for (int i = 0; i < 3; ++i) {
                    if (!layers[i].present) {
                        host.setLayer(i, nullptr);
                        continue;
                    }
                    auto image = MakeImage(layers[i].width, layers[i].height, layers[i].padding, layers[i].seed);
                    host.setLayer(i, image);
                    g_layers.push_back(image);
                }
                auto output = MakeImage(width, height, padding, 0x5A);
                if (trace) {
                    fprintf(stderr, "render %dx%d+%d mode %d convergence %d swap %d balance %d scale %d/%u, layers", width,
                            height, padding, mode, convergence, swap, balance, request.scaleXNum, request.scaleXDen);
                    for (const Layer& l : layers) fprintf(stderr, " %s%dx%d+%d", l.present ? "" : "-", l.width, l.height, l.padding);
                    fprintf(stderr, "; callback %d fails with %d\n", g_command.failAt, g_command.code);
                }
                result = host.Render(request, output.get());
                CheckHost(host, "render", result);
                g_layers.clear();
                break;
            }
            case life::OpTeardown:
                BeginCommand(&r);
                if (host.isSetUp()) CheckHost(host, "tear-down", host.Teardown());
                break;
            case life::OpOther: {
                int32_t command = r.i32();
                if (IsKnownCommand(command)) command = 2;  // the life's own steps send these
                g_command = Command();
                CheckHost(host, "an unknown command", host.Send(command));
                break;
            }
            case life::OpLayers:
                for (Layer& l : layers) {
                    l.present = r.u8() % 2 == 1;
                    l.width = r.u8() % life::MaxSide;
                    l.height = r.u8() % life::MaxSide;
                    l.padding = r.u8() % life::MaxPadding;
                    l.seed = r.u8();
                }
                // The host always supplies an input layer to render over.
                layers[0].present = true;
                break;
            default:
                break;
        }
    }
    if (host.isSetUp()) {
        g_command = Command();
        CheckHost(host, "the last tear-down", host.Teardown());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As the host loads it: the registration properties read from the file
    // name the entry point, before any of the module's code runs.
    std::string error;
    const std::string path = lumivex::DefaultModulePath();
    lumivex::RegistrationProperties properties;
    static std::unique_ptr<lumivex::LoadedModule> module;
    if (lumivex::ReadRegistrationProperties(path, &properties, &error))
        module = lumivex::LoadedModule::Open(path, &error, properties.entryPoint);
    if (!module) {
        fprintf(stderr, "cannot load the module: %s\n", error.c_str());
        exit(1);
    }
    g_main = module->entry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunLife(data, size);
    return 0;
}
