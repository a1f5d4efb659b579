// The life of an effect: the records of each command, sending it through
// `main`, and the one step that moves the effect from state to state
// (loaded, set up, declared, torn down).
#include <cstring>
#include <utility>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

// --- Records ---------------------------------------------------------------------------

// The bytes of a slot that the records leave to the host.
void FillHostBytes(ParamSlot* slot) {
    // Despite their names, zero8 and zero52 end up holding FillByte, so a caller that clears the
    // slot must do so before this call. The type must be set first as well, since it picks which
    // part of value is filled; a type without a case gets only these two fields filled.
    memset(slot->zero8, FillByte, sizeof slot->zero8);
    memset(slot->zero52, FillByte, sizeof slot->zero52);
    switch (slot->type) {
        case ParamTypeLayer:
            memset(slot->value.layer.image.hostBytes0, FillByte, sizeof slot->value.layer.image.hostBytes0);
            memset(slot->value.layer.image.hostBytes1, FillByte, sizeof slot->value.layer.image.hostBytes1);
            memset(slot->value.layer.hostBytes, FillByte, sizeof slot->value.layer.hostBytes);
            break;
        case ParamTypeCheckbox:
            memset(slot->value.checkbox.hostBytes, FillByte, sizeof slot->value.checkbox.hostBytes);
            break;
        case ParamTypePopup:
            memset(slot->value.popup.hostBytes, FillByte, sizeof slot->value.popup.hostBytes);
            break;
        default:
            break;
    }
}

// The records filled here last from one command to the next, while the in record is made anew by
// prepareInvocation for every command.
void Host::Impl::buildRecords() {
    memset(&utils, FillByte, sizeof utils);
    memset(&suite, FillByte, sizeof suite);
    ServiceRecords records;
    records.utils = &utils;
    records.suites = &suiteTable;
    records.paramUtils = &suite.suite;
    InstallHostServices(records);

    // Whatever the lines below do not set keeps FillByte. Of message only the first byte is
    // cleared, which makes it an empty string with filler behind it.
    memset(&out, FillByte, sizeof out);
    out.version = 0;
    out.globalData = nullptr;
    out.paramCount = 0;
    out.outFlags = 0;
    out.message[0] = 0;
}

// A null request means a command without render settings: it gets the time, step and scale of the
// last request and a render scale of 1/1.
void Host::Impl::prepareInvocation(const RenderRequest* request) {
    memset(&in, FillByte, sizeof in);
    ServiceRecords records;
    records.in = &in;
    InstallHostServices(records);
    in.utils = &utils;
    in.effectRef = ref;
    in.currentTime = request ? request->time : lastTime;
    in.timeStep = request ? request->timeStep : lastTimeStep;
    in.timeScale = request ? request->timeScale : lastTimeScale;
    in.scaleXNum = request ? request->scaleXNum : 1;
    in.scaleXDen = request ? request->scaleXDen : 1;
    // The handle comes from the host's own copy, which step takes after a successful global
    // set-up, so whatever the module writes into its in record is gone by the next command.
    in.globalData = globalData;
    SetInvocationSuites(&in, suitesPresent ? &suiteTable : nullptr);

    // Each command starts with no reply flag and an empty message; the rest of
    // the output record (version, GlobalData handle, parameter count) stays.
    out.outFlags = 0;
    memset(out.message, FillByte, sizeof out.message);
    out.message[0] = 0;
}

// Null stands for three cases alike: no entry for the index, an entry with an empty source, and a
// source that has no image at this time.
std::shared_ptr<const Image> Host::Impl::layerAt(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale) {
    auto it = layers.find(index);
    if (it == layers.end() || !it->second) return nullptr;
    return it->second(time, timeStep, timeScale);
}

ParamSlot Host::Impl::inputSlot(int32_t time, int32_t timeStep, int32_t timeScale,
                                std::shared_ptr<const Image>* image) {
    ParamSlot slot;
    // The order matters: clearing comes first, then the type, which FillHostBytes switches on.
    // Without an image the rest of the layer record stays zero.
    memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeLayer;
    FillHostBytes(&slot);
    *image = layerAt(ParamIndexInput, time, timeStep, timeScale);
    if (*image) (*image)->describe(&slot.value.layer.image);
    return slot;
}

std::string Host::Impl::paramName(int32_t index) const {
    if (index == 0) return "the input layer";
    // Index 0 is the input layer, which params does not hold, so indices are shifted by one: with
    // three parameters, index 3 names params[2], while 4 and -1 fall through to the plain number.
    if (index >= 1 && index <= static_cast<int32_t>(params.size())) return "\"" + params[index - 1].name + "\"";
    return "parameter " + std::to_string(index);
}

// When ok holds, the last reply is left alone. A refusal replaces it with one whose command is -1,
// and command itself is -1 just while the error is reported.
bool Host::Impl::requireState(const char* what, bool ok, const std::string& why) {
    if (ok) return true;
    reply = Reply();
    reply.command = -1;
    reply.result = HostErrWrongState;
    int32_t saved = command;
    command = -1;
    error(std::string(what) + ": " + why);
    command = saved;
    return false;
}

// --- Commands ---------------------------------------------------------------------------

int32_t Host::Impl::send(int32_t cmd, PixelBuffer* output, Image* image, const RenderRequest* request) {
    // This test precedes every reset below, so a refused nested command leaves the running one's
    // reply, call list and slot array as they were.
    if (insideMain) {
        error("a command was sent while the module is still running one");
        return HostErrWrongState;
    }
    reply = Reply();
    reply.command = cmd;
    calls.clear();
    rowRuns.clear();
    command = cmd;
    // These must be stored before the input slot is made, which reads them back; they also serve
    // later commands sent without a request.
    if (request) {
        lastTime = request->time;
        lastTimeStep = request->timeStep;
        lastTimeScale = request->timeScale;
    }
    prepareInvocation(request);

    // The slot array: the input layer, then a copy of each declared slot.
    // Layer parameters other than the input appear without pixels: the module
    // checks them out to see their images.
    arraySlots.clear();
    arraySlots.push_back(inputSlot(lastTime, lastTimeStep, lastTimeScale, &inputImage));
    for (const ParamSlot& s : slots) arraySlots.push_back(s);
    arrayPointers.clear();
    // Addresses are taken only once every slot is in place, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (ParamSlot& s : arraySlots) arrayPointers.push_back(&s);
    arrayBefore = arraySlots;
    arrayPointersBefore = arrayPointers;
    outputImage = image;

    InvocationIn inBefore = in;
    InvocationOut outBefore = out;
    PixelBuffer outputBefore;
    memset(&outputBefore, 0, sizeof outputBefore);
    if (output) outputBefore = *output;
    inputWatch = inputImage ? watchLayer(*inputImage) : ReadOnlyWatch();

    std::string head = std::string("main(") + Num(cmd) + " " + CommandName(cmd) + ")";
    if (trace) trace(head);
    // The earlier value of inside is put back after the call instead of being cleared, so nested
    // use finds its own host again.
    Impl* previous = inside;
    inside = this;
    insideMain = true;
    int32_t result = 0;
    {
        Stopwatch timed(&reply.mainSeconds);
        result = module(cmd, &in, &out, arrayPointers.data(), output, nullptr);
    }
    insideMain = false;
    inside = previous;
    if (trace) trace(head + " = " + Num(result));

    // The check has to run while command, inputImage, outputImage and inputWatch still describe
    // this command; they are reset just below.
    checkAfterCommand(result, inBefore, outBefore, output, outputBefore);
    reply.result = result;
    reply.outFlags = out.outFlags;
    // The length is bounded by the array, so a message the module left without a terminating zero
    // is cut at the array's end.
    reply.message.assign(out.message, strnlen(out.message, sizeof out.message));
    inputWatch = ReadOnlyWatch();
    inputImage.reset();
    outputImage = nullptr;
    command = -1;
    return result;
}


// --- The effect's states ----------------------------------------------------------------

int32_t Host::Impl::step(int32_t cmd, PixelBuffer* output, Image* image, const RenderRequest* request) {
    const bool declaration = cmd == CmdDeclareParams;
    // Clearing declared up front means that a failed declaration leaves the effect undeclared,
    // even if an earlier one had succeeded.
    if (declaration) {  // a declaration starts the parameter model afresh
        params.clear();
        slots.clear();
        ownedTexts.clear();
        declared = false;
        declaring = true;
    }
    int32_t result = send(cmd, output, image, request);
    declaring = false;
    if (cmd == CmdGlobalSetup && result == ErrNone) {
        // Without a GlobalData handle (reported already) the effect counts as
        // set up all the same, so that later commands show what follows.
        setUp = true;
        globalData = out.globalData;
        version = out.version;
    } else if (cmd == CmdGlobalTeardown) {
        setUp = false;
        declared = false;
        globalData = nullptr;
    } else if (declaration && result == ErrNone) {
        declared = true;
    }
    return result;
}

int32_t Host::GlobalSetup() {
    if (!impl_->requireState("GlobalSetup", !impl_->setUp, "the module is already set up")) return HostErrWrongState;
    return impl_->step(CmdGlobalSetup, nullptr, nullptr, nullptr);
}

int32_t Host::About(std::string* text) {
    if (!impl_->requireState("About", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    int32_t result = impl_->step(CmdAbout, nullptr, nullptr, nullptr);
    // The text is copied even when the command returned an error, but a refusal above leaves *text
    // untouched.
    if (text) *text = impl_->reply.message;
    return result;
}

int32_t Host::DeclareParams() {
    if (!impl_->requireState("DeclareParams", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    int32_t result = impl_->step(CmdDeclareParams, nullptr, nullptr, nullptr);
    if (result != ErrNone) return result;
    bool supervised = false;
    for (const ParamInfo& p : impl_->params) supervised = supervised || p.supervised();
    // The value returned is still the declaration's, while reply now describes this second
    // command.
    if (supervised) Supervise();
    return result;
}

int32_t Host::Supervise(int32_t command) {
    if (!impl_->requireState("Supervise", impl_->declared, "the parameters are not declared"))
        return HostErrWrongState;
    return impl_->step(command, nullptr, nullptr, nullptr);
}

int32_t Host::Render(const RenderRequest& request, Image* output) {
    if (!impl_->requireState("Render", impl_->declared, "the parameters are not declared")) return HostErrWrongState;
    if (!impl_->requireState("Render", output != nullptr, "no output image")) return HostErrBadArgument;
    // The input is fetched here only to test for it; send fetches it again through inputSlot with
    // the same time values.
    if (!impl_->requireState("Render",
                             impl_->layerAt(ParamIndexInput, request.time, request.timeStep, request.timeScale) != nullptr,
                             "the effect's input layer has no image at time " + std::to_string(request.time)))
        return HostErrWrongState;
    PixelBuffer record;
    memset(&record, FillByte, sizeof record);
    output->describe(&record);
    return impl_->step(CmdRender, &record, output, &request);
}

int32_t Host::Teardown() {
    if (!impl_->requireState("Teardown", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    return impl_->step(CmdGlobalTeardown, nullptr, nullptr, nullptr);
}

// No state is required here, so a command can be sent out of order; going through step still keeps
// the state up to date. With no output the module gets a null record, and the time values are
// those of the last request.
int32_t Host::Send(int32_t command, Image* output) {
    PixelBuffer record;
    memset(&record, FillByte, sizeof record);
    if (output) output->describe(&record);
    return impl_->step(command, output ? &record : nullptr, output, nullptr);
}

}  // namespace lumivex
