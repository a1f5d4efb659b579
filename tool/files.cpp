#include "tool/files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tool {

namespace {

std::string SystemError() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

#ifdef _WIN32
std::string WindowsError(DWORD code) {
    char text[256] = {0};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    return n > 0 ? std::string(text) : "Windows error " + std::to_string(code);
}
#endif

}  // namespace

std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    int pid = _getpid();
#else
    int pid = static_cast<int>(getpid());
#endif
    std::string folder = FolderOf(path);
    return (folder == "." && path.find_first_of("/\\") == std::string::npos ? std::string() : folder + "/") + "." +
           BaseName(path) + "." + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp";
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    if (IsFolder(path)) {
        *error = "it is a folder";
        return false;
    }
    std::string temporary = TemporaryNameFor(path);
    errno = 0;
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot create a file in " + FolderOf(path) + ": " + SystemError();
        return false;
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::string why = written ? "" : SystemError();
    if (std::fclose(f) != 0 && written) {
        written = false;
        why = SystemError();
    }
    if (!written) {
        std::remove(temporary.c_str());
        *error = "writing failed: " + why;
        return false;
    }
#ifdef _WIN32
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = "cannot replace it: " + WindowsError(GetLastError());
        std::remove(temporary.c_str());
        return false;
    }
#else
    errno = 0;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace it: " + SystemError();
        std::remove(temporary.c_str());
        return false;
    }
#endif
    return true;
}

bool IsFile(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && (s.st_mode & S_IFMT) == S_IFREG;
}

bool IsFolder(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && (s.st_mode & S_IFMT) == S_IFDIR;
}

bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
        std::string part = path.substr(0, i);
        if (part.size() == 2 && part[1] == ':') continue;  // a Windows drive
        if (IsFolder(part)) continue;
        errno = 0;
#ifdef _WIN32
        int r = _mkdir(part.c_str());
#else
        int r = mkdir(part.c_str(), 0777);
#endif
        if (r != 0 && !(errno == EEXIST && IsFolder(part))) {
            *error = (part == path ? std::string() : part + ": ") + SystemError();
            return false;
        }
    }
    return true;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string Stem(const std::string& path) {
    std::string base = BaseName(path);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string LowerExtension(const std::string& path) {
    std::string base = BaseName(path);
    size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext;
    for (char c : base.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace tool
