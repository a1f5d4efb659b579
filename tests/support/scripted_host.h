// A scripted host for the tests: it builds the host's records, calls the
// module's `main` the way Lumivex does, records every callback the module makes
// with its arguments and result, and lets a test choose what each callback
// answers (by default the plain successful behaviour of a host).
//
// One ScriptedHost is alive at a time; callbacks that get no effect reference
// find it through ScriptedHost::Current().
#ifndef VERGISCOPE_TESTS_SUPPORT_SCRIPTED_HOST_H
#define VERGISCOPE_TESTS_SUPPORT_SCRIPTED_HOST_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin/records.h"

namespace scripted {

// An image in the module's byte order (alpha, red, green, blue), with a row
// stride that may exceed 4 * width. Bytes past each row's last pixel and after
// the last row are filled with a guard value so tests can see stray writes.
class TestImage {
public:
    static constexpr uint8_t Guard = 0xEE;
    TestImage(int32_t width, int32_t height, int32_t rowBytes = 0, ArgbPixel fill = {0, 0, 0, 0});
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    PixelBuffer buffer;  // points into the storage below
    int32_t width() const { return buffer.width; }
    int32_t height() const { return buffer.height; }
    int32_t rowBytes() const { return buffer.rowBytes; }

    ArgbPixel Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, ArgbPixel p);
    void Fill(ArgbPixel p);
    // Fills every pixel from a function of its position.
    void Generate(const std::function<ArgbPixel(int32_t x, int32_t y)>& f);
    // True when no byte outside the pixels (row padding, tail) has changed.
    bool GuardsIntact() const;
    bool SamePixels(const TestImage& other) const;
    // FNV-1a over every pixel's four bytes, row by row (padding left out).
    uint64_t PixelHash() const;

private:
    std::vector<uint8_t> storage_;
};

// One callback the module made.
struct Call {
    std::string name;            // e.g. "checkoutParam"
    std::vector<int64_t> args;   // integer and pointer arguments, in order
    std::vector<double> reals;   // double arguments
    std::string text;            // a text argument (format, copied text, suite name)
    bool hasSlot = false;        // a ParamSlot argument, copied as the module passed it
    ParamSlot slot{};
    bool rectGiven[2] = {false, false};  // copyScaled: source and destination rectangle
    HostRect rect[2]{};
    int64_t result = 0;
    std::string produced;          // formatText, copyText: the buffer's text afterwards
    std::vector<uint8_t> block;    // disposeHandle: the block's bytes when it was freed
    std::string ToString() const;
};

// The effect reference this host hands the module.
constexpr EffectRef TestEffectRef = 0x0EFF0001;
// The string-table handle the host's registration gives out.
constexpr StringTableHandle TestStringTable = 0x00515100;

class ScriptedHost {
public:
    ScriptedHost();
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    static ScriptedHost* Current();

    // The module's entry point, loaded once per process from beside the test
    // executable (Vergiscope.so or Vergiscope.lvx), or from the file named by
    // UseModule before the first load. Fails the test if missing.
    static EffectMainFn Module();
    static void UseModule(const std::string& path);

    // Calls main(command, &in, &out, slotPointers, output image, extra).
    // A host always sends global set-up first: a CmdRender sent before this
    // host's set-up succeeded starts its session (StartSession) first.
    int32_t Send(int32_t command, void* extra = nullptr);
    // The same with explicit records (for dispatch tests).
    int32_t SendRaw(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                    PixelBuffer* output, void* extra);

    // Runs set-up through the module (its string table becomes available to
    // later commands); returns the result.
    int32_t SetUp();
    // Set-up as a host's session begins with it, with no scripted failure and
    // no call of it kept: what the test records afterwards is its own
    // commands' alone. Fails the test unless set-up succeeds.
    void StartSession();
    bool setUp() const { return setUp_; }

    // --- Records -----------------------------------------------------------------
    InvocationIn in{};
    InvocationOut out{};
    UtilityTable utils{};
    SuiteAccessTable suites{};
    ParamUtilsSuite paramUtils{};
    ParamSlot slots[ParamCount]{};
    ParamSlot* slotPointers[ParamCount]{};

    // --- Layers and parameter values ------------------------------------------------
    // A layer image, or null for "no layer chosen". The input layer (0) is what
    // the host always supplies; views 1 and 2 are handed out by checkoutParam.
    std::unique_ptr<TestImage> layers[3];
    std::unique_ptr<TestImage> output;  // the render command's output image
    void SetLayer(int32_t index, std::unique_ptr<TestImage> image);
    void SetViewMode(int32_t mode) { slots[ParamIndexViewMode].value.popup.value = mode; }
    void SetConvergence(int32_t v) { slots[ParamIndexConvergence].value.slider.value = v; }
    void SetSwap(int32_t v) { slots[ParamIndexSwap].value.checkbox.value = v; }
    void SetBalance(int32_t fixed) { slots[ParamIndexBalance].value.slider.value = fixed; }

    // --- What the callbacks answer ------------------------------------------------------
    // Make the nth (from 1) call of the named callback return code instead of
    // doing its work (for newBuffer, nothing is allocated).
    void FailCall(const std::string& name, int nth, int32_t code);
    // false: copyScaled only records its arguments and answers 0, copying
    // nothing and checking no rectangle (for images too wide for a HostRect).
    bool copyScaledCopies = true;
    // Per-row progress: called with (row, rows); its result goes to the module.
    std::function<int32_t(int32_t row, int32_t rows)> onRowProgress;
    // String table registration.
    int32_t createStringTableResult = 0;
    bool createStringTableStoresHandle = true;
    std::set<int32_t> nullStrings;  // indexes for which getString answers null
    // true: getString answers with the host's own copies of the registered
    // texts (one stable copy per entry), as a host that keeps its own storage.
    bool getStringOwnCopies = false;
    // Texts getString answers for these indexes instead of the registered ones.
    std::map<int32_t, std::string> stringOverrides;
    bool newHandleFails = false;
    // The host's math: when set, these answer in place of the C library's
    // cos, sin and fabs (the call is recorded either way).
    std::function<double(double)> onCosine;
    std::function<double(double)> onSine;
    std::function<double(double)> onAbsolute;
    bool suiteTablePresent = true;  // false: InvocationIn.suites is null
    bool suiteDelivered = true;     // false: acquire answers without a suite

    // --- What the module did ------------------------------------------------------
    std::vector<Call> calls;
    std::vector<std::string> Names() const;
    std::vector<Call> Named(const std::string& name) const;
    std::string Transcript() const;  // every call, one per line
    const char* const* registeredStrings = nullptr;  // from createStringTable
    std::vector<ParamSlot> declared;                 // slots handed to addParam
    int liveBuffers() const { return static_cast<int>(buffers_.size()); }
    int liveHandles() const { return static_cast<int>(handles_.size()); }

    // --- Used by the C callbacks -----------------------------------------------------
    Call& Record(const std::string& name);
    bool Scripted(const std::string& name, int32_t* code);  // counts the call
    int32_t DoCheckout(int32_t index, ParamSlot* out);
    int32_t DoNewBuffer(int32_t width, int32_t height, PixelBuffer* out);
    int32_t DoDisposeBuffer(PixelBuffer* buffer);
    Handle DoNewHandle(uint32_t size);
    void DoDisposeHandle(Handle handle);
    size_t CapacityOf(const char* destination) const;
    const char* HostCopyOf(int32_t index);  // the copy getStringOwnCopies hands out
    std::vector<uint8_t> BlockBytes(Handle handle) const;  // empty: no block

private:
    bool setUp_ = false;
    std::map<std::string, int> counts_;
    std::map<std::string, std::map<int, int32_t>> failures_;
    std::map<const uint8_t*, std::unique_ptr<TestImage>> buffers_;
    std::map<Handle, std::unique_ptr<void*>> handles_;
    std::map<Handle, std::unique_ptr<std::vector<uint8_t>>> blocks_;
    std::map<int32_t, std::string> stringCopies_;
};

}  // namespace scripted

#endif
