// A module that declares other controls, for the tool's tests: it is the real
// Vergiscope module (loaded from beside this file), except that its "3D View"
// popup has an item renamed, a separator moved and one fewer item, another
// default mode, and narrower ranges and other defaults for "Convergence
// Offset" and "Balance". It translates its own item numbers into the real
// module's before every command, so each of its items renders as the real
// item of that name does.
#include <string>

#include "plugin/records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" int32_t LVX_CALL OtherPopupMain(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                                           PixelBuffer* output, void* extra);

namespace {

// Its items, and for each the real module's item it stands for.
const char* const Items =
    "Stereo Pair|Interlace Upper L Lower R|Red Green Anaglyph|(-|Red Blue LR|Balanced Red Green LR|"
    "Balanced Red Blue LR|(-|Balanced Colored Red Blue";
const int32_t RealItem[] = {1, 2, 4, 3, 5, 7, 8, 9, 10};
constexpr int16_t ItemCount = sizeof RealItem / sizeof RealItem[0];
constexpr int16_t DefaultItem = 2;

EffectMainFn g_real = nullptr;
AddParamFn g_hostAddParam = nullptr;

EffectMainFn LoadReal() {
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OtherPopupMain), &self);
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string dir(path);
    dir = dir.substr(0, dir.find_last_of("\\/"));
    HMODULE real = LoadLibraryA((dir + "\\Vergiscope.lvx").c_str());
    if (real == nullptr) return nullptr;
    FARPROC entry = GetProcAddress(real, "main");
    EffectMainFn fn = nullptr;
    static_assert(sizeof fn == sizeof entry, "function pointers");
    __builtin_memcpy(&fn, &entry, sizeof fn);
    return fn;
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OtherPopupMain), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    std::string dir(info.dli_fname);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    void* real = dlopen((dir + "/Vergiscope.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (real == nullptr) return nullptr;
    void* entry = dlsym(real, "main");
    EffectMainFn fn = nullptr;
    __builtin_memcpy(&fn, &entry, sizeof fn);
    return fn;
#endif
}

// The real module's declaration, with this module's popup and ranges.
int32_t LVX_CALL AddOtherParam(EffectRef ref, int32_t index, ParamSlot* slot) {
    if (slot->id == ParamIndexViewMode) {
        slot->value.popup.items = Items;
        slot->value.popup.itemCount = ItemCount;
        slot->value.popup.defaultItem = DefaultItem;
        slot->value.popup.value = DefaultItem;
    } else if (slot->id == ParamIndexConvergence) {
        slot->value.slider.validMin = -64;
        slot->value.slider.validMax = 64;
        slot->value.slider.defaultValue = 2;
        slot->value.slider.value = 2;
    } else if (slot->id == ParamIndexBalance) {
        slot->value.slider.validMax = 0x190000;       // 25.0
        slot->value.slider.defaultValue = 0x50000;    // 5.0
        slot->value.slider.value = 0x50000;
    }
    return g_hostAddParam(ref, index, slot);
}

}  // namespace

extern "C" int32_t LVX_CALL OtherPopupMain(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                                           PixelBuffer* output, void* extra) {
    if (g_real == nullptr) g_real = LoadReal();
    if (g_real == nullptr) return ErrOutOfMemory;
    if (command == CmdDeclareParams) {
        g_hostAddParam = in->addParam;
        in->addParam = AddOtherParam;
        int32_t result = g_real(command, in, out, params, output, extra);
        in->addParam = g_hostAddParam;
        return result;
    }
    if ((command == CmdRender || command == CmdSuperviseA || command == CmdSuperviseB) && params != nullptr) {
        // The real module reads the popup from a copy that holds its own item number.
        ParamSlot* mine[ParamIndexBalance + 1];
        for (int32_t i = 0; i <= ParamIndexBalance; ++i) mine[i] = params[i];
        ParamSlot mode = *params[ParamIndexViewMode];
        int32_t item = mode.value.popup.value;
        if (item >= 1 && item <= ItemCount) mode.value.popup.value = RealItem[item - 1];
        mine[ParamIndexViewMode] = &mode;
        return g_real(command, in, out, mine, output, extra);
    }
    return g_real(command, in, out, params, output, extra);
}
