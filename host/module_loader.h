// Loading a Vergiscope module file and finding its entry point, as the host does:
// dlopen on Linux, LoadLibrary on Windows.
#ifndef VERGISCOPE_HOST_MODULE_LOADER_H
#define VERGISCOPE_HOST_MODULE_LOADER_H

#include <memory>
#include <string>

#include "plugin/records.h"

namespace lumivex {

class LoadedModule {
public:
    // Loads the module file and resolves its entry point (by default "main").
    // On failure returns null and says why in *error.
    static std::unique_ptr<LoadedModule> Open(const std::string& path, std::string* error,
                                              const std::string& entryName = "main");
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    EffectMainFn entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    LoadedModule(void* library, EffectMainFn entry, std::string path);
    void* library_;
    EffectMainFn entry_;
    std::string path_;
};

// The folder holding the running program.
std::string ExecutableDirectory();

// The module's file name on this platform: Vergiscope.so or Vergiscope.lvx.
const char* ModuleFileName();

// The module built beside the running program.
std::string DefaultModulePath();

}  // namespace lumivex

#endif
