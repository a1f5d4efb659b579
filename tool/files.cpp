#include "tool/files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tool/interrupt.h"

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

namespace {

// A name for a temporary file beside the path: ".NAME.PID-N-R.tmp", R random,
// so that it cannot be guessed ahead; it is created only if nothing, not even
// a link, is there already.
std::string TemporaryCandidate(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    static std::random_device random;
#ifdef _WIN32
    int pid = _getpid();
#else
    int pid = static_cast<int>(getpid());
#endif
    char tag[32];
    snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()) ^ attempt);
    std::string folder = FolderOf(path);
    return (folder == "." && path.find_first_of("/\\") == std::string::npos ? std::string() : folder + "/") + "." +
           BaseName(path) + "." + std::to_string(pid) + "-" + std::to_string(counter++) + "-" + tag + ".tmp";
}

// Creates the temporary file, exclusively and without following a link; the
// descriptor, or -1 with errno set.
int CreateTemporary(const std::string& path, std::string* temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temporary = TemporaryCandidate(path, attempt);
        errno = 0;
#ifdef _WIN32
        int fd = -1;
        _sopen_s(&fd, temporary->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR,
                 _S_IREAD | _S_IWRITE);
#else
        int fd = open(temporary->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, std::string* why, OnStop onStop) {
    // In pieces, so that a signal is seen while a large file is written.
    constexpr size_t Piece = size_t(1) << 20;
    size_t done = 0;
    while (done < bytes.size()) {
        if (onStop == OnStop::KeepOldFile && InterruptRequested()) {
            *why = "stopped";
            return false;
        }
        size_t n = std::min(Piece, bytes.size() - done);
        errno = 0;
#ifdef _WIN32
        int w = _write(fd, bytes.data() + done, static_cast<unsigned>(n));
#else
        ssize_t w = write(fd, bytes.data() + done, n);
#endif
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *why = SystemError();
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                         OnStop onStop) {
    if (IsFolder(path)) {
        *error = "it is a folder";
        return false;
    }
    // A replaced file keeps its permission bits.
#ifndef _WIN32
    struct stat old;
    bool replacing = stat(path.c_str(), &old) == 0;
#endif
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0) {
        *error = "cannot create a file in " + FolderOf(path) + ": " + SystemError();
        return false;
    }
    SetPendingTemporary(temporary.c_str());
    std::string why;
    bool written = WriteAll(fd, bytes, &why, onStop);
#ifndef _WIN32
    if (written && replacing && fchmod(fd, old.st_mode & 0777) != 0) {
        written = false;
        why = "cannot give it the permissions of the file it replaces: " + SystemError();
    }
#endif
    errno = 0;
#ifdef _WIN32
    if (_close(fd) != 0 && written) {
#else
    if (close(fd) != 0 && written) {
#endif
        written = false;
        why = SystemError();
    }
    // A signal during the write keeps the old file.
    if (written && onStop == OnStop::KeepOldFile && InterruptRequested()) {
        written = false;
        why = "stopped";
    }
    auto discard = [&](const std::string& text) {
        std::remove(temporary.c_str());
        SetPendingTemporary(nullptr);
        *error = text;
        return false;
    };
    if (!written) return discard(why == "stopped" ? "stopped before it was complete; the old file is kept"
                                                  : "writing failed: " + why);
#ifdef _WIN32
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return discard("cannot replace it: " + WindowsError(GetLastError()));
#else
    errno = 0;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return discard("cannot replace it: " + SystemError());
#endif
    SetPendingTemporary(nullptr);
    return true;
}

std::string FileIdentity(const std::string& path) {
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
#else
    struct stat s;
    if (stat(path.c_str(), &s) != 0) return "";
    return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
#endif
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
