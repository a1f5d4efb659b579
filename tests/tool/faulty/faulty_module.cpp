// A module with one fault, for the tool's tests: it is the real Vergiscope
// module (loaded from beside this file), except that after each render it
// makes a buffer through the host and never gives it back, which the host
// reports after the command.
#include <string>

#include "plugin/records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" int32_t LVX_CALL FaultyMain(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                                       PixelBuffer* output, void* extra);

namespace {

EffectMainFn g_real = nullptr;

EffectMainFn LoadReal() {
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&FaultyMain), &self);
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
    if (dladdr(reinterpret_cast<void*>(&FaultyMain), &info) == 0 || info.dli_fname == nullptr) return nullptr;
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

}  // namespace

extern "C" int32_t LVX_CALL FaultyMain(int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                                       PixelBuffer* output, void* extra) {
    if (g_real == nullptr) g_real = LoadReal();
    if (g_real == nullptr) return ErrOutOfMemory;
    int32_t result = g_real(command, in, out, params, output, extra);
    if (command == CmdRender && result == ErrNone) {
        PixelBuffer forgotten;
        in->utils->newBuffer(in->effectRef, 2, 2, 0, &forgotten);
    }
    return result;
}
