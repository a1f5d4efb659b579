// The Lumivex stand-in: a strict host that drives a Vergiscope module through
// its `main` exactly as Lumivex does, and implements every service the module
// calls back into.
//
//   std::string error;
//   auto host = lumivex::Host::Load(lumivex::DefaultModulePath(), &error);
//   host->GlobalSetup();
//   host->DeclareParams();                     // builds the parameter model
//   host->setLayer(ParamIndexInput, left);     // the effect's own input layer
//   host->setLayer(ParamIndexLeftView, left);
//   host->setLayer(ParamIndexRightView, right);
//   host->setValue(ParamIndexViewMode, ViewModeInterlace, &error);
//   lumivex::Image output(left->width(), left->height());
//   host->Render(lumivex::RenderRequest{}, &output);
//   host->Teardown();
//   for (const std::string& e : host->errors()) ...   // what the module did wrong
//
// The records. The host allocates InvocationIn, InvocationOut, UtilityTable,
// SuiteAccessTable and ParamUtilsSuite, and the parameter slots it hands over.
// Every byte of them that the records do not define is filled with FillByte,
// so that a module depending on such a byte shows it.
//
// Strictness. After each command the host checks what the module obtained and
// gave back within it:
//   - every parameter it checked out is checked in, once, in the order the
//     checkouts were made ("Left View" before "Right View");
//   - every buffer it made is disposed of, once, the last made first, and
//     before any parameter checked out ahead of that buffer is checked in;
//   - every suite it acquired is released;
//   - it wrote nothing into InvocationIn, the parameter slots, the output's
//     record, the bytes of InvocationOut it does not own, a layer image, or
//     the padding after a row of an image; it cleared no reply flag;
//   - after global set-up the GlobalData handle is one the host made; after
//     declaration InvocationOut.paramCount counts the declared parameters and
//     the input layer; after tear-down InvocationOut.globalData is null and
//     no handle or string table is left alive (anything left is reported as
//     leaked and freed).
// A callback given bad arguments (a null record, an unknown handle or buffer,
// a wrong effectRef, a rectangle outside its image) is refused with one of the
// HostErr codes below and reported too. Each report is one line of text in
// errors(); the command's own result is still returned.
//
// The scaled copy of an empty source (a source rectangle with no width or no
// height, such as the whole of a chosen layer of 0 pixels) into a non-empty
// destination is no mistake of the module's: an empty layer shows nothing, so
// the destination rectangle is cleared to the default colour (transparent
// black) and the copy answers 0.
//
// Finding the host. Callbacks that receive an effectRef find their Host by it;
// the others (getString, newHandle, the math, formatText, copyText, the suite
// table) find the Host that is currently inside a call of `main`.
#ifndef VERGISCOPE_HOST_HOST_H
#define VERGISCOPE_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/module_loader.h"
#include "plugin/records.h"

namespace lumivex {

// Codes the host's callbacks answer with when they refuse a call.
constexpr int32_t HostErrOutOfMemory = ErrOutOfMemory;  // 4: no memory for a buffer
constexpr int32_t HostErrBadArgument = 0x201;           // null record, wrong effectRef, bad size
constexpr int32_t HostErrUnknownResource = 0x202;       // not made by the host, or given back already
constexpr int32_t HostErrBadRect = 0x203;               // rectangle outside its image, or inverted
constexpr int32_t HostErrWrongState = 0x205;            // a call at a time the host does not take it
constexpr int32_t HostErrCancelled = 0x206;             // the user stopped the render (see ProgressFn)
constexpr int32_t HostErrNoSuite = 0x207;               // no suite of that name and version

// The byte with which the host fills every record byte it does not define.
constexpr uint8_t FillByte = 0xA5;
// The byte with which newBuffer and newHandle fill the memory they hand out.
constexpr uint8_t FreshByte = 0xCD;

// The effect's image of a layer parameter at a time: null = no layer chosen.
using LayerSource =
    std::function<std::shared_ptr<const Image>(int32_t time, int32_t timeStep, int32_t timeScale)>;

// One declared parameter, as the host understood its declaration.
struct ParamInfo {
    int32_t index = 0;  // position in the slot array (1 for the first declared)
    int32_t id = 0;
    int32_t type = 0;  // ParamType*
    std::string name;
    uint32_t flags = 0;    // ParamFlag*
    uint32_t uiFlags = 0;  // control state; updated by the parameter utility suite
    int32_t value = 0;     // current value (sliders, checkbox, popup)
    // Sliders (16.16 numbers for ParamTypeFixedSlider).
    int32_t validMin = 0, validMax = 0;
    int32_t sliderMin = 0, sliderMax = 0;
    int32_t defaultValue = 0;  // also the checkbox's and the popup's default
    int16_t precision = 0;
    int16_t displayFlags = 0;
    std::string checkboxLabel;            // the text beside the box
    std::vector<std::string> popupItems;  // split at "|"; item n is popupItems[n - 1]

    bool enabled() const { return (uiFlags & UiFlagDisabled) == 0; }
    bool supervised() const { return (flags & ParamFlagSupervise) != 0; }
    // The current value as a user reads it: "-12", "8.0", "on", "Stereo Pair".
    std::string valueText() const;
};

// What the host asks for in one render.
struct RenderRequest {
    int32_t time = 0;
    int32_t timeStep = 1;
    int32_t timeScale = 30;
    int32_t scaleXNum = 1;  // horizontal render scale scaleXNum / scaleXDen
    uint32_t scaleXDen = 1;
};

// The module's answer to one command.
struct Reply {
    int32_t command = -1;
    int32_t result = 0;
    uint32_t outFlags = 0;
    std::string message;              // InvocationOut.message after the command
    std::vector<std::string> errors;  // host errors found during and after it
    // Where the command's time went, in seconds: the whole call of main, the
    // part of it the module spent in the host's callbacks (all but rowProgress,
    // which is not timed: it is called after every row and costs less than the
    // clock), and the host's checks of image memory (the hashes of layer
    // pixels and the padding checks, within callbacks and around main alike).
    double mainSeconds = 0, serviceSeconds = 0, checkSeconds = 0;
    bool showMessage() const { return (outFlags & OutFlagShowMessage) != 0; }
};

// One callback the module made, with the text the trace shows for it.
struct CallRecord {
    std::string service;  // "checkoutParam", "copyScaled", "sine", ...
    std::string line;     // "copyScaled(ref=..., ...) = 0"
    int32_t result = 0;
};

class Host {
public:
    // A module entry point; tests may pass any function, or a lambda.
    using ModuleMain = std::function<int32_t(int32_t command, InvocationIn* in, InvocationOut* out,
                                             ParamSlot** params, PixelBuffer* output, void* extra)>;
    using TraceFn = std::function<void(const std::string& line)>;
    // Called after each finished output row; 0 = go on, anything else is
    // handed to the module, which stops and returns it (HostErrCancelled, say).
    using ProgressFn = std::function<int32_t(int32_t row, int32_t rows)>;
    // Told of each finished output row too, before the progress callback,
    // whoever holds that: for a display of a render that another part of the
    // caller runs (and so holds the progress callback).
    using RowWatchFn = std::function<void(int32_t row, int32_t rows)>;

    // Loads a module file and prepares a host for it; null and a reason in *error.
    static std::unique_ptr<Host> Load(const std::string& modulePath, std::string* error);
    explicit Host(std::unique_ptr<LoadedModule> module);
    explicit Host(ModuleMain module);
    // Tears the module down if it is still set up.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- Hooks --------------------------------------------------------------
    void setTrace(TraceFn trace);
    void setProgress(ProgressFn progress);
    void setRowWatch(RowWatchFn watch);
    // Whether InvocationIn.suites points at a suite access table (default) or is null.
    void setSuiteTablePresent(bool present);

    // --- The effect's life -----------------------------------------------------
    // Each returns the module's result, or HostErrWrongState without calling
    // the module when the life has not reached the step the command needs.
    int32_t GlobalSetup();
    int32_t About(std::string* text);  // text: InvocationOut.message
    // Builds the parameter model from the declarations; when one of them is
    // flagged ParamFlagSupervise it then sends a supervision (so lastReply()
    // is the supervision's). Returns the declaration's result.
    int32_t DeclareParams();
    int32_t Supervise(int32_t command = CmdSuperviseA);
    // Renders one frame into *output, whose size, row stride and pixels the
    // caller chooses (the module writes over what is there).
    int32_t Render(const RenderRequest& request, Image* output);
    int32_t Teardown();
    // Sends any command code as it stands, in whatever state (for tests of
    // the dispatch and of the services); output, if given, is described in
    // the fifth argument of main, else that argument is null. Sending
    // CmdDeclareParams starts a new declaration, as DeclareParams does, but
    // sends no supervision.
    int32_t Send(int32_t command, Image* output = nullptr);

    bool isSetUp() const;
    bool isDeclared() const;
    uint32_t moduleVersion() const;  // InvocationOut.version after set-up

    // --- Parameters --------------------------------------------------------------
    // The declared parameters, in slot order (params()[0] has index 1).
    const std::vector<ParamInfo>& params() const;
    const ParamInfo* param(int32_t index) const;  // null for an undeclared index
    // Index of the parameter with this name (or checkbox label); -1 if none.
    int32_t findParam(const std::string& name) const;
    // Sets a slider, checkbox or popup value after checking it against what was
    // declared; false and a reason naming the valid range in *error otherwise.
    // A change of a parameter flagged ParamFlagSupervise sends a supervision.
    bool setValue(int32_t index, int32_t value, std::string* error);
    // Chooses a layer for a layer parameter (index 0 is the effect's input);
    // null chooses none.
    void setLayer(int32_t index, std::shared_ptr<const Image> image);
    void setLayerSource(int32_t index, LayerSource source);

    // --- What happened --------------------------------------------------------------
    const Reply& lastReply() const;
    // Every host error since the host was made or clearErrors() was called.
    const std::vector<std::string>& errors() const;
    void clearErrors();
    // The callbacks of the last command, in order.
    const std::vector<CallRecord>& lastCalls() const;
    int32_t callCount(const std::string& service) const;  // in the last command
    size_t liveHandles() const;
    size_t liveStringTables() const;

    // --- The records, for tests of the services themselves -------------------------
    EffectRef effectRef() const;
    InvocationIn* invocationIn();
    InvocationOut* invocationOut();
    UtilityTable* utilities();
    SuiteAccessTable* suiteTable();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Splits a popup's item list at each "|".
std::vector<std::string> SplitPopupItems(const std::string& items);

// A 16.16 value as decimal text with the given number of decimals ("8.0").
std::string FixedText(int32_t value, int precision);

}  // namespace lumivex

#endif
