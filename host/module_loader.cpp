/*
 * Loads a shared library at run time, looks up one function in it by name and ties the library's
 * lifetime to an object. Open returns an owning LoadedModule, or null with the reason in *error.
 * The destructor releases the library, so a pointer obtained from entry() must not be called after
 * that. DefaultModulePath joins the running program's folder and the platform's module name into a
 * path that can be passed to Open.
 */
#include "host/module_loader.h"

#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace lumivex {

LoadedModule::LoadedModule(void* library, EffectMainFn entryPoint, std::string path)
    : library_(library), entry_(entryPoint), path_(std::move(path)) {}

#ifdef _WIN32

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string* error,
                                                 const std::string& entryName) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        *error = "cannot load module " + path + ": Windows error " + std::to_string(GetLastError());
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(library, entryName.c_str());
    if (symbol == nullptr) {
        // No LoadedModule owns the handle yet, so it has to be released by hand here.
        FreeLibrary(library);
        *error = "module " + path + " has no export named " + entryName;
        return nullptr;
    }
    EffectMainFn entry;
    static_assert(sizeof entry == sizeof symbol, "entry point sizes differ");
    memcpy(&entry, &symbol, sizeof entry);
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<LoadedModule>(new LoadedModule(library, entry, path));
}

LoadedModule::~LoadedModule() { FreeLibrary(static_cast<HMODULE>(library_)); }

std::string ExecutableDirectory() {
    std::vector<char> buffer(32768);
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::string path(buffer.data(), length);
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

const char* ModuleFileName() { return "Vergiscope.lvx"; }

#else

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string* error,
                                                 const std::string& entryName) {
    // A path without a slash would make dlopen search the library path.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
    // call into the module. RTLD_LOCAL keeps the module's symbols from resolving those of
    // libraries loaded later.
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        *error = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(library, entryName.c_str());
    if (symbol == nullptr) {
        dlclose(library);
        *error = "module " + path + " has no export named " + entryName;
        return nullptr;
    }
    EffectMainFn entry;
    static_assert(sizeof entry == sizeof symbol, "function and data pointers differ in size");
    // Copies the pointer's bits, since dlsym returns a data pointer and the entry point is a
    // function pointer.
    memcpy(&entry, &symbol, sizeof entry);
    return std::unique_ptr<LoadedModule>(new LoadedModule(library, entry, path));
}

LoadedModule::~LoadedModule() { dlclose(library_); }

std::string ExecutableDirectory() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(length));
    size_t cut = path.find_last_of('/');
    // "/opt/x/host" is cut at 6 and gives "/opt/x". A program in the root folder gives an empty
    // string, which still joins correctly to "/" and the module name.
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

const char* ModuleFileName() { return "Vergiscope.so"; }

#endif

std::string DefaultModulePath() {
#ifdef _WIN32
    return ExecutableDirectory() + "\\" + ModuleFileName();
#else
    return ExecutableDirectory() + "/" + ModuleFileName();
#endif
}

}  // namespace lumivex
