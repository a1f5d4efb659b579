// The records, codes and callback tables that Lumivex and Vergiscope exchange.
//
// Both sides of the boundary include this one header: the module, and our
// host stand-in. The layout is that of a 32-bit little-endian address space;
// every offset below is fixed by the host and checked at compile time.
// Bytes not named here belong to the host: the module never interprets them.
#ifndef VERGISCOPE_PLUGIN_RECORDS_H
#define VERGISCOPE_PLUGIN_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "the host's records are laid out for a 32-bit address space");

// Every call across the boundary uses the platform's default C convention.
#define LVX_CALL __attribute__((cdecl))

// --- Commands (first argument of main) -------------------------------------
constexpr int32_t CmdAbout = 0;
constexpr int32_t CmdGlobalSetup = 1;
constexpr int32_t CmdGlobalTeardown = 3;
constexpr int32_t CmdDeclareParams = 4;
constexpr int32_t CmdRender = 11;
constexpr int32_t CmdSuperviseA = 13;
constexpr int32_t CmdSuperviseB = 14;

// --- Error codes -------------------------------------------------------------
constexpr int32_t ErrNone = 0;
constexpr int32_t ErrOutOfMemory = 4;
constexpr int32_t ErrSuiteUnavailable = 516;

// --- Reply flags (InvocationOut.outFlags) ------------------------------------
constexpr uint32_t OutFlagShowMessage = 0x100;
constexpr uint32_t OutFlagControlsChanged = 0x20000;

// --- Parameter types, behaviour flags and control state ----------------------
constexpr int32_t ParamTypeLayer = 0;
constexpr int32_t ParamTypeSlider = 1;
constexpr int32_t ParamTypeFixedSlider = 2;
constexpr int32_t ParamTypeCheckbox = 4;
constexpr int32_t ParamTypePopup = 7;

constexpr uint32_t ParamFlagHostHint = 0x20;
constexpr uint32_t ParamFlagSupervise = 0x40;

constexpr uint32_t UiFlagDisabled = 0x20;

// Position of a parameter in the host's array of slot pointers.
constexpr int32_t ParamIndexInput = 0;
constexpr int32_t ParamIndexLeftView = 1;
constexpr int32_t ParamIndexRightView = 2;
constexpr int32_t ParamIndexConvergence = 3;
constexpr int32_t ParamIndexSwap = 4;
constexpr int32_t ParamIndexViewMode = 5;
constexpr int32_t ParamIndexBalance = 6;
constexpr int32_t ParamCount = 7;  // the six declared parameters and the input layer

// The values of the "3D View" popup (ViewMode) are in kernels/modes.h.

// The version the module reports at global set-up (also the eVER property).
constexpr uint32_t VergiscopeVersion = 0x80E00;

// --- Small records -----------------------------------------------------------
typedef uint32_t EffectRef;          // opaque; handed back to most callbacks
typedef uint32_t StringTableHandle;  // opaque; 0 means none
typedef void** Handle;               // pointer to the host's pointer to a block

struct ArgbPixel {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
static_assert(sizeof(ArgbPixel) == 4, "ArgbPixel");
static_assert(offsetof(ArgbPixel, alpha) == 0 && offsetof(ArgbPixel, red) == 1 &&
                  offsetof(ArgbPixel, green) == 2 && offsetof(ArgbPixel, blue) == 3,
              "ArgbPixel channel order");

struct HostRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(HostRect) == 8, "HostRect");
static_assert(offsetof(HostRect, top) == 0 && offsetof(HostRect, left) == 2 &&
                  offsetof(HostRect, bottom) == 4 && offsetof(HostRect, right) == 6,
              "HostRect fields");

// An image owned by the host. Only four fields are the module's business;
// the rest is the host's own (our stand-in keeps its bookkeeping there).
constexpr size_t PixelBufferSize = 72;
struct PixelBuffer {
    uint8_t hostBytes0[12];
    uint8_t* data;     // pixel (0, 0); null in a layer slot with no layer chosen
    int32_t rowBytes;  // stride from one row to the next
    int32_t width;
    int32_t height;
    uint8_t hostBytes1[PixelBufferSize - 28];
};
static_assert(sizeof(PixelBuffer) == PixelBufferSize, "PixelBuffer");
static_assert(offsetof(PixelBuffer, data) == 12, "PixelBuffer.data");
static_assert(offsetof(PixelBuffer, rowBytes) == 16, "PixelBuffer.rowBytes");
static_assert(offsetof(PixelBuffer, width) == 20, "PixelBuffer.width");
static_assert(offsetof(PixelBuffer, height) == 24, "PixelBuffer.height");

// --- Parameter slot (148 bytes) ----------------------------------------------
struct LayerValue {  // ParamTypeLayer
    PixelBuffer image;
    int32_t layerTail;  // 0 at declaration
    uint8_t hostBytes[16];
};
struct SliderValue {  // ParamTypeSlider (i32) and ParamTypeFixedSlider (16.16)
    int32_t value;
    char text0[32];
    char text1[32];
    int32_t validMin;
    int32_t validMax;
    int32_t sliderMin;
    int32_t sliderMax;
    int32_t defaultValue;
    int16_t precision;
    int16_t displayFlags;
};
struct CheckboxValue {  // ParamTypeCheckbox
    int32_t value;  // only the lowest byte counts
    uint8_t defaultValue;
    uint8_t zero[3];
    const char* label;
    uint8_t hostBytes[80];
};
struct PopupValue {  // ParamTypePopup
    int32_t value;  // chosen item, from 1
    int16_t itemCount;
    int16_t defaultItem;
    const char* items;  // "A|B|C", no bar after the last
    uint8_t hostBytes[80];
};
union ParamValue {
    LayerValue layer;
    SliderValue slider;
    CheckboxValue checkbox;
    PopupValue popup;
    uint8_t bytes[92];
};
static_assert(sizeof(ParamValue) == 92, "ParamSlot.value area");

constexpr size_t ParamSlotSize = 148;
struct ParamSlot {
    int32_t id;
    uint32_t uiFlags;
    uint8_t zero8[4];
    int32_t type;
    char name[32];
    uint32_t flags;
    uint8_t zero52[4];
    ParamValue value;
};
static_assert(sizeof(ParamSlot) == ParamSlotSize, "ParamSlot");
static_assert(offsetof(ParamSlot, id) == 0, "ParamSlot.id");
static_assert(offsetof(ParamSlot, uiFlags) == 4, "ParamSlot.uiFlags");
static_assert(offsetof(ParamSlot, type) == 12, "ParamSlot.type");
static_assert(offsetof(ParamSlot, name) == 16, "ParamSlot.name");
static_assert(offsetof(ParamSlot, flags) == 48, "ParamSlot.flags");
static_assert(offsetof(ParamSlot, value) == 56, "ParamSlot.value");
static_assert(offsetof(ParamSlot, value.layer.image) == 56, "layer image");
static_assert(offsetof(ParamSlot, value.layer.image.data) == 68, "layer image data");
static_assert(offsetof(ParamSlot, value.layer.layerTail) == 128, "layer tail");
static_assert(offsetof(ParamSlot, value.slider.value) == 56, "slider value");
static_assert(offsetof(ParamSlot, value.slider.text0) == 60, "slider text 0");
static_assert(offsetof(ParamSlot, value.slider.text1) == 92, "slider text 1");
static_assert(offsetof(ParamSlot, value.slider.validMin) == 124, "slider valid min");
static_assert(offsetof(ParamSlot, value.slider.validMax) == 128, "slider valid max");
static_assert(offsetof(ParamSlot, value.slider.sliderMin) == 132, "slider min");
static_assert(offsetof(ParamSlot, value.slider.sliderMax) == 136, "slider max");
static_assert(offsetof(ParamSlot, value.slider.defaultValue) == 140, "slider default");
static_assert(offsetof(ParamSlot, value.slider.precision) == 144, "slider precision");
static_assert(offsetof(ParamSlot, value.slider.displayFlags) == 146, "slider display flags");
static_assert(offsetof(ParamSlot, value.checkbox.value) == 56, "checkbox value");
static_assert(offsetof(ParamSlot, value.checkbox.defaultValue) == 60, "checkbox default");
static_assert(offsetof(ParamSlot, value.checkbox.label) == 64, "checkbox label");
static_assert(offsetof(ParamSlot, value.popup.value) == 56, "popup value");
static_assert(offsetof(ParamSlot, value.popup.itemCount) == 60, "popup item count");
static_assert(offsetof(ParamSlot, value.popup.defaultItem) == 62, "popup default");
static_assert(offsetof(ParamSlot, value.popup.items) == 64, "popup items");

// --- The host's services ------------------------------------------------------
// Every callback the host hands the module, listed once. A row names the
// record that holds the callback, its slot in that record, the slot's byte
// offset (checked at compile time below), the service's name as the host's
// trace and the tests call it, its function type, and whether its first
// argument is the effectRef (1) or not (0). The host's stand-in, the scripted
// host of the tests and any test double fill the records from this list.
//
//   X(Record, slot, offset, name, FunctionType, takesEffectRef)
#define LVX_HOST_SERVICES(X)                                                          \
    X(InvocationIn, checkoutParam, 0, checkoutParam, CheckoutParamFn, 1)              \
    X(InvocationIn, checkinParam, 4, checkinParam, CheckinParamFn, 1)                 \
    X(InvocationIn, addParam, 8, addParam, AddParamFn, 1)                             \
    X(InvocationIn, rowProgress, 16, rowProgress, RowProgressFn, 1)                   \
    X(InvocationIn, createStringTable, 36, createStringTable, CreateStringTableFn, 0) \
    X(InvocationIn, getString, 40, getString, GetStringFn, 0)                         \
    X(InvocationIn, disposeStringTable, 44, disposeStringTable, DisposeStringTableFn, 0) \
    X(UtilityTable, copyScaled, 32, copyScaled, CopyScaledFn, 1)                      \
    X(UtilityTable, fillBuffer, 36, fillBuffer, FillBufferFn, 1)                      \
    X(UtilityTable, newBuffer, 56, newBuffer, NewBufferFn, 1)                         \
    X(UtilityTable, disposeBuffer, 64, disposeBuffer, DisposeBufferFn, 1)             \
    X(UtilityTable, newHandle, 84, newHandle, NewHandleFn, 0)                         \
    X(UtilityTable, disposeHandle, 96, disposeHandle, DisposeHandleFn, 0)             \
    X(UtilityTable, cosine, 120, cosine, MathFn, 0)                                   \
    X(UtilityTable, absolute, 128, absolute, MathFn, 0)                               \
    X(UtilityTable, sine, 156, sine, MathFn, 0)                                       \
    X(UtilityTable, squareRoot, 160, squareRoot, MathFn, 0)                           \
    X(UtilityTable, formatText, 168, formatText, FormatTextFn, 0)                     \
    X(UtilityTable, copyText, 172, copyText, CopyTextFn, 0)                           \
    X(SuiteAccessTable, acquire, 0, acquireSuite, AcquireSuiteFn, 0)                  \
    X(SuiteAccessTable, release, 4, releaseSuite, ReleaseSuiteFn, 0)                  \
    X(ParamUtilsSuite, updateParamUi, 0, updateParamUi, UpdateParamUiFn, 1)

// --- Callback tables -----------------------------------------------------------
struct UtilityTable;
struct SuiteAccessTable;

typedef int32_t(LVX_CALL* CheckoutParamFn)(EffectRef ref, int32_t index, int32_t time,
                                           int32_t timeStep, int32_t timeScale, ParamSlot* out);
typedef int32_t(LVX_CALL* CheckinParamFn)(EffectRef ref, ParamSlot* slot);
typedef int32_t(LVX_CALL* AddParamFn)(EffectRef ref, int32_t index, ParamSlot* slot);
typedef int32_t(LVX_CALL* RowProgressFn)(EffectRef ref, int32_t row, int32_t rows);
typedef int32_t(LVX_CALL* CreateStringTableFn)(const char* const* strings, int32_t arg4160,
                                               const char* effectName, int32_t arg1,
                                               StringTableHandle* out);
typedef const char*(LVX_CALL* GetStringFn)(StringTableHandle table, int32_t index);
typedef int32_t(LVX_CALL* DisposeStringTableFn)(StringTableHandle table);

typedef int32_t(LVX_CALL* CopyScaledFn)(EffectRef ref, PixelBuffer* source, PixelBuffer* dest,
                                        const HostRect* sourceRect, const HostRect* destRect);
typedef int32_t(LVX_CALL* FillBufferFn)(EffectRef ref, const ArgbPixel* colour,
                                        const HostRect* rect, PixelBuffer* image);
typedef int32_t(LVX_CALL* NewBufferFn)(EffectRef ref, int32_t width, int32_t height,
                                       uint32_t flags, PixelBuffer* out);
typedef int32_t(LVX_CALL* DisposeBufferFn)(EffectRef ref, PixelBuffer* buffer);
typedef Handle(LVX_CALL* NewHandleFn)(uint32_t size);
typedef void(LVX_CALL* DisposeHandleFn)(Handle handle);
typedef double(LVX_CALL* MathFn)(double value);
typedef int32_t(LVX_CALL* FormatTextFn)(char* buffer, const char* format, ...);
typedef char*(LVX_CALL* CopyTextFn)(char* buffer, const char* text);

typedef int32_t(LVX_CALL* AcquireSuiteFn)(const char* name, int32_t version, const void** suiteOut);
typedef int32_t(LVX_CALL* ReleaseSuiteFn)(const char* name, int32_t version);
typedef int32_t(LVX_CALL* UpdateParamUiFn)(EffectRef ref, int32_t index, const ParamSlot* slot);

// The host's utility callbacks, a table of 32-bit function pointers. Slots the
// module never calls are the host's; we keep them as opaque words.
struct UtilityTable {
    void* hostSlots0[8];
    CopyScaledFn copyScaled;  // 32
    FillBufferFn fillBuffer;  // 36
    void* hostSlots40[4];
    NewBufferFn newBuffer;  // 56
    void* hostSlot60;
    DisposeBufferFn disposeBuffer;  // 64
    void* hostSlots68[4];
    NewHandleFn newHandle;  // 84
    void* hostSlots88[2];
    DisposeHandleFn disposeHandle;  // 96
    void* hostSlots100[5];
    MathFn cosine;  // 120
    void* hostSlot124;
    MathFn absolute;  // 128
    void* hostSlots132[6];
    MathFn sine;        // 156
    MathFn squareRoot;  // 160
    void* hostSlot164;
    FormatTextFn formatText;  // 168
    CopyTextFn copyText;      // 172
};
static_assert(sizeof(UtilityTable) == 176, "UtilityTable");

struct SuiteAccessTable {
    AcquireSuiteFn acquire;  // 0
    ReleaseSuiteFn release;  // 4
};

constexpr const char* ParamUtilsSuiteName = "PF Param Utils Suite";
constexpr int32_t ParamUtilsSuiteVersion = 1;
struct ParamUtilsSuite {
    UpdateParamUiFn updateParamUi;  // 0
};

// --- The input record ------------------------------------------------------------
// The host packs a pointer at offset 258, which is not 4-aligned; it is held
// here as four bytes and read or written only through the two functions below.
constexpr size_t InvocationInSize = 264;
struct InvocationIn {
    CheckoutParamFn checkoutParam;  // 0
    CheckinParamFn checkinParam;    // 4
    AddParamFn addParam;            // 8
    void* hostWord12;
    RowProgressFn rowProgress;  // 16
    void* hostWords20[4];
    CreateStringTableFn createStringTable;    // 36
    GetStringFn getString;                    // 40
    DisposeStringTableFn disposeStringTable;  // 44
    void* hostWords48[10];
    UtilityTable* utils;  // 88
    EffectRef effectRef;  // 92
    uint8_t hostBytes96[36];
    int32_t currentTime;  // 132
    int32_t timeStep;     // 136
    uint8_t hostBytes140[8];
    int32_t timeScale;  // 148
    uint8_t hostBytes152[32];
    int32_t scaleXNum;   // 184
    uint32_t scaleXDen;  // 188
    uint8_t hostBytes192[20];
    Handle globalData;  // 212
    uint8_t hostBytes216[42];
    uint8_t suitesBytes[4];  // 258: pointer to SuiteAccessTable, unaligned
    uint8_t hostBytes262[2];
};
static_assert(sizeof(InvocationIn) == InvocationInSize, "InvocationIn");
static_assert(offsetof(InvocationIn, utils) == 88, "utils");
static_assert(offsetof(InvocationIn, effectRef) == 92, "effectRef");
static_assert(offsetof(InvocationIn, currentTime) == 132, "currentTime");
static_assert(offsetof(InvocationIn, timeStep) == 136, "timeStep");
static_assert(offsetof(InvocationIn, timeScale) == 148, "timeScale");
static_assert(offsetof(InvocationIn, scaleXNum) == 184, "scaleXNum");
static_assert(offsetof(InvocationIn, scaleXDen) == 188, "scaleXDen");
static_assert(offsetof(InvocationIn, globalData) == 212, "globalData");
static_assert(offsetof(InvocationIn, suitesBytes) == 258, "suites");

inline SuiteAccessTable* InvocationSuites(const InvocationIn* in) {
    SuiteAccessTable* suites;
    memcpy(&suites, in->suitesBytes, sizeof suites);
    return suites;
}
inline void SetInvocationSuites(InvocationIn* in, SuiteAccessTable* suites) {
    memcpy(in->suitesBytes, &suites, sizeof suites);
}

// --- The output record -------------------------------------------------------------
// The host's capacity for InvocationOut.message; it holds the whole about text.
constexpr size_t MessageCapacity = 256;
struct InvocationOut {
    uint32_t version;  // 0
    uint8_t hostBytes4[32];
    Handle globalData;   // 36
    int32_t paramCount;  // 40
    uint8_t hostBytes44[24];
    uint32_t outFlags;               // 68
    char message[MessageCapacity];  // 72
};
static_assert(offsetof(InvocationOut, version) == 0, "version");
static_assert(offsetof(InvocationOut, globalData) == 36, "out globalData");
static_assert(offsetof(InvocationOut, paramCount) == 40, "paramCount");
static_assert(offsetof(InvocationOut, outFlags) == 68, "outFlags");
static_assert(offsetof(InvocationOut, message) == 72, "message");
static_assert(sizeof(InvocationOut) == 72 + MessageCapacity, "InvocationOut");

// Every service slot sits where the host puts it.
#define LVX_ASSERT_SERVICE_SLOT(Record, slot, offset, name, FunctionType, takesEffectRef) \
    static_assert(offsetof(Record, slot) == (offset), #Record "." #slot);
LVX_HOST_SERVICES(LVX_ASSERT_SERVICE_SLOT)
#undef LVX_ASSERT_SERVICE_SLOT

// The block held through the GlobalData handle.
struct GlobalData {
    StringTableHandle stringTable;
};
static_assert(sizeof(GlobalData) == 4, "GlobalData");

// The module's one export.
typedef int32_t(LVX_CALL* EffectMainFn)(int32_t command, InvocationIn* in, InvocationOut* out,
                                        ParamSlot** params, PixelBuffer* output, void* extra);

#endif
