// The Lumivex stand-in: records, the life of an effect, and every host service.
#include "host/host.h"
#include "host/registration.h"
#include "host/scaled_copy.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <utility>

namespace lumivex {

static_assert(sizeof(long) == 4, "formatText's %ld is a 32-bit integer on every target");

namespace {

constexpr uint32_t BufferMagic = 0x4258564Cu;  // bytes 'L' 'V' 'X' 'B'
constexpr uint32_t DeadBufferMagic = 0x4458564Cu;  // bytes 'L' 'V' 'X' 'D'
constexpr int32_t BufferRowPadding = 16;      // bytes after each row of a made buffer
constexpr size_t MaxBufferPixels = size_t(1) << 26;
constexpr uint32_t MaxHandleSize = 64u << 20;
constexpr int32_t MaxStringTableEntries = 4096;
constexpr size_t NameCapacity = sizeof(ParamSlot{}.name);

Host::Impl* g_inside = nullptr;  // the host whose call of main is running
EffectRef g_nextRef = 0x4C560001u;

std::map<EffectRef, Host::Impl*>& Registry() {
    static std::map<EffectRef, Host::Impl*> registry;
    return registry;
}

const char* CommandName(int32_t command) {
    switch (command) {
        case CmdAbout: return "CmdAbout";
        case CmdGlobalSetup: return "CmdGlobalSetup";
        case CmdGlobalTeardown: return "CmdGlobalTeardown";
        case CmdDeclareParams: return "CmdDeclareParams";
        case CmdRender: return "CmdRender";
        case CmdSuperviseA: return "CmdSuperviseA";
        case CmdSuperviseB: return "CmdSuperviseB";
        default: return "unknown command";
    }
}

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

std::string Ptr(const void* p) {
    if (p == nullptr) return "null";
    char text[24];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string Quote(const char* text, size_t limit = 80) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    size_t n = 0;
    for (const char* c = text; *c != 0; ++c, ++n) {
        if (n == limit) {
            out += "...";
            break;
        }
        if (*c == '\r') out += "\\r";
        else if (*c == '\n') out += "\\n";
        else if (*c == '"') out += "\\\"";
        else if (static_cast<unsigned char>(*c) < 32) out += "?";
        else out += *c;
    }
    return out + "\"";
}

std::string RectText(const HostRect* r) {
    if (r == nullptr) return "null";
    std::ostringstream s;
    s << "{top " << r->top << ", left " << r->left << ", bottom " << r->bottom << ", right " << r->right << "}";
    return s.str();
}

std::string BufferText(const PixelBuffer* b) {
    if (b == nullptr) return "null";
    std::ostringstream s;
    s << b->width << "x" << b->height << "@" << Ptr(b->data);
    if (b->data != nullptr && b->rowBytes != 4 * b->width) s << " rowBytes " << b->rowBytes;
    return s.str();
}

std::string Num(int64_t v) { return std::to_string(v); }

std::string Real(double v) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The bytes of a slot that the records leave to the host.
void FillHostBytes(ParamSlot* slot) {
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

// A rectangle in 32-bit numbers, so that a whole image of any size fits.
struct Box {
    int32_t top, left, bottom, right;
    bool inside(int32_t width, int32_t height) const {
        return top >= 0 && left >= 0 && top <= bottom && left <= right && bottom <= height && right <= width;
    }
};
Box BoxOf(const HostRect& r) { return Box{r.top, r.left, r.bottom, r.right}; }

// First byte offset at which two blocks differ, or -1.
int64_t FirstDifference(const void* a, const void* b, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != q[i]) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

std::vector<std::string> SplitPopupItems(const std::string& items) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = items.find('|', start);
        if (bar == std::string::npos) {
            out.push_back(items.substr(start));
            return out;
        }
        out.push_back(items.substr(start, bar - start));
        start = bar + 1;
    }
}

std::string FixedText(int32_t value, int precision) {
    char text[40];
    snprintf(text, sizeof text, "%.*f", precision < 0 ? 0 : precision, value / 65536.0);
    return text;
}

std::string ParamInfo::valueText() const {
    switch (type) {
        case ParamTypeSlider: return std::to_string(value);
        case ParamTypeFixedSlider: return FixedText(value, precision);
        case ParamTypeCheckbox: return (value & 0xFF) != 0 ? "on" : "off";
        case ParamTypePopup:
            if (value >= 1 && value <= static_cast<int32_t>(popupItems.size())) return popupItems[value - 1];
            return "item " + std::to_string(value);
        default: return "";
    }
}

// --- The host's state --------------------------------------------------------------

struct Host::Impl {
    struct Checkout {
        uint64_t serial;
        ParamSlot* slot;
        int32_t index;
        std::shared_ptr<const Image> image;
        uint64_t hash;
    };
    struct Buffer {
        uint32_t id;
        uint64_t serial;
        std::unique_ptr<Image> image;
        PixelBuffer* record;
    };
    struct HandleEntry {
        void* master;  // what the Handle points at
        std::vector<uint8_t> block;
        uint32_t size;
        int32_t madeIn;
    };
    struct StringTable {
        const char* const* strings;
        int32_t count;
        std::string effectName;
    };
    struct Region {
        const uint8_t* begin;
        const uint8_t* end;
        bool writable;
    };
    struct SuiteBlock {
        ParamUtilsSuite suite;
        uint8_t hostBytes[28];
    };

    Host* owner = nullptr;
    std::unique_ptr<LoadedModule> loaded;
    ModuleMain module;
    EffectRef ref = 0;
    TraceFn trace;
    ProgressFn progress;
    bool suitesPresent = true;

    InvocationIn in;
    InvocationOut out;
    UtilityTable utils;
    SuiteAccessTable suiteTable;
    SuiteBlock suite;

    bool setUp = false;
    bool declared = false;
    bool declaring = false;
    bool insideMain = false;
    int32_t command = -1;
    Handle globalData = nullptr;
    uint32_t version = 0;
    int32_t lastTime = 0, lastTimeStep = 1, lastTimeScale = 30;

    std::vector<ParamInfo> params;
    std::vector<ParamSlot> slots;  // the host's own slot of each declared parameter
    std::vector<std::unique_ptr<std::string>> ownedTexts;
    std::map<int32_t, LayerSource> layers;

    // The slot array of the running command, and what it held before.
    std::vector<ParamSlot> arraySlots, arrayBefore;
    std::vector<ParamSlot*> arrayPointers, arrayPointersBefore;
    std::shared_ptr<const Image> inputImage;
    Image* outputImage = nullptr;

    std::vector<Checkout> checkouts;
    std::set<const ParamSlot*> checkedIn;
    std::vector<Buffer> buffers;
    std::set<uint32_t> disposedBuffers;
    uint32_t nextBufferId = 1;
    uint64_t serial = 0;
    std::map<Handle, std::unique_ptr<HandleEntry>> handles;
    std::set<Handle> disposedHandles;
    std::map<StringTableHandle, StringTable> tables;
    std::set<StringTableHandle> disposedTables;
    StringTableHandle nextTable = 0x53540001u;
    std::map<std::pair<std::string, int32_t>, int> heldSuites;

    Reply reply;
    std::vector<std::string> allErrors;
    std::vector<CallRecord> calls;

    Impl(Host* host, ModuleMain entry);
    ~Impl();

    // Reporting.
    void error(const std::string& message) {
        std::string line = (insideMain || command >= 0 ? std::string(CommandName(command)) + ": " : std::string()) + message;
        reply.errors.push_back(line);
        allErrors.push_back(line);
        if (trace) trace("  host error: " + line);
    }
    int32_t done(const char* service, const std::string& args, int32_t result, const std::string& note = "") {
        CallRecord record;
        record.service = service;
        record.line = std::string(service) + "(" + args + ") = " + Num(result) + (note.empty() ? "" : "  [" + note + "]");
        record.result = result;
        if (trace) trace("  " + record.line);
        calls.push_back(std::move(record));
        return result;
    }
    int32_t refuse(const char* service, const std::string& args, int32_t code, const std::string& why) {
        error(std::string(service) + ": " + why);
        return done(service, args, code);
    }

    // Records.
    void buildRecords();
    void prepareInvocation(const RenderRequest* request);
    ParamSlot inputSlot(int32_t time, int32_t timeStep, int32_t timeScale, std::shared_ptr<const Image>* image);
    std::shared_ptr<const Image> layerAt(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale);
    std::string paramName(int32_t index) const;

    // Commands.
    int32_t send(int32_t command, PixelBuffer* output, Image* outputImage, const RenderRequest* request);
    void checkAfterCommand(int32_t result, const InvocationIn& inBefore, const InvocationOut& outBefore,
                           const PixelBuffer* output, const PixelBuffer& outputBefore, uint64_t inputHash);
    void reportLeftovers(const char* when);
    bool requireState(const char* what, bool ok, const std::string& why);

    // Memory checks.
    bool findRegion(const PixelBuffer* b, bool* writable) const;
    std::string checkImage(const char* role, const PixelBuffer* b, bool write) const;

    // Services.
    int32_t checkoutParam(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale, ParamSlot* slot);
    int32_t checkinParam(ParamSlot* slot);
    int32_t addParam(int32_t index, ParamSlot* slot);
    int32_t rowProgress(int32_t row, int32_t rows);
    int32_t createStringTable(const char* const* strings, int32_t a4160, const char* name, int32_t a1,
                              StringTableHandle* out);
    const char* getString(StringTableHandle table, int32_t index);
    int32_t disposeStringTable(StringTableHandle table);
    int32_t copyScaled(PixelBuffer* source, PixelBuffer* dest, const HostRect* sourceRect, const HostRect* destRect);
    int32_t fillBuffer(const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image);
    int32_t newBuffer(int32_t width, int32_t height, uint32_t flags, PixelBuffer* out);
    int32_t disposeBuffer(PixelBuffer* buffer);
    Handle newHandle(uint32_t size);
    void disposeHandle(Handle handle);
    int32_t formatText(char* buffer, const char* format, va_list values);
    char* copyText(char* buffer, const char* text);
    size_t capacityOf(const char* buffer) const {
        return buffer == out.message ? MessageCapacity : NameCapacity;
    }
    int32_t acquireSuite(const char* name, int32_t version, const void** suiteOut);
    int32_t releaseSuite(const char* name, int32_t version);
    int32_t updateParamUi(int32_t index, const ParamSlot* slot);
};

namespace {

// The host a callback with an effectRef belongs to; null (and a report to the
// host inside main, if any) when the reference is unknown or the host is not
// running a command.
Host::Impl* ByRef(EffectRef ref, const char* service, const std::string& args) {
    auto it = Registry().find(ref);
    if (it == Registry().end()) {
        if (g_inside != nullptr)
            g_inside->refuse(service, args, HostErrBadArgument, "unknown effectRef " + Hex(ref) +
                                                                    " (this effect's is " + Hex(g_inside->ref) + ")");
        return nullptr;
    }
    Host::Impl* host = it->second;
    if (!host->insideMain) {
        host->error(std::string(service) + ": called while no command is running");
        return nullptr;
    }
    return host;
}

// --- The callbacks as the module sees them --------------------------------------------

int32_t LVX_CALL CbCheckoutParam(EffectRef ref, int32_t index, int32_t time, int32_t timeStep, int32_t timeScale,
                                 ParamSlot* out) {
    Host::Impl* h = ByRef(ref, "checkoutParam", "ref=" + Hex(ref));
    return h ? h->checkoutParam(index, time, timeStep, timeScale, out) : HostErrBadArgument;
}
int32_t LVX_CALL CbCheckinParam(EffectRef ref, ParamSlot* slot) {
    Host::Impl* h = ByRef(ref, "checkinParam", "ref=" + Hex(ref));
    return h ? h->checkinParam(slot) : HostErrBadArgument;
}
int32_t LVX_CALL CbAddParam(EffectRef ref, int32_t index, ParamSlot* slot) {
    Host::Impl* h = ByRef(ref, "addParam", "ref=" + Hex(ref));
    return h ? h->addParam(index, slot) : HostErrBadArgument;
}
int32_t LVX_CALL CbRowProgress(EffectRef ref, int32_t row, int32_t rows) {
    Host::Impl* h = ByRef(ref, "rowProgress", "ref=" + Hex(ref));
    return h ? h->rowProgress(row, rows) : HostErrBadArgument;
}
int32_t LVX_CALL CbCreateStringTable(const char* const* strings, int32_t a4160, const char* name, int32_t a1,
                                     StringTableHandle* out) {
    return g_inside ? g_inside->createStringTable(strings, a4160, name, a1, out) : HostErrWrongState;
}
const char* LVX_CALL CbGetString(StringTableHandle table, int32_t index) {
    return g_inside ? g_inside->getString(table, index) : nullptr;
}
int32_t LVX_CALL CbDisposeStringTable(StringTableHandle table) {
    return g_inside ? g_inside->disposeStringTable(table) : HostErrWrongState;
}
int32_t LVX_CALL CbCopyScaled(EffectRef ref, PixelBuffer* source, PixelBuffer* dest, const HostRect* sourceRect,
                              const HostRect* destRect) {
    Host::Impl* h = ByRef(ref, "copyScaled", "ref=" + Hex(ref));
    return h ? h->copyScaled(source, dest, sourceRect, destRect) : HostErrBadArgument;
}
int32_t LVX_CALL CbFillBuffer(EffectRef ref, const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image) {
    Host::Impl* h = ByRef(ref, "fillBuffer", "ref=" + Hex(ref));
    return h ? h->fillBuffer(colour, rect, image) : HostErrBadArgument;
}
int32_t LVX_CALL CbNewBuffer(EffectRef ref, int32_t width, int32_t height, uint32_t flags, PixelBuffer* out) {
    Host::Impl* h = ByRef(ref, "newBuffer", "ref=" + Hex(ref));
    return h ? h->newBuffer(width, height, flags, out) : HostErrBadArgument;
}
int32_t LVX_CALL CbDisposeBuffer(EffectRef ref, PixelBuffer* buffer) {
    Host::Impl* h = ByRef(ref, "disposeBuffer", "ref=" + Hex(ref));
    return h ? h->disposeBuffer(buffer) : HostErrBadArgument;
}
Handle LVX_CALL CbNewHandle(uint32_t size) { return g_inside ? g_inside->newHandle(size) : nullptr; }
void LVX_CALL CbDisposeHandle(Handle handle) {
    if (g_inside) g_inside->disposeHandle(handle);
}

double Math(const char* service, double (*f)(double), double value) {
    double result = f(value);
    if (g_inside != nullptr && g_inside->trace) {
        // Traced, but not recorded one by one: the preview makes many.
        g_inside->trace(std::string("  ") + service + "(" + Real(value) + ") = " + Real(result));
    }
    if (g_inside != nullptr) {
        CallRecord record;
        record.service = service;
        record.line = std::string(service) + "(" + Real(value) + ") = " + Real(result);
        g_inside->calls.push_back(std::move(record));
    }
    return result;
}
double LVX_CALL CbCosine(double v) { return Math("cosine", [](double x) { return std::cos(x); }, v); }
double LVX_CALL CbSine(double v) { return Math("sine", [](double x) { return std::sin(x); }, v); }
double LVX_CALL CbAbsolute(double v) { return Math("absolute", [](double x) { return std::fabs(x); }, v); }
double LVX_CALL CbSquareRoot(double v) { return Math("squareRoot", [](double x) { return std::sqrt(x); }, v); }

int32_t LVX_CALL CbFormatText(char* buffer, const char* format, ...) {
    if (g_inside == nullptr) return HostErrWrongState;
    va_list values;
    va_start(values, format);
    int32_t result = g_inside->formatText(buffer, format, values);
    va_end(values);
    return result;
}
char* LVX_CALL CbCopyText(char* buffer, const char* text) {
    return g_inside ? g_inside->copyText(buffer, text) : nullptr;
}

int32_t LVX_CALL CbAcquireSuite(const char* name, int32_t version, const void** suiteOut) {
    return g_inside ? g_inside->acquireSuite(name, version, suiteOut) : HostErrWrongState;
}
int32_t LVX_CALL CbReleaseSuite(const char* name, int32_t version) {
    return g_inside ? g_inside->releaseSuite(name, version) : HostErrWrongState;
}
int32_t LVX_CALL CbUpdateParamUi(EffectRef ref, int32_t index, const ParamSlot* slot) {
    Host::Impl* h = ByRef(ref, "updateParamUi", "ref=" + Hex(ref));
    return h ? h->updateParamUi(index, slot) : HostErrBadArgument;
}

}  // namespace

// --- Records ---------------------------------------------------------------------------

Host::Impl::Impl(Host* host, ModuleMain entry) : owner(host), module(std::move(entry)) {
    ref = g_nextRef++;
    Registry()[ref] = this;
    buildRecords();
}

Host::Impl::~Impl() {
    Registry().erase(ref);
    if (g_inside == this) g_inside = nullptr;
}

void Host::Impl::buildRecords() {
    memset(&utils, FillByte, sizeof utils);
    utils.copyScaled = CbCopyScaled;
    utils.fillBuffer = CbFillBuffer;
    utils.newBuffer = CbNewBuffer;
    utils.disposeBuffer = CbDisposeBuffer;
    utils.newHandle = CbNewHandle;
    utils.disposeHandle = CbDisposeHandle;
    utils.cosine = CbCosine;
    utils.absolute = CbAbsolute;
    utils.sine = CbSine;
    utils.squareRoot = CbSquareRoot;
    utils.formatText = CbFormatText;
    utils.copyText = CbCopyText;

    suiteTable.acquire = CbAcquireSuite;
    suiteTable.release = CbReleaseSuite;
    memset(&suite, FillByte, sizeof suite);
    suite.suite.updateParamUi = CbUpdateParamUi;

    memset(&out, FillByte, sizeof out);
    out.version = 0;
    out.globalData = nullptr;
    out.paramCount = 0;
    out.outFlags = 0;
    out.message[0] = 0;
}

void Host::Impl::prepareInvocation(const RenderRequest* request) {
    memset(&in, FillByte, sizeof in);
    in.checkoutParam = CbCheckoutParam;
    in.checkinParam = CbCheckinParam;
    in.addParam = CbAddParam;
    in.rowProgress = CbRowProgress;
    in.createStringTable = CbCreateStringTable;
    in.getString = CbGetString;
    in.disposeStringTable = CbDisposeStringTable;
    in.utils = &utils;
    in.effectRef = ref;
    in.currentTime = request ? request->time : lastTime;
    in.timeStep = request ? request->timeStep : lastTimeStep;
    in.timeScale = request ? request->timeScale : lastTimeScale;
    in.scaleXNum = request ? request->scaleXNum : 1;
    in.scaleXDen = request ? request->scaleXDen : 1;
    in.globalData = globalData;
    SetInvocationSuites(&in, suitesPresent ? &suiteTable : nullptr);

    // Each command starts with no reply flag and an empty message; the rest of
    // the output record (version, GlobalData handle, parameter count) stays.
    out.outFlags = 0;
    memset(out.message, FillByte, sizeof out.message);
    out.message[0] = 0;
}

std::shared_ptr<const Image> Host::Impl::layerAt(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale) {
    auto it = layers.find(index);
    if (it == layers.end() || !it->second) return nullptr;
    return it->second(time, timeStep, timeScale);
}

ParamSlot Host::Impl::inputSlot(int32_t time, int32_t timeStep, int32_t timeScale,
                                std::shared_ptr<const Image>* image) {
    ParamSlot slot;
    memset(&slot, 0, sizeof slot);
    slot.type = ParamTypeLayer;
    FillHostBytes(&slot);
    *image = layerAt(ParamIndexInput, time, timeStep, timeScale);
    if (*image) (*image)->describe(&slot.value.layer.image);
    return slot;
}

std::string Host::Impl::paramName(int32_t index) const {
    if (index == 0) return "the input layer";
    if (index >= 1 && index <= static_cast<int32_t>(params.size())) return "\"" + params[index - 1].name + "\"";
    return "parameter " + std::to_string(index);
}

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
    if (insideMain) {
        error("a command was sent while the module is still running one");
        return HostErrWrongState;
    }
    reply = Reply();
    reply.command = cmd;
    calls.clear();
    command = cmd;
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
    for (ParamSlot& s : arraySlots) arrayPointers.push_back(&s);
    arrayBefore = arraySlots;
    arrayPointersBefore = arrayPointers;
    outputImage = image;

    InvocationIn inBefore = in;
    InvocationOut outBefore = out;
    PixelBuffer outputBefore;
    memset(&outputBefore, 0, sizeof outputBefore);
    if (output) outputBefore = *output;
    uint64_t inputHash = inputImage ? inputImage->pixelHash() : 0;

    std::string head = std::string("main(") + Num(cmd) + " " + CommandName(cmd) + ")";
    if (trace) trace(head);
    Impl* previous = g_inside;
    g_inside = this;
    insideMain = true;
    int32_t result = module(cmd, &in, &out, arrayPointers.data(), output, nullptr);
    insideMain = false;
    g_inside = previous;
    if (trace) trace(head + " = " + Num(result));

    checkAfterCommand(result, inBefore, outBefore, output, outputBefore, inputHash);
    reply.result = result;
    reply.outFlags = out.outFlags;
    reply.message.assign(out.message, strnlen(out.message, sizeof out.message));
    inputImage.reset();
    outputImage = nullptr;
    command = -1;
    return result;
}

void Host::Impl::checkAfterCommand(int32_t result, const InvocationIn& inBefore, const InvocationOut& outBefore,
                                   const PixelBuffer* output, const PixelBuffer& outputBefore, uint64_t inputHash) {
    for (const Checkout& c : checkouts)
        error("leak: " + paramName(c.index) + " was checked out and never checked in");
    checkouts.clear();
    checkedIn.clear();
    for (const Buffer& b : buffers)
        error("leak: buffer #" + Num(b.id) + " (" + Num(b.image->width()) + "x" + Num(b.image->height()) +
              ") was made and never disposed of");
    buffers.clear();
    for (const auto& s : heldSuites)
        if (s.second > 0)
            error("leak: suite \"" + s.first.first + "\" version " + Num(s.first.second) +
                  " was acquired and not released");
    heldSuites.clear();

    int64_t at = FirstDifference(&in, &inBefore, sizeof in);
    if (at >= 0) error("the module wrote into InvocationIn (first changed byte at offset " + Num(at) + ")");
    at = FirstDifference(out.hostBytes4, outBefore.hostBytes4, sizeof out.hostBytes4);
    if (at >= 0) error("the module wrote into a host byte of InvocationOut at offset " + Num(4 + at));
    at = FirstDifference(out.hostBytes44, outBefore.hostBytes44, sizeof out.hostBytes44);
    if (at >= 0) error("the module wrote into a host byte of InvocationOut at offset " + Num(44 + at));
    if ((out.outFlags & outBefore.outFlags) != outBefore.outFlags)
        error("the module cleared reply flags (" + Hex(outBefore.outFlags) + " became " + Hex(out.outFlags) + ")");
    if (strnlen(out.message, sizeof out.message) == sizeof out.message)
        error("InvocationOut.message is not NUL-terminated within its " + Num(MessageCapacity) + " bytes");

    if (arrayPointers != arrayPointersBefore) error("the module changed the array of parameter slot pointers");
    for (size_t i = 0; i < arraySlots.size() && i < arrayBefore.size(); ++i) {
        at = FirstDifference(&arraySlots[i], &arrayBefore[i], sizeof(ParamSlot));
        if (at >= 0)
            error("the module wrote into the slot of " + paramName(static_cast<int32_t>(i)) + " (byte " + Num(at) + ")");
    }
    if (output != nullptr) {
        at = FirstDifference(output, &outputBefore, sizeof(PixelBuffer));
        if (at >= 0) error("the module changed the output's PixelBuffer record (byte " + Num(at) + ")");
    }
    if (outputImage != nullptr && !outputImage->paddingIntact())
        error("the module wrote past the last pixel of a row of the output");
    if (inputImage && inputImage->pixelHash() != inputHash) error("the module wrote into the input layer's pixels");

    if (command == CmdGlobalSetup) {
        if (result == ErrNone) {
            if (out.globalData == nullptr) error("global set-up succeeded without a GlobalData handle");
            else if (handles.count(out.globalData) == 0)
                error("the GlobalData handle " + Ptr(out.globalData) + " is not one the host made");
        } else {
            reportLeftovers("after a failed global set-up");
        }
    } else if (command == CmdDeclareParams && result == ErrNone) {
        int32_t expected = static_cast<int32_t>(params.size()) + 1;
        if (out.paramCount != expected)
            error("InvocationOut.paramCount is " + Num(out.paramCount) + " but " + Num(params.size()) +
                  " parameters and the input layer make " + Num(expected));
    } else if (command == CmdGlobalTeardown) {
        if (out.globalData != nullptr)
            error("InvocationOut.globalData is still " + Ptr(out.globalData) + " after tear-down");
        reportLeftovers("after tear-down");
    }
}

void Host::Impl::reportLeftovers(const char* when) {
    for (const auto& h : handles)
        error(std::string("leak: handle ") + Ptr(h.first) + " of " + Num(h.second->size) + " bytes is still alive " +
              when);
    handles.clear();
    for (const auto& t : tables)
        error(std::string("leak: string table ") + Hex(t.first) + " (\"" + t.second.effectName + "\", " +
              Num(t.second.count) + " entries) is still registered " + when);
    tables.clear();
}

// --- Memory checks ----------------------------------------------------------------------

bool Host::Impl::findRegion(const PixelBuffer* b, bool* writable) const {
    const uint8_t* first = b->data;
    const uint8_t* last = first;  // one past the last byte the record covers
    if (b->width > 0 && b->height > 0)
        last = first + static_cast<size_t>(b->height - 1) * static_cast<size_t>(b->rowBytes) +
               4 * static_cast<size_t>(b->width);
    auto inside = [&](const Image& image, bool canWrite) {
        const uint8_t* begin = image.data();
        const uint8_t* end = begin + image.byteSize();
        if (first >= begin && first <= end && last >= first && last <= end) {
            *writable = canWrite;
            return true;
        }
        return false;
    };
    if (outputImage && inside(*outputImage, true)) return true;
    for (const Buffer& buffer : buffers)
        if (inside(*buffer.image, true)) return true;
    if (inputImage && inside(*inputImage, false)) return true;
    for (const Checkout& c : checkouts)
        if (c.image && inside(*c.image, false)) return true;
    return false;
}

std::string Host::Impl::checkImage(const char* role, const PixelBuffer* b, bool write) const {
    std::string name = role;
    if (b == nullptr) return "no " + name + " record";
    if (b->data == nullptr) return "the " + name + " has no pixels";
    if (b->width < 0 || b->height < 0)
        return "the " + name + " has a negative size " + Num(b->width) + "x" + Num(b->height);
    if (b->height > 0 && b->rowBytes < 4 * b->width)
        return "the " + name + "'s rowBytes " + Num(b->rowBytes) + " is less than 4 x its width " + Num(b->width);
    bool writable = false;
    if (!findRegion(b, &writable)) return "the " + name + " does not describe an image the host handed out";
    if (write && !writable) return "the " + name + " is a layer image, which the module may only read";
    return "";
}

// --- Parameters ---------------------------------------------------------------------------

int32_t Host::Impl::checkoutParam(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale,
                                  ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", time=" + Num(time) + ", timeStep=" +
                       Num(timeStep) + ", timeScale=" + Num(timeScale) + ", slot=" + Ptr(slot);
    if (slot == nullptr) return refuse("checkoutParam", args, HostErrBadArgument, "no slot to fill");
    if (index < 0 || index > static_cast<int32_t>(params.size()))
        return refuse("checkoutParam", args, HostErrBadArgument,
                      "index " + Num(index) + " is not a declared parameter (0 to " + Num(params.size()) + ")");
    for (const Checkout& c : checkouts)
        if (c.slot == slot)
            error("checkoutParam: the slot at " + Ptr(slot) + " still holds " + paramName(c.index) +
                  ", which was not checked in");
    std::shared_ptr<const Image> image;
    if (index == 0) {
        *slot = inputSlot(time, timeStep, timeScale, &image);
    } else {
        *slot = slots[index - 1];
        if (slot->type == ParamTypeLayer) {
            image = layerAt(index, time, timeStep, timeScale);
            PixelBuffer& b = slot->value.layer.image;
            if (image) {
                image->describe(&b);
            } else {
                b.data = nullptr;
                b.rowBytes = 0;
                b.width = 0;
                b.height = 0;
            }
        }
    }
    checkouts.push_back(Checkout{++serial, slot, index, image, image ? image->pixelHash() : 0});
    std::string note = paramName(index);
    if (slot->type == ParamTypeLayer) note += image ? ", layer " + BufferText(&slot->value.layer.image) : ", no layer";
    else note += ", value " + Num(slot->value.slider.value);
    return done("checkoutParam", args, ErrNone, note);
}

int32_t Host::Impl::checkinParam(ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", slot=" + Ptr(slot);
    if (slot == nullptr) return refuse("checkinParam", args, HostErrBadArgument, "no slot");
    size_t at = 0;
    while (at < checkouts.size() && checkouts[at].slot != slot) ++at;
    if (at == checkouts.size()) {
        if (checkedIn.count(slot))
            return refuse("checkinParam", args, HostErrUnknownResource,
                          "the slot at " + Ptr(slot) + " was checked in twice");
        return refuse("checkinParam", args, HostErrUnknownResource,
                      "the slot at " + Ptr(slot) + " was never checked out");
    }
    Checkout c = checkouts[at];
    if (at > 0)
        error("checkinParam: " + paramName(c.index) + " was checked in before " + paramName(checkouts[0].index) +
              ", which was checked out first");
    for (const Buffer& b : buffers)
        if (b.serial > c.serial)
            error("checkinParam: " + paramName(c.index) + " was checked in while buffer #" + Num(b.id) +
                  ", made after it was checked out, is still alive");
    if (c.image && c.image->pixelHash() != c.hash) error("the module wrote into the layer image of " + paramName(c.index));
    checkouts.erase(checkouts.begin() + static_cast<std::ptrdiff_t>(at));
    checkedIn.insert(slot);
    return done("checkinParam", args, ErrNone, paramName(c.index));
}

int32_t Host::Impl::addParam(int32_t index, ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", slot=" + Ptr(slot);
    const char* s = "addParam";
    if (!declaring) return refuse(s, args, HostErrWrongState, "parameters are declared only during CmdDeclareParams");
    if (slot == nullptr) return refuse(s, args, HostErrBadArgument, "no slot");
    int32_t position = static_cast<int32_t>(params.size()) + 1;
    if (index != -1 && index != position)
        return refuse(s, args, HostErrBadArgument, "index " + Num(index) + "; the host appends with -1");
    if (memchr(slot->name, 0, sizeof slot->name) == nullptr)
        return refuse(s, args, HostErrBadArgument, "the name is not NUL-terminated within 32 bytes");
    ParamInfo info;
    info.index = position;
    info.id = slot->id;
    info.type = slot->type;
    info.name = slot->name;
    info.flags = slot->flags;
    info.uiFlags = slot->uiFlags;
    std::string what = "parameter " + Num(position) + " \"" + info.name + "\"";
    for (const ParamInfo& p : params)
        if (p.id == info.id) return refuse(s, args, HostErrBadArgument, what + " repeats the id " + Num(info.id));
    ParamSlot copy = *slot;
    switch (slot->type) {
        case ParamTypeLayer:
            break;
        case ParamTypeSlider:
        case ParamTypeFixedSlider: {
            const SliderValue& v = slot->value.slider;
            info.value = v.value;
            info.validMin = v.validMin;
            info.validMax = v.validMax;
            info.sliderMin = v.sliderMin;
            info.sliderMax = v.sliderMax;
            info.defaultValue = v.defaultValue;
            info.precision = v.precision;
            info.displayFlags = v.displayFlags;
            if (v.validMin > v.validMax || v.sliderMin > v.sliderMax)
                return refuse(s, args, HostErrBadArgument, what + " has an inverted range");
            if (v.defaultValue < v.validMin || v.defaultValue > v.validMax || v.value < v.validMin ||
                v.value > v.validMax)
                return refuse(s, args, HostErrBadArgument, what + " has a value or default outside its valid range");
            if (v.precision < 0) return refuse(s, args, HostErrBadArgument, what + " has a negative precision");
            break;
        }
        case ParamTypeCheckbox: {
            info.value = slot->value.checkbox.value;
            info.defaultValue = slot->value.checkbox.defaultValue;
            const char* label = slot->value.checkbox.label;
            info.checkboxLabel = label ? label : "";
            ownedTexts.push_back(std::unique_ptr<std::string>(new std::string(info.checkboxLabel)));
            copy.value.checkbox.label = label ? ownedTexts.back()->c_str() : nullptr;
            break;
        }
        case ParamTypePopup: {
            const PopupValue& v = slot->value.popup;
            if (v.items == nullptr) return refuse(s, args, HostErrBadArgument, what + " has no item list");
            info.value = v.value;
            info.defaultValue = v.defaultItem;
            info.popupItems = SplitPopupItems(v.items);
            int32_t count = static_cast<int32_t>(info.popupItems.size());
            if (v.itemCount != count)
                return refuse(s, args, HostErrBadArgument,
                              what + " declares " + Num(v.itemCount) + " items but its list has " + Num(count));
            if (v.defaultItem < 1 || v.defaultItem > count || v.value < 1 || v.value > count)
                return refuse(s, args, HostErrBadArgument, what + " has a value or default outside 1 to " + Num(count));
            ownedTexts.push_back(std::unique_ptr<std::string>(new std::string(v.items)));
            copy.value.popup.items = ownedTexts.back()->c_str();
            break;
        }
        default:
            return refuse(s, args, HostErrBadArgument, what + " has the unknown type " + Num(slot->type));
    }
    FillHostBytes(&copy);
    params.push_back(info);
    slots.push_back(copy);
    return done(s, args, ErrNone, what + ", type " + Num(info.type));
}

int32_t Host::Impl::rowProgress(int32_t row, int32_t rows) {
    std::string args = "ref=" + Hex(ref) + ", row=" + Num(row) + ", rows=" + Num(rows);
    if (rows <= 0 || row < 0 || row >= rows)
        return refuse("rowProgress", args, HostErrBadArgument, "row " + Num(row) + " of " + Num(rows));
    int32_t result = progress ? progress(row, rows) : ErrNone;
    return done("rowProgress", args, result);
}

// --- String tables -------------------------------------------------------------------------

int32_t Host::Impl::createStringTable(const char* const* strings, int32_t a4160, const char* name, int32_t a1,
                                      StringTableHandle* handleOut) {
    std::string args = "strings=" + Ptr(strings) + ", " + Num(a4160) + ", name=" + Quote(name) + ", " + Num(a1) +
                       ", out=" + Ptr(handleOut);
    const char* s = "createStringTable";
    if (strings == nullptr || handleOut == nullptr)
        return refuse(s, args, HostErrBadArgument, "null table or handle pointer");
    int32_t count = 0;
    const char* const end = reinterpret_cast<const char*>(~uintptr_t(0));
    while (count < MaxStringTableEntries && strings[count] != end) ++count;
    if (count == MaxStringTableEntries)
        return refuse(s, args, HostErrBadArgument, "no end marker within " + Num(MaxStringTableEntries) + " entries");
    StringTableHandle handle = nextTable++;
    tables[handle] = StringTable{strings, count, name ? name : ""};
    *handleOut = handle;
    return done(s, args, ErrNone, Num(count) + " entries, handle " + Hex(handle));
}

const char* Host::Impl::getString(StringTableHandle table, int32_t index) {
    std::string args = "table=" + Hex(table) + ", index=" + Num(index);
    auto it = tables.find(table);
    const char* text = nullptr;
    if (it == tables.end())
        error("getString: unknown string table " + Hex(table));
    else if (index < 0 || index >= it->second.count)
        error("getString: index " + Num(index) + " is outside the table's " + Num(it->second.count) + " entries");
    else
        text = it->second.strings[index];
    CallRecord record;
    record.service = "getString";
    record.line = "getString(" + args + ") = " + Quote(text, 48);
    if (trace) trace("  " + record.line);
    calls.push_back(record);
    return text;
}

int32_t Host::Impl::disposeStringTable(StringTableHandle table) {
    std::string args = "table=" + Hex(table);
    if (tables.erase(table) == 0)
        return refuse("disposeStringTable", args, HostErrUnknownResource,
                      disposedTables.count(table) ? "string table " + Hex(table) + " was disposed of twice"
                                                  : "unknown string table " + Hex(table));
    disposedTables.insert(table);
    return done("disposeStringTable", args, ErrNone);
}

// --- Images ------------------------------------------------------------------------------------

int32_t Host::Impl::copyScaled(PixelBuffer* source, PixelBuffer* dest, const HostRect* sourceRect,
                               const HostRect* destRect) {
    std::string args = "ref=" + Hex(ref) + ", source=" + BufferText(source) + ", dest=" + BufferText(dest) +
                       ", sourceRect=" + RectText(sourceRect) + ", destRect=" + RectText(destRect);
    const char* s = "copyScaled";
    std::string why = checkImage("source", source, false);
    if (why.empty()) why = checkImage("destination", dest, true);
    if (!why.empty()) return refuse(s, args, HostErrBadArgument, why);
    Box sr = sourceRect ? BoxOf(*sourceRect) : Box{0, 0, source->height, source->width};
    Box dr = destRect ? BoxOf(*destRect) : Box{0, 0, dest->height, dest->width};
    if (!sr.inside(source->width, source->height))
        return refuse(s, args, HostErrBadRect,
                      "source rectangle " + RectText(sourceRect) + " is not inside the " + Num(source->width) + "x" +
                          Num(source->height) + " source");
    if (!dr.inside(dest->width, dest->height))
        return refuse(s, args, HostErrBadRect,
                      "destination rectangle " + RectText(destRect) + " is not inside the " + Num(dest->width) + "x" +
                          Num(dest->height) + " destination");
    int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    if (dw == 0 || dh == 0) return done(s, args, ErrNone, "empty destination, nothing to do");
    if (sw == 0 || sh == 0)
        return refuse(s, args, HostErrBadRect, "an empty source rectangle cannot fill a non-empty destination");

    // Through two packed copies, so that source and destination may overlap.
    std::vector<uint8_t> from(4 * static_cast<size_t>(sw) * static_cast<size_t>(sh));
    for (int32_t y = 0; y < sh; ++y)
        memcpy(&from[4 * static_cast<size_t>(y) * static_cast<size_t>(sw)],
               source->data + static_cast<size_t>(sr.top + y) * static_cast<size_t>(source->rowBytes) + 4 * static_cast<size_t>(sr.left),
               4 * static_cast<size_t>(sw));
    std::vector<uint8_t> to;
    if (sw == dw && sh == dh) {
        to.swap(from);
    } else {
        to.resize(4 * static_cast<size_t>(dw) * static_cast<size_t>(dh));
        if (!ResampleArgb(from.data(), sw, sh, to.data(), dw, dh)) return refuse(s, args, HostErrOutOfMemory, "the resampler could not get memory");
    }
    for (int32_t y = 0; y < dh; ++y)
        memcpy(dest->data + static_cast<size_t>(dr.top + y) * static_cast<size_t>(dest->rowBytes) + 4 * static_cast<size_t>(dr.left),
               &to[4 * static_cast<size_t>(y) * static_cast<size_t>(dw)], 4 * static_cast<size_t>(dw));
    return done(s, args, ErrNone);
}

int32_t Host::Impl::fillBuffer(const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image) {
    std::string args = "ref=" + Hex(ref) + ", colour=" +
                       (colour ? "{" + Num(colour->alpha) + "," + Num(colour->red) + "," + Num(colour->green) + "," +
                                     Num(colour->blue) + "}"
                               : std::string("null")) +
                       ", rect=" + RectText(rect) + ", image=" + BufferText(image);
    std::string why = checkImage("image", image, true);
    if (!why.empty()) return refuse("fillBuffer", args, HostErrBadArgument, why);
    Box r = rect ? BoxOf(*rect) : Box{0, 0, image->height, image->width};
    if (!r.inside(image->width, image->height))
        return refuse("fillBuffer", args, HostErrBadRect,
                      "rectangle " + RectText(rect) + " is not inside the " + Num(image->width) + "x" +
                          Num(image->height) + " image");
    ArgbPixel c = colour ? *colour : ArgbPixel{0, 0, 0, 0};  // the default: transparent black
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = image->data + static_cast<size_t>(y) * static_cast<size_t>(image->rowBytes);
        for (int32_t x = r.left; x < r.right; ++x) memcpy(p + 4 * static_cast<size_t>(x), &c, 4);
    }
    return done("fillBuffer", args, ErrNone);
}

int32_t Host::Impl::newBuffer(int32_t width, int32_t height, uint32_t flags, PixelBuffer* record) {
    std::string args = "ref=" + Hex(ref) + ", width=" + Num(width) + ", height=" + Num(height) + ", flags=" +
                       Hex(flags) + ", out=" + Ptr(record);
    const char* s = "newBuffer";
    if (record == nullptr) return refuse(s, args, HostErrBadArgument, "no record to fill");
    if (width < 0 || height < 0) return refuse(s, args, HostErrBadArgument, "negative size");
    if (flags != 0) return refuse(s, args, HostErrBadArgument, "unknown flags " + Hex(flags));
    if (static_cast<size_t>(width) * static_cast<size_t>(height) > MaxBufferPixels)
        return refuse(s, args, HostErrOutOfMemory, "no memory for " + Num(width) + "x" + Num(height) + " pixels");
    Buffer buffer;
    try {
        buffer.image.reset(new Image(width, height, 4 * width + BufferRowPadding,
                                     ArgbPixel{FreshByte, FreshByte, FreshByte, FreshByte}));
    } catch (const std::bad_alloc&) {
        return refuse(s, args, HostErrOutOfMemory, "no memory for " + Num(width) + "x" + Num(height) + " pixels");
    }
    buffer.id = nextBufferId++;
    buffer.serial = ++serial;
    buffer.record = record;
    memset(record, FillByte, sizeof *record);
    uint32_t tag[3] = {BufferMagic, buffer.id, ~buffer.id};
    memcpy(record->hostBytes0, tag, sizeof tag);
    buffer.image->describe(record);
    std::string note = "buffer #" + Num(buffer.id) + " at " + Ptr(record->data);
    buffers.push_back(std::move(buffer));
    return done(s, args, ErrNone, note);
}

int32_t Host::Impl::disposeBuffer(PixelBuffer* record) {
    std::string args = "ref=" + Hex(ref) + ", buffer=" + (record ? Ptr(record) + " " + BufferText(record) : "null");
    const char* s = "disposeBuffer";
    if (record == nullptr) return refuse(s, args, HostErrBadArgument, "no buffer");
    uint32_t tag[3];
    memcpy(tag, record->hostBytes0, sizeof tag);
    if ((tag[0] != BufferMagic && tag[0] != DeadBufferMagic) || tag[2] != ~tag[1])
        return refuse(s, args, HostErrUnknownResource, "the host did not make this buffer");
    size_t at = 0;
    while (at < buffers.size() && buffers[at].id != tag[1]) ++at;
    if (at == buffers.size()) {
        if (disposedBuffers.count(tag[1]))
            return refuse(s, args, HostErrUnknownResource, "buffer #" + Num(tag[1]) + " was disposed of twice");
        return refuse(s, args, HostErrUnknownResource, "the host did not make buffer #" + Num(tag[1]));
    }
    Buffer& b = buffers[at];
    if (record->data != b.image->data() || record->width != b.image->width() || record->height != b.image->height() ||
        record->rowBytes != b.image->rowBytes())
        error("disposeBuffer: the record of buffer #" + Num(b.id) + " no longer describes it");
    if (at + 1 != buffers.size())
        error("disposeBuffer: buffer #" + Num(b.id) + " was disposed of before buffer #" + Num(buffers.back().id) +
              ", which was made after it");
    if (!b.image->paddingIntact()) error("the module wrote past the last pixel of a row of buffer #" + Num(b.id));
    uint32_t id = b.id;
    buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(at));
    disposedBuffers.insert(id);
    tag[0] = DeadBufferMagic;
    memcpy(record->hostBytes0, tag, sizeof tag);
    return done(s, args, ErrNone, "buffer #" + Num(id));
}

// --- Handles -------------------------------------------------------------------------------------

Handle Host::Impl::newHandle(uint32_t size) {
    std::string args = "size=" + Num(size);
    if (size > MaxHandleSize) {
        done("newHandle", args, 0, "refused: too large");
        return nullptr;
    }
    std::unique_ptr<HandleEntry> entry(new HandleEntry);
    entry->block.assign(size == 0 ? 1 : size, FreshByte);
    entry->master = entry->block.data();
    entry->size = size;
    entry->madeIn = command;
    Handle handle = &entry->master;
    handles[handle] = std::move(entry);
    CallRecord record;
    record.service = "newHandle";
    record.line = "newHandle(" + args + ") = " + Ptr(handle);
    if (trace) trace("  " + record.line);
    calls.push_back(record);
    return handle;
}

void Host::Impl::disposeHandle(Handle handle) {
    std::string args = Ptr(handle);
    if (handle == nullptr) {
        refuse("disposeHandle", args, HostErrBadArgument, "null handle");
        return;
    }
    auto it = handles.find(handle);
    if (it == handles.end()) {
        refuse("disposeHandle", args, HostErrUnknownResource,
               disposedHandles.count(handle) ? "handle " + Ptr(handle) + " was disposed of twice"
                                             : "handle " + Ptr(handle) + " is not one the host made");
        return;
    }
    if (it->second->master != it->second->block.data())
        error("disposeHandle: the module changed the block pointer of handle " + Ptr(handle));
    handles.erase(it);
    disposedHandles.insert(handle);
    if (handle == globalData) globalData = nullptr;
    done("disposeHandle", args, ErrNone);
}

// --- Text ------------------------------------------------------------------------------------------

int32_t Host::Impl::formatText(char* buffer, const char* format, va_list values) {
    std::string args = "buffer=" + Ptr(buffer) + ", format=" + Quote(format);
    if (buffer == nullptr || format == nullptr)
        return refuse("formatText", args, HostErrBadArgument, "null buffer or format");
    size_t capacity = capacityOf(buffer);
    va_list copy;
    va_copy(copy, values);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return refuse("formatText", args, HostErrBadArgument, "the format cannot be printed");
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    vsnprintf(text.data(), text.size(), format, values);
    size_t length = static_cast<size_t>(needed) < capacity ? static_cast<size_t>(needed) : capacity - 1;
    memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    if (static_cast<size_t>(needed) >= capacity)
        return refuse("formatText", args, HostErrBadArgument,
                      "the text of " + Num(needed) + " characters does not fit the " + Num(capacity) +
                          "-byte destination; cut to " + Quote(buffer, 40));
    return done("formatText", args, ErrNone, "wrote " + Quote(buffer));
}

char* Host::Impl::copyText(char* buffer, const char* text) {
    std::string args = "buffer=" + Ptr(buffer) + ", text=" + Quote(text);
    if (buffer == nullptr || text == nullptr) {
        refuse("copyText", args, HostErrBadArgument, "null buffer or text");
        return nullptr;
    }
    size_t capacity = capacityOf(buffer);
    size_t needed = strlen(text);
    size_t length = needed < capacity ? needed : capacity - 1;
    memmove(buffer, text, length);
    buffer[length] = 0;
    if (needed >= capacity)
        refuse("copyText", args, HostErrBadArgument,
               "the text of " + Num(needed) + " characters does not fit the " + Num(capacity) + "-byte destination");
    else
        done("copyText", args, ErrNone);
    return buffer;
}

// --- Suites ----------------------------------------------------------------------------------------

int32_t Host::Impl::acquireSuite(const char* name, int32_t suiteVersion, const void** suiteOut) {
    std::string args = "name=" + Quote(name) + ", version=" + Num(suiteVersion) + ", out=" + Ptr(suiteOut);
    if (suiteOut == nullptr) return refuse("acquireSuite", args, HostErrBadArgument, "no place for the suite");
    *suiteOut = nullptr;
    if (name == nullptr) return refuse("acquireSuite", args, HostErrBadArgument, "no suite name");
    if (strcmp(name, ParamUtilsSuiteName) != 0 || suiteVersion != ParamUtilsSuiteVersion)
        return done("acquireSuite", args, HostErrNoSuite, "no such suite");
    *suiteOut = &suite.suite;
    ++heldSuites[std::make_pair(std::string(name), suiteVersion)];
    return done("acquireSuite", args, ErrNone);
}

int32_t Host::Impl::releaseSuite(const char* name, int32_t suiteVersion) {
    std::string args = "name=" + Quote(name) + ", version=" + Num(suiteVersion);
    if (name == nullptr) return refuse("releaseSuite", args, HostErrBadArgument, "no suite name");
    auto it = heldSuites.find(std::make_pair(std::string(name), suiteVersion));
    if (it == heldSuites.end() || it->second == 0)
        return refuse("releaseSuite", args, HostErrUnknownResource,
                      "suite \"" + std::string(name) + "\" version " + Num(suiteVersion) + " is not held");
    --it->second;
    return done("releaseSuite", args, ErrNone);
}

int32_t Host::Impl::updateParamUi(int32_t index, const ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", slot=" + Ptr(slot) +
                       (slot ? " uiFlags " + Hex(slot->uiFlags) : std::string());
    const char* s = "updateParamUi";
    auto held = heldSuites.find(std::make_pair(std::string(ParamUtilsSuiteName), ParamUtilsSuiteVersion));
    if (held == heldSuites.end() || held->second == 0)
        return refuse(s, args, HostErrWrongState, "the parameter utility suite is used without being held");
    if (slot == nullptr) return refuse(s, args, HostErrBadArgument, "no slot");
    if (index < 1 || index > static_cast<int32_t>(params.size()))
        return refuse(s, args, HostErrBadArgument, "index " + Num(index) + " is not a declared parameter");
    ParamSlot& own = slots[index - 1];
    if (slot->type != own.type || slot->id != own.id)
        return refuse(s, args, HostErrBadArgument,
                      "the slot given is not that of " + paramName(index) + " (id " + Num(slot->id) + ", type " +
                          Num(slot->type) + ")");
    // The module is to hand over a copy of the parameter's slot with only
    // the control state changed.
    const ParamSlot& reference = static_cast<size_t>(index) < arrayBefore.size() ? arrayBefore[index] : own;
    ParamSlot expected = reference;
    expected.uiFlags = slot->uiFlags;
    int64_t at = FirstDifference(&expected, slot, sizeof expected);
    if (at >= 0)
        error("updateParamUi: the slot given for " + paramName(index) + " differs from the host's at byte " + Num(at) +
              " (besides uiFlags)");
    own.uiFlags = slot->uiFlags;
    params[index - 1].uiFlags = slot->uiFlags;
    return done(s, args, ErrNone, paramName(index) + (slot->uiFlags & UiFlagDisabled ? " disabled" : " enabled"));
}

// --- Host ------------------------------------------------------------------------------------------

std::unique_ptr<Host> Host::Load(const std::string& modulePath, std::string* error) {
    // As Lumivex does: the registration properties are read from the file
    // before any of the module's code runs, and they name the entry point.
    RegistrationProperties properties;
    if (!ReadRegistrationProperties(modulePath, &properties, error)) return nullptr;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error, properties.entryPoint);
    if (!module) return nullptr;
    return std::unique_ptr<Host>(new Host(std::move(module)));
}

Host::Host(std::unique_ptr<LoadedModule> module) {
    EffectMainFn entry = module->entry();
    impl_.reset(new Impl(this, [entry](int32_t c, InvocationIn* i, InvocationOut* o, ParamSlot** p, PixelBuffer* b,
                                       void* e) { return entry(c, i, o, p, b, e); }));
    impl_->loaded = std::move(module);
}

Host::Host(ModuleMain module) : impl_(new Impl(this, std::move(module))) {}

Host::~Host() {
    if (impl_->setUp && !impl_->insideMain) Teardown();
}

void Host::setTrace(TraceFn trace) { impl_->trace = std::move(trace); }
void Host::setProgress(ProgressFn progress) { impl_->progress = std::move(progress); }
void Host::setSuiteTablePresent(bool present) { impl_->suitesPresent = present; }

int32_t Host::GlobalSetup() {
    if (!impl_->requireState("GlobalSetup", !impl_->setUp, "the module is already set up")) return HostErrWrongState;
    int32_t result = impl_->send(CmdGlobalSetup, nullptr, nullptr, nullptr);
    if (result == ErrNone && impl_->out.globalData != nullptr) {
        impl_->setUp = true;
        impl_->globalData = impl_->out.globalData;
        impl_->version = impl_->out.version;
    } else if (result == ErrNone) {
        impl_->setUp = true;  // reported already; later commands will show what follows
        impl_->version = impl_->out.version;
    }
    return result;
}

int32_t Host::About(std::string* text) {
    if (!impl_->requireState("About", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    int32_t result = impl_->send(CmdAbout, nullptr, nullptr, nullptr);
    if (text) *text = impl_->reply.message;
    return result;
}

int32_t Host::DeclareParams() {
    if (!impl_->requireState("DeclareParams", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    impl_->params.clear();
    impl_->slots.clear();
    impl_->ownedTexts.clear();
    impl_->declared = false;
    impl_->declaring = true;
    int32_t result = impl_->send(CmdDeclareParams, nullptr, nullptr, nullptr);
    impl_->declaring = false;
    if (result != ErrNone) return result;
    impl_->declared = true;
    bool supervised = false;
    for (const ParamInfo& p : impl_->params) supervised = supervised || p.supervised();
    if (supervised) Supervise();
    return result;
}

int32_t Host::Supervise(int32_t command) {
    if (!impl_->requireState("Supervise", impl_->declared, "the parameters are not declared"))
        return HostErrWrongState;
    return impl_->send(command, nullptr, nullptr, nullptr);
}

int32_t Host::Render(const RenderRequest& request, Image* output) {
    if (!impl_->requireState("Render", impl_->declared, "the parameters are not declared")) return HostErrWrongState;
    if (!impl_->requireState("Render", output != nullptr, "no output image")) return HostErrBadArgument;
    if (!impl_->requireState("Render",
                             impl_->layerAt(ParamIndexInput, request.time, request.timeStep, request.timeScale) != nullptr,
                             "the effect's input layer has no image at time " + std::to_string(request.time)))
        return HostErrWrongState;
    PixelBuffer record;
    memset(&record, FillByte, sizeof record);
    output->describe(&record);
    return impl_->send(CmdRender, &record, output, &request);
}

int32_t Host::Teardown() {
    if (!impl_->requireState("Teardown", impl_->setUp, "the module is not set up")) return HostErrWrongState;
    int32_t result = impl_->send(CmdGlobalTeardown, nullptr, nullptr, nullptr);
    impl_->setUp = false;
    impl_->declared = false;
    impl_->globalData = nullptr;
    return result;
}

int32_t Host::Send(int32_t command, Image* output) {
    bool declaring = command == CmdDeclareParams;
    PixelBuffer record;
    memset(&record, FillByte, sizeof record);
    if (output) output->describe(&record);
    if (declaring) {
        impl_->params.clear();
        impl_->slots.clear();
        impl_->ownedTexts.clear();
        impl_->declaring = true;
    }
    int32_t result = impl_->send(command, output ? &record : nullptr, output, nullptr);
    impl_->declaring = false;
    if (command == CmdGlobalSetup && result == ErrNone) {
        impl_->setUp = true;
        impl_->globalData = impl_->out.globalData;
        impl_->version = impl_->out.version;
    } else if (command == CmdGlobalTeardown) {
        impl_->setUp = false;
        impl_->declared = false;
        impl_->globalData = nullptr;
    } else if (declaring && result == ErrNone) {
        impl_->declared = true;
    }
    return result;
}

bool Host::isSetUp() const { return impl_->setUp; }
bool Host::isDeclared() const { return impl_->declared; }
uint32_t Host::moduleVersion() const { return impl_->version; }

const std::vector<ParamInfo>& Host::params() const { return impl_->params; }

const ParamInfo* Host::param(int32_t index) const {
    if (index < 1 || index > static_cast<int32_t>(impl_->params.size())) return nullptr;
    return &impl_->params[index - 1];
}

int32_t Host::findParam(const std::string& name) const {
    for (const ParamInfo& p : impl_->params)
        if (p.name == name || (p.type == ParamTypeCheckbox && p.checkboxLabel == name)) return p.index;
    return -1;
}

bool Host::setValue(int32_t index, int32_t value, std::string* error) {
    std::string why;
    const ParamInfo* p = param(index);
    if (p == nullptr) {
        why = "there is no declared parameter " + std::to_string(index);
    } else {
        std::string what = "\"" + (p->type == ParamTypeCheckbox && !p->checkboxLabel.empty() ? p->checkboxLabel : p->name) + "\"";
        switch (p->type) {
            case ParamTypeSlider:
                if (value < p->validMin || value > p->validMax)
                    why = what + ": " + std::to_string(value) + " is outside the valid range " +
                          std::to_string(p->validMin) + " to " + std::to_string(p->validMax);
                break;
            case ParamTypeFixedSlider:
                if (value < p->validMin || value > p->validMax)
                    why = what + ": " + FixedText(value, p->precision) + " (stored " + std::to_string(value) +
                          ") is outside the valid range " + FixedText(p->validMin, p->precision) + " to " +
                          FixedText(p->validMax, p->precision) + " (stored " + std::to_string(p->validMin) + " to " +
                          std::to_string(p->validMax) + ")";
                break;
            case ParamTypeCheckbox:
                if (value != 0 && value != 1) why = what + ": a checkbox is 0 (off) or 1 (on), not " + std::to_string(value);
                break;
            case ParamTypePopup:
                if (value < 1 || value > static_cast<int32_t>(p->popupItems.size()))
                    why = what + ": item " + std::to_string(value) + " is outside the valid range 1 to " +
                          std::to_string(p->popupItems.size());
                break;
            default:
                why = what + " is a layer; choose its image with setLayer";
                break;
        }
    }
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    ParamInfo& info = impl_->params[index - 1];
    bool changed = info.value != value;
    info.value = value;
    impl_->slots[index - 1].value.slider.value = value;  // offset 56 for every value type
    if (changed && info.supervised()) Supervise();
    return true;
}

void Host::setLayer(int32_t index, std::shared_ptr<const Image> image) {
    if (!image) {
        impl_->layers.erase(index);
        return;
    }
    impl_->layers[index] = [image](int32_t, int32_t, int32_t) { return image; };
}

void Host::setLayerSource(int32_t index, LayerSource source) { impl_->layers[index] = std::move(source); }

const Reply& Host::lastReply() const { return impl_->reply; }
const std::vector<std::string>& Host::errors() const { return impl_->allErrors; }
void Host::clearErrors() { impl_->allErrors.clear(); }
const std::vector<CallRecord>& Host::lastCalls() const { return impl_->calls; }

int32_t Host::callCount(const std::string& service) const {
    int32_t n = 0;
    for (const CallRecord& c : impl_->calls) n += c.service == service ? 1 : 0;
    return n;
}

size_t Host::liveHandles() const { return impl_->handles.size(); }
size_t Host::liveStringTables() const { return impl_->tables.size(); }
EffectRef Host::effectRef() const { return impl_->ref; }
InvocationIn* Host::invocationIn() { return &impl_->in; }
InvocationOut* Host::invocationOut() { return &impl_->out; }
UtilityTable* Host::utilities() { return &impl_->utils; }
SuiteAccessTable* Host::suiteTable() { return &impl_->suiteTable; }

}  // namespace lumivex
