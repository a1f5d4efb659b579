// The host's private state: what one Host knows of its module, the records it
// hands over, everything the module holds from it, and the declarations of
// the services, checks and steps that work on it. Each part is defined in a
// file of its own:
//   trace.cpp           recording a callback, reporting an error
//   trampolines.cpp     the functions the module calls, finding the host they belong to
//   life.cpp            the records of a command, sending it, the effect's states
//   checks.cpp          what the host checks after each command, and the memory it may touch
//   service_params.cpp  checkoutParam, checkinParam, addParam, rowProgress
//   service_images.cpp  newBuffer, disposeBuffer, fillBuffer, copyScaled
//   service_handles.cpp newHandle, disposeHandle and the string tables
//   service_text.cpp    formatText, copyText
//   service_math.cpp    cosine, sine, absolute, squareRoot
//   service_suites.cpp  acquireSuite, releaseSuite, updateParamUi
#ifndef VERGISCOPE_HOST_STATE_H
#define VERGISCOPE_HOST_STATE_H

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/image_guard.h"
#include "host/service_list.h"

namespace lumivex {

// Adds the time from its making to its end to a sum of seconds.
class Stopwatch {
public:
    explicit Stopwatch(double* sum) : sum_(sum), start_(std::chrono::steady_clock::now()) {}
    ~Stopwatch() { *sum_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    double* sum_;
    std::chrono::steady_clock::time_point start_;
};

struct Host::Impl {
    struct Checkout {
        uint64_t serial;
        ParamSlot* slot;
        int32_t index;
        std::shared_ptr<const Image> image;
        ReadOnlyWatch watch;  // over image, until the check-in (declared after it: ends first)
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
    struct SuiteBlock {
        ParamUtilsSuite suite;
        uint8_t hostBytes[28];
    };

    // The host whose call of main is running (trampolines.cpp).
    static Impl* inside;

    Host* owner = nullptr;
    std::unique_ptr<LoadedModule> loaded;
    ModuleMain module;
    EffectRef ref = 0;
    TraceFn trace;
    ProgressFn progress;
    RowWatchFn rowWatch;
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
    ReadOnlyWatch inputWatch;  // over inputImage for the command (declared after it: ends first)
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

    Reply reply;  // of the running command too: its times add up in it
    std::vector<std::string> allErrors;
    std::vector<CallRecord> calls;
    // rowProgress calls not yet in `calls`: a run of calls for rows first,
    // first + 1, ... of one count with one result, which goes in `calls`
    // before its element `at` (at its end when `at` is its size).
    struct RowRun {
        size_t at;
        int32_t first, count, rows, result;
    };
    std::vector<RowRun> rowRuns;

    Impl(Host* host, ModuleMain entry);  // registers the host under a new effectRef
    ~Impl();

    // Reporting (trace.cpp).
    void error(const std::string& message);
    void record(const char* service, const std::string& line, int32_t result);
    int32_t done(const char* service, const std::string& args, int32_t result, const std::string& note = "");
    int32_t refuse(const char* service, const std::string& args, int32_t code, const std::string& why);

    // Records and the effect's life (life.cpp).
    void buildRecords();
    void prepareInvocation(const RenderRequest* request);
    ParamSlot inputSlot(int32_t time, int32_t timeStep, int32_t timeScale, std::shared_ptr<const Image>* image);
    std::shared_ptr<const Image> layerAt(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale);
    std::string paramName(int32_t index) const;
    bool requireState(const char* what, bool ok, const std::string& why);
    // Sends one command and moves the effect to the state its result leads to.
    int32_t step(int32_t command, PixelBuffer* output, Image* outputImage, const RenderRequest* request);
    int32_t send(int32_t command, PixelBuffer* output, Image* outputImage, const RenderRequest* request);

    // Strictness (checks.cpp).
    void checkAfterCommand(int32_t result, const InvocationIn& inBefore, const InvocationOut& outBefore,
                           const PixelBuffer* output, const PixelBuffer& outputBefore);
    void reportLeftovers(const char* when);
    bool findRegion(const PixelBuffer* b, bool* writable) const;
    std::string checkImage(const char* role, const PixelBuffer* b, bool write) const;
    // A watch over a layer image the module may only read, and the report of
    // what it saw written, each timed as a check. A write into the pixels
    // names `pixels` ("the input layer's pixels"), one into the padding
    // after a row names `image` ("the input layer").
    ReadOnlyWatch watchLayer(const Image& image);
    void reportLayerWrites(const ReadOnlyWatch& watch, const std::string& pixels, const std::string& image);

    // The services, one method each, named as in LVX_HOST_SERVICES. Those
    // whose callback takes the effectRef get the arguments after it.
    int32_t checkoutParam(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale, ParamSlot* slot);
    int32_t checkinParam(ParamSlot* slot);
    int32_t addParam(int32_t index, ParamSlot* slot);
    int32_t rowProgress(int32_t row, int32_t rows);
    void placeRowRuns();  // puts the calls of rowRuns into `calls`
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
    // The math answers with or without a host inside main; only a host records it.
    static double cosine(double value);
    static double absolute(double value);
    static double sine(double value);
    static double squareRoot(double value);
    int32_t formatText(char* buffer, const char* format, va_list values);
    char* copyText(char* buffer, const char* text);
    size_t capacityOf(const char* buffer) const;
    int32_t acquireSuite(const char* name, int32_t version, const void** suiteOut);
    int32_t releaseSuite(const char* name, int32_t version);
    int32_t updateParamUi(int32_t index, const ParamSlot* slot);
};

// Puts the host's trampoline of every service into the given records
// (trampolines.cpp).
void InstallHostServices(const ServiceRecords& records);

// The bytes of a slot that the records leave to the host, set to FillByte.
void FillHostBytes(ParamSlot* slot);

// First byte offset at which two blocks differ, or -1.
int64_t FirstDifference(const void* a, const void* b, size_t size);

}  // namespace lumivex

#endif
