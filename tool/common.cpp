// What the commands share: opening the host, reporting its errors, file names.
#include <cctype>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif
#include <cerrno>

#include "tool/commands.h"

namespace tool {

// Returns null once the reason is printed, so callers only need to stop. Tracing is set after
// loading and doesn't cover the load itself.
std::unique_ptr<lumivex::Host> OpenHost(const CommonOptions& options) {
    std::string path = options.modulePath.empty() ? lumivex::DefaultModulePath() : options.modulePath;
    std::string error;
    std::unique_ptr<lumivex::Host> host = lumivex::Host::Load(path, &error);
    if (!host) {
        fprintf(stderr, "vergiscope: %s\n", error.c_str());
        return nullptr;
    }
    if (options.trace) host->setTrace([](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); });
    return host;
}

// The count is taken before the list is cleared; clearing keeps a later call from printing the
// same errors again.
size_t PrintHostErrors(lumivex::Host& host) {
    size_t n = host.errors().size();
    for (const std::string& e : host.errors()) fprintf(stderr, "host error: %s\n", e.c_str());
    host.clearErrors();
    return n;
}

// Each run of other characters becomes one dash, with none at either end: "Red/Cyan (Half)" gives
// "red-cyan-half". Text without letters or digits gives an empty string.
std::string Slug(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Makes each parent first: "out/demo" tries "out", then "out/demo". Starting at 1 keeps a leading
// slash from yielding an empty name.
bool MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
        std::string part = path.substr(0, i);
#ifdef _WIN32
        int r = _mkdir(part.c_str());
#else
        int r = mkdir(part.c_str(), 0777);
#endif
        if (r != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace tool
