/*
 * Plays the host for an effect module in tests: it fills the records a module is called with,
 * installs callbacks in them, and logs each callback with its arguments and answer. A command goes
 * through Send to the module's entry point; the module calls back into a Recorder, which logs the
 * call and passes it to the function of the same name in the answer namespace. The callbacks are
 * plain functions, so they find their host through one global pointer, and just one ScriptedHost
 * may be alive at a time. The host owns the layers, buffers and handles it gives out. A test
 * scripts failures, hooks and overrides before sending, then inspects the log.
 */
#include "tests/support/scripted_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <type_traits>

#include "host/module_loader.h"
#include "host/service_list.h"

namespace scripted {

using lumivex::InstallServices;
using lumivex::Service;
using lumivex::ServiceId;
using lumivex::ServiceRecords;

// --- TestImage ---------------------------------------------------------------------

TestImage::TestImage(int32_t width, int32_t height, int32_t rowBytes, ArgbPixel fill) {
    memset(&buffer, 0xA5, sizeof buffer);  // the host's own bytes: not zero
    // A stride too short for the pixels, 0 for example, is raised to packed rows: a width of 8
    // gives 32 bytes.
    if (width > 0 && rowBytes < 4 * width) rowBytes = 4 * width;  // (no product for widths of 0 or less)
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    // The 16 extra bytes guard the end of the image, and they also give an image without pixels a
    // non-null data pointer, which tells an empty layer from one that was not chosen.
    storage_.assign(static_cast<size_t>(rowBytes) * rows + 16, Guard);
    buffer.data = storage_.data();
    buffer.rowBytes = rowBytes;
    buffer.width = width;
    buffer.height = height;
    // Comes last, because it loops over the width and height and writes through the data pointer
    // set above.
    Fill(fill);
}

// Coordinates are not checked; the caller keeps them inside the image. In memory a pixel is alpha,
// red, green, blue.
ArgbPixel TestImage::Get(int32_t x, int32_t y) const {
    const uint8_t* p = buffer.data + static_cast<size_t>(y) * buffer.rowBytes + 4 * static_cast<size_t>(x);
    return ArgbPixel{p[0], p[1], p[2], p[3]};
}

void TestImage::Set(int32_t x, int32_t y, ArgbPixel v) {
    uint8_t* p = buffer.data + static_cast<size_t>(y) * buffer.rowBytes + 4 * static_cast<size_t>(x);
    p[0] = v.alpha;
    p[1] = v.red;
    p[2] = v.green;
    p[3] = v.blue;
}

void TestImage::Fill(ArgbPixel p) {
    Generate([p](int32_t, int32_t) { return p; });
}

// Calls f once per pixel, row by row from the top, and writes pixel bytes alone, so the guard
// bytes between rows stay as they were.
void TestImage::Generate(const std::function<ArgbPixel(int32_t, int32_t)>& f) {
    for (int32_t y = 0; y < buffer.height; ++y)
        for (int32_t x = 0; x < buffer.width; ++x) Set(x, y, f(x, y));
}

// Looks at the padding after each row and at the tail after the last one. For 8x4 pixels with a
// stride of 40 that is bytes 32 to 39 of each row and bytes 160 to 175 of the storage.
bool TestImage::GuardsIntact() const {
    const size_t rows = buffer.height > 0 ? static_cast<size_t>(buffer.height) : 0;
    const size_t used = 4 * static_cast<size_t>(buffer.width > 0 ? buffer.width : 0);
    for (size_t y = 0; y < rows; ++y)
        for (size_t i = used; i < static_cast<size_t>(buffer.rowBytes); ++i)
            if (storage_[y * buffer.rowBytes + i] != Guard) return false;
    for (size_t i = rows * buffer.rowBytes; i < storage_.size(); ++i)
        if (storage_[i] != Guard) return false;
    return true;
}

// Compares pixels through Get, so two images with different strides can still be equal; padding
// does not count.
bool TestImage::SamePixels(const TestImage& other) const {
    if (width() != other.width() || height() != other.height()) return false;
    for (int32_t y = 0; y < height(); ++y)
        for (int32_t x = 0; x < width(); ++x) {
            ArgbPixel a = Get(x, y), b = other.Get(x, y);
            if (memcmp(&a, &b, 4) != 0) return false;
        }
    return true;
}

// 64-bit FNV-1a over the pixel bytes in reading order. The size is not mixed in, so an 8x4 and a
// 4x8 image with the same byte sequence hash alike, and an image without pixels gives the starting
// value.
uint64_t TestImage::PixelHash() const {
    uint64_t h = 14695981039346656037ULL;
    for (int32_t y = 0; y < height(); ++y)
        for (int32_t x = 0; x < width(); ++x) {
            const ArgbPixel p = Get(x, y);
            for (uint8_t b : {p.alpha, p.red, p.green, p.blue}) {
                h ^= b;
                h *= 1099511628211ULL;
            }
        }
    return h;
}

// --- Call ----------------------------------------------------------------------------

std::string Call::ToString() const {
    std::ostringstream s;
    s << name << "(";
    // Stays empty until something has been written, so whichever kind of item comes first gets no
    // comma before it. Pointers print as decimal numbers.
    const char* sep = "";
    for (int64_t a : args) {
        s << sep << a;
        sep = ", ";
    }
    for (double r : reals) {
        s << sep << r;
        sep = ", ";
    }
    if (!text.empty()) s << sep << '"' << text << '"';
    // Index 0 is the source rectangle of copyScaled and index 1 its destination; one that was
    // passed as null is not printed.
    for (int i = 0; i < 2; ++i)
        if (rectGiven[i])
            s << sep << "rect{" << rect[i].top << "," << rect[i].left << "," << rect[i].bottom << ","
              << rect[i].right << "}";
    s << ") -> " << result;
    return s.str();
}

// --- The callbacks ---------------------------------------------------------------------
//
// Every service of LVX_HOST_SERVICES is one Recorder: it checks the effect
// reference where the callback takes one, records the call under the
// service's name, lets the service's answer below fill in the arguments and
// do the work, and keeps what the answer returned as the call's result.

namespace {

// Set by the constructor and cleared by the destructor.
ScriptedHost* g_current = nullptr;

int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Aborts after reporting, since there is no host to return a reference to.
ScriptedHost& H() {
    if (g_current == nullptr) {
        ADD_FAILURE() << "a host callback was made with no scripted host alive";
        abort();
    }
    return *g_current;
}

// A mismatch is reported but does not stop the call, so the module still gets its answer.
void CheckRef(EffectRef ref, const char* name) {
    EXPECT_EQ(ref, TestEffectRef) << name << " was given a wrong effect reference";
}

// Copies a slot the module hands over.
void KeepSlot(Call& c, const ParamSlot* slot) {
    if (slot == nullptr) return;
    // Copied by value, because the slot belongs to the module, which may change or reuse it after
    // the call.
    c.hasSlot = true;
    c.slot = *slot;
}

// A scripted failure of this call, if the test asked for one.
bool Failing(Call& c, int32_t* code) { return H().Scripted(c.name, code); }

namespace answer {

int32_t checkoutParam(Call& c, EffectRef, int32_t index, int32_t time, int32_t step, int32_t scale,
                      ParamSlot* out) {
    // RenderTrace reads the index at position 0 and the slot address at position 4, so this order
    // has to stay.
    c.args = {index, time, step, scale, P(out)};
    int32_t code;
    // A scripted failure leaves the module's slot unwritten. Ask Failing once per call: each
    // question advances the count that picks the nth call.
    if (Failing(c, &code)) return code;
    return H().DoCheckout(index, out);
}

int32_t checkinParam(Call& c, EffectRef, ParamSlot* slot) {
    c.args = {P(slot)};
    KeepSlot(c, slot);
    int32_t code = 0;
    Failing(c, &code);
    return code;
}

int32_t addParam(Call& c, EffectRef, int32_t index, ParamSlot* slot) {
    c.args = {index, P(slot)};
    KeepSlot(c, slot);
    int32_t code = 0;
    // A declaration answered with a scripted failure is logged in the call but not added to
    // declared.
    if (!Failing(c, &code) && slot != nullptr) H().declared.push_back(*slot);
    return code;
}

int32_t rowProgress(Call& c, EffectRef, int32_t row, int32_t rows) {
    // Filled in before the hook runs: a hook may cause further calls, and the growing list may
    // move this record, so c must not be touched after the hook.
    c.args = {row, rows};
    int32_t code = 0;
    // The hook's return value becomes the module's answer; a scripted failure takes precedence and
    // skips the hook.
    if (!Failing(c, &code) && H().onRowProgress) code = H().onRowProgress(row, rows);
    return code;
}

int32_t createStringTable(Call& c, const char* const* strings, int32_t arg4160, const char* name, int32_t arg1,
                          StringTableHandle* out) {
    ScriptedHost& h = H();
    c.args = {P(strings), arg4160, arg1, P(out)};
    c.text = name ? name : "(null)";
    // Keeps the module's own array, not a copy, so the texts must stay valid for as long as
    // getString may read them.
    h.registeredStrings = strings;
    // The handle and the result are set independently, so a test can combine a success code with
    // no handle, or a failure code with one.
    if (h.createStringTableStoresHandle && out != nullptr) *out = TestStringTable;
    return h.createStringTableResult;
}

const char* getString(Call& c, StringTableHandle table, int32_t index) {
    ScriptedHost& h = H();
    c.args = {table, index};
    const char* text = nullptr;
    // Null is the answer for a foreign handle, before any table is registered, for an index
    // outside 0 to 10, and for an index the test listed in nullStrings.
    if (table == TestStringTable && h.registeredStrings != nullptr && index >= 0 && index < 11 &&
        h.nullStrings.count(index) == 0) {
        text = h.getStringOwnCopies ? h.HostCopyOf(index) : h.registeredStrings[index];
        // An override wins over both the module's string and the host's copy, but not over
        // nullStrings.
        auto overridden = h.stringOverrides.find(index);
        if (overridden != h.stringOverrides.end()) text = overridden->second.c_str();
    }
    if (text) c.text = text;
    return text;
}

int32_t disposeStringTable(Call& c, StringTableHandle table) {
    c.args = {table};
    return 0;
}

// Right and bottom are exclusive: {0, 0, 4, 8} just fits an 8x4 image. Empty rectangles pass,
// reversed ones do not.
bool RectInside(const HostRect& r, const PixelBuffer* image) {
    return r.top >= 0 && r.left >= 0 && r.top <= r.bottom && r.left <= r.right &&
           r.bottom <= image->height && r.right <= image->width;
}

// Nearest-neighbour scaling: enough for the protocol tests, which check
// rectangles and call order; the host stand-in has the real filter.
int32_t copyScaled(Call& c, EffectRef, PixelBuffer* source, PixelBuffer* dest, const HostRect* sourceRect,
                   const HostRect* destRect) {
    c.args = {P(source), P(dest), P(sourceRect), P(destRect)};
    if (sourceRect) {
        c.rectGiven[0] = true;
        c.rect[0] = *sourceRect;
    }
    if (destRect) {
        c.rectGiven[1] = true;
        c.rect[1] = *destRect;
    }
    int32_t code = 0;
    if (Failing(c, &code)) return code;
    // With copying switched off the call is logged and succeeds, without the checks on images and
    // rectangles below.
    if (!H().copyScaledCopies) return 0;
    if (source == nullptr || dest == nullptr || source->data == nullptr || dest->data == nullptr) {
        ADD_FAILURE() << "copyScaled was given an image without pixels";
        return -1;
    }
    // A null rectangle stands for the whole image.
    HostRect s = sourceRect ? *sourceRect
                            : HostRect{0, 0, static_cast<int16_t>(source->height), static_cast<int16_t>(source->width)};
    HostRect d = destRect ? *destRect
                          : HostRect{0, 0, static_cast<int16_t>(dest->height), static_cast<int16_t>(dest->width)};
    if (!RectInside(s, source) || !RectInside(d, dest)) {
        ADD_FAILURE() << "copyScaled was given a rectangle outside its image";
        return -2;
    }
    const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // An empty rectangle on either side copies nothing, which also keeps the divisions below away
    // from zero.
    if (dw > 0 && dh > 0 && sw > 0 && sh > 0) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // Scaling a width of 4 up to 8 takes x = 5 to 5 * 4 / 8 = 2. As x is below dw, the
                // result stays below sw and so inside the source rectangle.
                const int sx = s.left + x * sw / dw, sy = s.top + y * sh / dh;
                memcpy(dest->data + static_cast<size_t>(d.top + y) * dest->rowBytes + 4 * (d.left + x),
                       source->data + static_cast<size_t>(sy) * source->rowBytes + 4 * sx, 4);
            }
    }
    return 0;
}

int32_t fillBuffer(Call& c, EffectRef, const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image) {
    c.args = {P(colour), P(rect), P(image)};
    int32_t code = 0;
    // The fill is done even when a failure is scripted, so that a test sees
    // the module go on drawing over a cleared image.
    Failing(c, &code);
    // Just the form with null colour and null rectangle draws, zeroing all four channels; other
    // fills are logged without touching pixels. The width test keeps a negative width from turning
    // into a huge byte count.
    if (image != nullptr && image->data != nullptr && colour == nullptr && rect == nullptr && image->width > 0) {
        for (int32_t y = 0; y < image->height; ++y)
            memset(image->data + static_cast<size_t>(y) * image->rowBytes, 0, 4 * static_cast<size_t>(image->width));
    }
    return code;
}

int32_t newBuffer(Call& c, EffectRef, int32_t width, int32_t height, uint32_t flags, PixelBuffer* out) {
    c.args = {width, height, flags, P(out)};
    int32_t code;
    // On a scripted failure no buffer is made and the module's record is left unwritten.
    if (Failing(c, &code)) return code;
    return H().DoNewBuffer(width, height, out);
}

int32_t disposeBuffer(Call& c, EffectRef, PixelBuffer* buffer) {
    c.args = {P(buffer)};
    int32_t code = H().DoDisposeBuffer(buffer);  // freed whatever the script says
    // A scripted code replaces the result of the disposal.
    Failing(c, &code);
    return code;
}

Handle newHandle(Call& c, uint32_t size) {
    c.args = {size};
    return H().newHandleFails ? nullptr : H().DoNewHandle(size);
}

void disposeHandle(Call& c, Handle handle) {
    c.args = {P(handle)};
    // The contents are copied before the block is freed, so a test can still examine what the
    // module had stored in it.
    c.block = H().BlockBytes(handle);
    H().DoDisposeHandle(handle);
}

// An unset hook falls back to the library function. squareRoot passes nullptr for its hook and so
// uses the library each time.
double Math(Call& c, const std::function<double(double)>& scripted, double (*library)(double), double v) {
    c.reals = {v};
    return scripted ? scripted(v) : library(v);
}
double cosine(Call& c, double v) { return Math(c, H().onCosine, [](double x) { return std::cos(x); }, v); }
double sine(Call& c, double v) { return Math(c, H().onSine, [](double x) { return std::sin(x); }, v); }
double absolute(Call& c, double v) { return Math(c, H().onAbsolute, [](double x) { return std::fabs(x); }, v); }
double squareRoot(Call& c, double v) { return Math(c, nullptr, [](double x) { return std::sqrt(x); }, v); }

int32_t formatText(Call& c, char* buffer, const char* format, va_list values) {
    c.args = {P(buffer), P(format)};
    c.text = format ? format : "(null)";
    if (buffer == nullptr || format == nullptr) {
        ADD_FAILURE() << "formatText was given a null buffer or format";
        return -1;
    }
    // vsnprintf cuts the text at the capacity but returns the length the whole text would have
    // had. The log keeps the format in text and the outcome in produced.
    int n = vsnprintf(buffer, H().CapacityOf(buffer), format, values);
    c.produced = buffer;
    return n;
}

char* copyText(Call& c, char* buffer, const char* text) {
    c.args = {P(buffer), P(text)};
    if (buffer == nullptr || text == nullptr) {
        ADD_FAILURE() << "copyText was given a null buffer or text";
        return buffer;
    }
    c.text = text;
    // Going through "%s" copies percent signs as they are, and a text that is too long is cut and
    // still terminated.
    snprintf(buffer, H().CapacityOf(buffer), "%s", text);
    c.produced = buffer;
    return buffer;
}

int32_t acquireSuite(Call& c, const char* name, int32_t version, const void** suiteOut) {
    ScriptedHost& h = H();
    c.args = {version, P(suiteOut)};
    c.text = name ? name : "(null)";
    // Both name and version must match. Otherwise the answer is 1 and suiteOut is left as the
    // module set it.
    if (suiteOut != nullptr && h.suiteDelivered && name != nullptr &&
        strcmp(name, ParamUtilsSuiteName) == 0 && version == ParamUtilsSuiteVersion) {
        *suiteOut = &h.paramUtils;
        return 0;
    }
    return 1;
}

int32_t releaseSuite(Call& c, const char* name, int32_t version) {
    c.args = {version};
    c.text = name ? name : "(null)";
    return 0;
}

int32_t updateParamUi(Call& c, EffectRef, int32_t index, const ParamSlot* slot) {
    c.args = {index, P(slot)};
    KeepSlot(c, slot);
    int32_t code = 0;
    Failing(c, &code);
    return code;
}

}  // namespace answer

// The null primary is replaced for each listed service by the macro below.
template <ServiceId S>
constexpr auto AnswerOf = nullptr;
#define SCRIPTED_ANSWER(Record, slot, offset, name, FunctionType, takesEffectRef) \
    template <>                                                                \
    constexpr auto AnswerOf<ServiceId::name> = &answer::name;
// Binds each service in the list to the answer function of the same name, so a service added to
// the list does not compile until answer has a function for it.
LVX_HOST_SERVICES(SCRIPTED_ANSWER)
#undef SCRIPTED_ANSWER

template <class R>
void KeepResult(size_t at, R result) {
    // Pointers are kept as numbers and integers as they are. Other results, such as the doubles of
    // the math calls, are not stored.
    if constexpr (std::is_pointer<R>::value) H().calls[at].result = P(result);
    else if constexpr (std::is_integral<R>::value) H().calls[at].result = result;
}

// Left undefined: the specialisation below splits the service's function pointer type into result
// and arguments, so that Call has exactly the signature the record expects.
template <ServiceId S, class Fn = typename Service<S>::Fn>
struct Recorder;

// The call is found by its place in ScriptedHost::calls: a test's hook in an
// answer (onRowProgress, say) may make the list grow.
template <ServiceId S, class R, class... A>
struct Recorder<S, R(LVX_CALL*)(A...)> {
    static R LVX_CALL Call(A... args) {
        // A service that takes an effect reference takes it as its first argument.
        if constexpr (Service<S>::takesEffectRef) CheckRef(FirstOf(args...), Service<S>::name);
        const size_t at = H().calls.size();
        H().Record(Service<S>::name);
        if constexpr (std::is_void<R>::value) {
            AnswerOf<S>(H().calls[at], args...);
        } else {
            R result = AnswerOf<S>(H().calls[at], args...);
            KeepResult(at, result);
            return result;
        }
    }
    template <class First, class... Rest>
    static First FirstOf(First first, Rest...) {
        return first;
    }
};

// formatText takes its values after the format.
template <>
struct Recorder<ServiceId::formatText> {
    // Needs its own specialisation, because a parameter pack does not match a C-style variadic
    // signature. The values are passed on as a va_list.
    static int32_t LVX_CALL Call(char* buffer, const char* format, ...) {
        const size_t at = H().calls.size();
        H().Record(Service<ServiceId::formatText>::name);
        va_list values;
        va_start(values, format);
        int32_t result = answer::formatText(H().calls[at], buffer, format, values);
        va_end(values);
        KeepResult(at, result);
        return result;
    }
};

// Narrows Recorder to a template over the service id alone, the form in which InstallServices is
// given it.
template <ServiceId S>
struct ScriptedService : Recorder<S> {};

}  // namespace

// --- ScriptedHost -----------------------------------------------------------------------

ScriptedHost::ScriptedHost() {
    if (g_current != nullptr) ADD_FAILURE() << "two scripted hosts alive at once";
    g_current = this;

    // The host's own bytes carry a pattern, so that nothing can rely on zeros.
    memset(&in, 0xA5, sizeof in);
    memset(&out, 0x5A, sizeof out);
    memset(&utils, 0, sizeof utils);
    out.outFlags = 0;
    out.message[0] = 0;

    ServiceRecords records;
    records.in = &in;
    records.utils = &utils;
    records.suites = &suites;
    records.paramUtils = &paramUtils;
    // Has to follow the memset calls above, which would wipe the installed callbacks. The records
    // point at this object's members, so the host must stay at its address.
    InstallServices<ScriptedService>(records);
    in.utils = &utils;
    in.effectRef = TestEffectRef;
    in.currentTime = 0;
    in.timeStep = 1;
    in.timeScale = 30;
    in.scaleXNum = 1;
    in.scaleXDen = 1;
    in.globalData = nullptr;
    SetInvocationSuites(&in, &suites);

    // The parameters as a host holds them after declaration, at their defaults.
    for (int i = 0; i < ParamCount; ++i) {
        // Slots start from zeros, so both view layers have no pixels pointer and count as not
        // chosen until SetLayer gives them an image.
        memset(&slots[i], 0, sizeof slots[i]);
        slots[i].id = i;
        slotPointers[i] = &slots[i];
    }
    slots[ParamIndexInput].type = ParamTypeLayer;
    slots[ParamIndexLeftView].type = ParamTypeLayer;
    slots[ParamIndexRightView].type = ParamTypeLayer;
    slots[ParamIndexConvergence].type = ParamTypeSlider;
    slots[ParamIndexConvergence].uiFlags = UiFlagDisabled;
    slots[ParamIndexSwap].type = ParamTypeCheckbox;
    slots[ParamIndexViewMode].type = ParamTypePopup;
    slots[ParamIndexViewMode].value.popup.value = 1;
    slots[ParamIndexViewMode].value.popup.itemCount = 10;
    slots[ParamIndexViewMode].value.popup.defaultItem = 1;
    slots[ParamIndexBalance].type = ParamTypeFixedSlider;
    slots[ParamIndexBalance].uiFlags = UiFlagDisabled;
    slots[ParamIndexBalance].value.slider.value = 0x80000;

    SetLayer(ParamIndexInput, std::unique_ptr<TestImage>(new TestImage(8, 4)));
    output.reset(new TestImage(8, 4));
}

// From here on a late callback from the module ends in the abort in H.
ScriptedHost::~ScriptedHost() { g_current = nullptr; }

ScriptedHost* ScriptedHost::Current() { return g_current; }

namespace {
std::string& ModulePath() {
    // Created on first use, so setting the path does not depend on the order in which static
    // objects are built.
    static std::string path;
    return path;
}
}  // namespace

// Has no effect once Module has loaded something, since the loaded module is kept.
void ScriptedHost::UseModule(const std::string& path) { ModulePath() = path; }

EffectMainFn ScriptedHost::Module() {
    // One module is loaded per process and shared by the hosts that follow one another, so its
    // static state carries over between tests. A failed load leaves this null and is tried again
    // on the next call.
    static std::unique_ptr<lumivex::LoadedModule> module;
    static std::string error;
    if (!module) {
        const std::string path = ModulePath().empty() ? lumivex::DefaultModulePath() : ModulePath();
        module = lumivex::LoadedModule::Open(path, &error);
    }
    if (!module) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return module->entry();
}

// Passes the records exactly as given, with no set-up and no refresh of the suite table, so a test
// can send null or foreign records. The answer is -1 if no module could be loaded.
int32_t ScriptedHost::SendRaw(int32_t command, InvocationIn* inRecord, InvocationOut* outRecord,
                              ParamSlot** params, PixelBuffer* outputImage, void* extra) {
    EffectMainFn entry = Module();
    if (entry == nullptr) return -1;
    return entry(command, inRecord, outRecord, params, outputImage, extra);
}

int32_t ScriptedHost::Send(int32_t command, void* extra) {
    // A render sent without set-up gets it here; other commands are sent without it.
    if (command == CmdRender && !setUp_) StartSession();
    // Renewed on each send, so a change to suiteTablePresent takes effect with the next command.
    SetInvocationSuites(&in, suiteTablePresent ? &suites : nullptr);
    return SendRaw(command, &in, &out, slotPointers, output ? &output->buffer : nullptr, extra);
}

int32_t ScriptedHost::SetUp() {
    const int32_t result = Send(CmdGlobalSetup);
    // Hands the module's handle from the output record to the input record, where later commands
    // find it.
    in.globalData = out.globalData;
    setUp_ = result == ErrNone;
    return result;
}

void ScriptedHost::StartSession() {
    std::map<std::string, std::map<int, int32_t>> scripted;
    // Scripted failures are put aside so that they hit the frame and not set-up.
    scripted.swap(failures_);
    const InvocationOut outBefore = out;
    const int32_t result = SetUp();
    failures_.swap(scripted);
    // Reported before the log is cleared, while the transcript still shows the set-up calls.
    if (result != ErrNone) ADD_FAILURE() << "global set-up answered " << result << "\n" << Transcript();
    // The output record as the test left it, but for the handle set-up gave.
    Handle globalData = out.globalData;
    out = outBefore;
    out.globalData = globalData;
    calls.clear();
    // Restarts the counting: FailCall("checkoutParam", 1, code) means the frame's first checkout,
    // whatever set-up called.
    counts_.clear();
    // Set even after a failed set-up, so the failure is reported once and the render still goes
    // ahead.
    setUp_ = true;
}

void ScriptedHost::SetLayer(int32_t index, std::unique_ptr<TestImage> image) {
    // Replacing a layer frees the old image, so the slot, which shares the image's pixels, is
    // rewritten below in the same call.
    layers[index] = std::move(image);
    PixelBuffer& slotImage = slots[index].value.layer.image;
    if (layers[index]) {
        slotImage = layers[index]->buffer;
    } else {
        // Without a layer, the fields set below are cleared and the rest of the record carries the
        // pattern.
        memset(&slotImage, 0xA5, sizeof slotImage);
        slotImage.data = nullptr;
        slotImage.rowBytes = 0;
        slotImage.width = 0;
        slotImage.height = 0;
    }
}

// A second entry for the same name and number replaces the first. An entry takes effect just for
// services whose answer asks Failing; getString, newHandle and acquireSuite, among others, do not.
void ScriptedHost::FailCall(const std::string& name, int nth, int32_t code) { failures_[name][nth] = code; }

std::vector<std::string> ScriptedHost::Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.name);
    return names;
}

std::vector<Call> ScriptedHost::Named(const std::string& name) const {
    std::vector<Call> found;
    for (const Call& c : calls)
        if (c.name == name) found.push_back(c);
    return found;
}

std::string ScriptedHost::Transcript() const {
    std::string s;
    for (const Call& c : calls) s += c.ToString() + "\n";
    return s;
}

// The reference may go stale with the next recorded call, which is why Recorder works with the
// index.
Call& ScriptedHost::Record(const std::string& name) {
    calls.push_back(Call{});
    calls.back().name = name;
    return calls.back();
}

bool ScriptedHost::Scripted(const std::string& name, int32_t* code) {
    // Counts each question, scripted or not. With FailCall("copyScaled", 2, 5) the first call
    // returns false, the second sets code to 5 and returns true, and the third returns false
    // again. When the answer is false, code is left untouched.
    const int n = ++counts_[name];
    auto byName = failures_.find(name);
    if (byName == failures_.end()) return false;
    auto byCall = byName->second.find(n);
    if (byCall == byName->second.end()) return false;
    *code = byCall->second;
    return true;
}

int32_t ScriptedHost::DoCheckout(int32_t index, ParamSlot* outSlot) {
    if (outSlot == nullptr || index < 0 || index >= ParamCount) {
        ADD_FAILURE() << "checkoutParam with a bad index or slot";
        return -1;
    }
    *outSlot = slots[index];
    return 0;
}

int32_t ScriptedHost::DoNewBuffer(int32_t width, int32_t height, PixelBuffer* outBuffer) {
    if (outBuffer == nullptr || width < 0 || height < 0) {
        ADD_FAILURE() << "newBuffer with bad arguments";
        return -1;
    }
    std::unique_ptr<TestImage> image(new TestImage(width, height));
    // A fixed colour instead of zeros, so a module that relies on a new buffer being clear shows
    // it in its pixels.
    image->Fill(ArgbPixel{0x11, 0x22, 0x33, 0x44});
    outBuffer->data = image->buffer.data;
    outBuffer->rowBytes = image->buffer.rowBytes;
    outBuffer->width = width;
    outBuffer->height = height;
    // The data pointer is the key; it is unique even for a 0x0 buffer, because each image
    // allocates its guard bytes. Moving the unique_ptr does not move the pixels.
    buffers_[image->buffer.data] = std::move(image);
    return 0;
}

int32_t ScriptedHost::DoDisposeBuffer(PixelBuffer* buffer) {
    // Found by data pointer, so the module may pass a copy of the record. A second disposal finds
    // nothing and is reported.
    if (buffer == nullptr || buffers_.erase(buffer->data) == 0) {
        ADD_FAILURE() << "disposeBuffer of a buffer the host did not make";
        return -1;
    }
    return 0;
}

Handle ScriptedHost::DoNewHandle(uint32_t size) {
    // A size of 0 still gets one byte, so the master pointer is not null. The fill is a pattern,
    // so a module cannot count on zeroed memory.
    std::unique_ptr<std::vector<uint8_t>> block(new std::vector<uint8_t>(size ? size : 1, 0xC3));
    std::unique_ptr<void*> master(new void*(block->data()));
    // The handle is the address of the master pointer, which in turn points at the block. Both
    // maps use it as their key and must be kept in step.
    Handle h = master.get();
    blocks_[h] = std::move(block);
    handles_[h] = std::move(master);
    return h;
}

void ScriptedHost::DoDisposeHandle(Handle handle) {
    // Erased first, without reading through the handle, so a foreign or already disposed handle is
    // reported and not dereferenced.
    if (handles_.erase(handle) == 0) {
        ADD_FAILURE() << "disposeHandle of a handle the host did not make";
        return;
    }
    blocks_.erase(handle);
}

const char* ScriptedHost::HostCopyOf(int32_t index) {
    auto found = stringCopies_.find(index);
    // Copied on first request and then reused, so repeated requests for an index return the same
    // pointer, and a table registered later does not change the copy.
    if (found == stringCopies_.end()) {
        const char* text = registeredStrings != nullptr ? registeredStrings[index] : "";
        found = stringCopies_.emplace(index, std::string(text)).first;
    }
    return found->second.c_str();
}

std::vector<uint8_t> ScriptedHost::BlockBytes(Handle handle) const {
    auto found = blocks_.find(handle);
    // The lookup comes before the dereference, so an unknown handle yields an empty result and is
    // not read.
    if (found == blocks_.end() || *handle == nullptr) return {};
    const uint8_t* p = static_cast<const uint8_t*>(*handle);
    return std::vector<uint8_t>(p, p + found->second->size());
}

size_t ScriptedHost::CapacityOf(const char* destination) const {
    // The only texts a module writes are the output record's message and a
    // parameter slot's 32-character name.
    if (destination == out.message) return MessageCapacity;
    // Any destination other than the message is taken to be a slot's name; a module text written
    // elsewhere would need its own case here.
    return sizeof(ParamSlot{}.name);
}

}  // namespace scripted
