#include "tool/images/files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <dirent.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "tool/cli/interrupt.h"
#include "tool/images/image_files.h"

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

void (*g_watcher)(const std::string& path) = nullptr;

// A name for a temporary file beside the path: ".NAME.HOST.PID-N-R.tmp", R
// random, so that it cannot be guessed ahead, and the host and process, so
// that a later run can tell one whose writer is gone. It is created only if
// nothing, not even a link, is there already.
std::string TemporaryCandidate(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    static std::random_device random;
    static const std::string host = HostTag();
    char tag[32];
    snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()) ^ attempt);
    std::string folder = FolderOf(path);
    return (folder == "." && path.find_first_of("/\\") == std::string::npos ? std::string() : folder + "/") + "." +
           BaseName(path) + "." + host + "." + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + "-" +
           tag + ".tmp";
}

// Creates the temporary file, exclusively and without following a link, with
// the permission bits given (less the umask) from the start; the descriptor,
// or -1 with errno set.
int CreateTemporary(const std::string& path, unsigned mode, std::string* temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temporary = TemporaryCandidate(path, attempt);
        errno = 0;
#ifdef _WIN32
        (void)mode;
        int fd = -1;
        _sopen_s(&fd, temporary->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR,
                 _S_IREAD | _S_IWRITE);
#else
        int fd = open(temporary->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
#endif
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool IsHostTagCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool ProcessRunning(int64_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    if (pid <= 0 || pid > INT32_MAX) return true;  // not a process id of this host: left alone
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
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
    // A replaced file keeps its permission bits, and the new content is never
    // readable by more than the old: the temporary file has them from the start.
    struct stat old;
    bool replacing = stat(path.c_str(), &old) == 0;
    if (replacing && (old.st_mode & S_IFMT) != S_IFREG) {
        // A device node or FIFO would be replaced by a file, not written to.
        std::string kind = FileKindText(old.st_mode);
        *error = kind == "a folder" ? "it is a folder" : "it is " + kind + ", not a regular file";
        return false;
    }
    std::string temporary;
    int fd = CreateTemporary(path, replacing ? old.st_mode & 0777 : 0666, &temporary);
    if (fd < 0) {
        *error = "cannot create a file in " + FolderOf(path) + ": " + SystemError();
        return false;
    }
    if (g_watcher != nullptr) g_watcher(temporary);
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

std::string NotRegularText(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || (s.st_mode & S_IFMT) == S_IFREG) return "";
    return FileKindText(s.st_mode);
}

int64_t ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int64_t>(getpid());
#endif
}

std::string HostTag() {
    char name[256] = {0};
#ifdef _WIN32
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) name[0] = 0;
#else
    if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
#endif
    std::string tag;
    for (const char* c = name; *c != 0 && tag.size() < 32; ++c) tag += IsHostTagCharacter(*c) ? *c : '-';
    return tag.empty() ? "host" : tag;
}

bool ReadTemporaryName(const std::string& fileName, TemporaryName* out) {
    const std::string end = ".tmp";
    if (fileName.size() < 2 + end.size() || fileName[0] != '.' ||
        fileName.compare(fileName.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string body = fileName.substr(1, fileName.size() - 1 - end.size());  // NAME.HOST.PID-N-R
    const size_t idDot = body.rfind('.');
    if (idDot == std::string::npos || idDot == 0) return false;
    const size_t hostDot = body.rfind('.', idDot - 1);
    if (hostDot == std::string::npos || hostDot == 0 || hostDot + 1 == idDot) return false;
    const std::string host = body.substr(hostDot + 1, idDot - hostDot - 1), id = body.substr(idDot + 1);
    if (!std::all_of(host.begin(), host.end(), IsHostTagCharacter)) return false;
    // PID-N-R: two numbers and eight hexadecimal digits.
    const size_t dash1 = id.find('-'), dash2 = dash1 == std::string::npos ? dash1 : id.find('-', dash1 + 1);
    if (dash2 == std::string::npos || dash1 == 0 || dash1 > 10 || dash2 == dash1 + 1 || id.size() != dash2 + 9)
        return false;
    auto all = [](const std::string& text, int (*kind)(int)) {
        return std::all_of(text.begin(), text.end(), [&](char c) { return kind(static_cast<unsigned char>(c)) != 0; });
    };
    if (!all(id.substr(0, dash1), isdigit) || !all(id.substr(dash1 + 1, dash2 - dash1 - 1), isdigit) ||
        !all(id.substr(dash2 + 1), isxdigit))
        return false;
    out->target = body.substr(0, hostDot);
    out->host = host;
    out->pid = std::stoll(id.substr(0, dash1));
    return true;
}

std::vector<std::string> RemoveDeadTemporaries(const std::string& folder,
                                               const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::string> removed;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return removed;
    static const std::string host = HostTag();
    const int64_t self = ProcessId();
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        TemporaryName t;
        if (ReadTemporaryName(entry->d_name, &t) && t.host == host && t.pid != self && wanted(t.target))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        TemporaryName t;
        ReadTemporaryName(name, &t);
        if (ProcessRunning(t.pid)) continue;
        const std::string path = (folder == "." ? std::string() : folder + "/") + name;
        if (std::remove(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

void WatchTemporaries(void (*created)(const std::string& path)) { g_watcher = created; }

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
