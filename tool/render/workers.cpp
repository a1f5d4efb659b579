#include "tool/render/workers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/cli/command_line.h"
#include "tool/images/files.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/progress.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tool {

namespace {

// Every protocol line starts with this, so that anything else a worker
// prints (a sanitizer's report, a crash) is told apart.
const char* const Mark = "\x1evergiscope-worker ";
bool g_worker = false;

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// A parent that is gone (killed) reads no more: the worker stops as if it
// got SIGHUP, which it also sees when its input ends. Its frame being
// written is still written whole, and its temporary file renamed.
void Tell(const std::string& what) {
    if (fprintf(stdout, "%s%s\n", Mark, OneLine(what).c_str()) < 0 || fflush(stdout) != 0) RequestInterrupt(1);
}

std::string ProgramPath() {
#ifdef _WIN32
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n)) : std::string();
#endif
}


// One worker process: its standard input and its merged output are pipes.
class Child {
public:
    ~Child() {
        closeInput();
#ifdef _WIN32
        if (out_) CloseHandle(out_);
        if (process_) CloseHandle(process_);
#else
        if (out_ >= 0) close(out_);
#endif
    }

    static std::unique_ptr<Child> Start(const std::vector<std::string>& argv, std::string* error) {
        std::unique_ptr<Child> c(new Child);
#ifdef _WIN32
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE inRead = nullptr, outWrite = nullptr;
        if (!CreatePipe(&inRead, &c->in_, &inherit, 0) || !CreatePipe(&c->out_, &outWrite, &inherit, 0)) {
            *error = "cannot make a pipe: Windows error " + std::to_string(GetLastError());
            return nullptr;
        }
        SetHandleInformation(c->in_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(c->out_, HANDLE_FLAG_INHERIT, 0);
        std::string line;
        for (const std::string& a : argv) line += (line.empty() ? "" : " ") + QuoteArgument(a);
        std::vector<char> commandLine(line.begin(), line.end());
        commandLine.push_back(0);
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = outWrite;
        PROCESS_INFORMATION process;
        BOOL started = CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
        DWORD code = GetLastError();
        CloseHandle(inRead);
        CloseHandle(outWrite);
        if (!started) {
            *error = "cannot start " + argv[0] + ": Windows error " + std::to_string(code);
            return nullptr;
        }
        CloseHandle(process.hThread);
        c->process_ = process.hProcess;
#else
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            *error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        // The parent ignores SIGPIPE (a worker may end before it is told to
        // stop); the worker gets the default back.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> words;
        std::vector<std::string> copy = argv;
        for (std::string& w : copy) words.push_back(&w[0]);
        words.push_back(nullptr);
        pid_t pid = -1;
        int r = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, words.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(in[0]);
        close(out[1]);
        c->in_ = in[1];
        c->out_ = out[0];
        if (r != 0) {
            *error = "cannot start " + argv[0] + ": " + std::strerror(r);
            return nullptr;
        }
        c->pid_ = pid;
#endif
        return c;
    }

    // Tells the worker to stop, as the signal would.
    void stop(int signal) {
        unsigned char byte = static_cast<unsigned char>(signal);
#ifdef _WIN32
        DWORD n = 0;
        if (in_) WriteFile(in_, &byte, 1, &n, nullptr);
#else
        if (in_ >= 0 && write(in_, &byte, 1) != 1) {
            // It has ended already; its end is read from its output.
        }
#endif
        closeInput();
    }

    // Appends what the worker wrote since the last call; false once its output has ended.
    bool read(std::string* text) {
#ifdef _WIN32
        DWORD available = 0;
        if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr)) return false;
        while (available > 0) {
            char buffer[4096];
            DWORD n = 0;
            if (!ReadFile(out_, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) return false;
            text->append(buffer, n);
            available -= n;
        }
        return true;
#else
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        text->append(buffer, static_cast<size_t>(n));
        return true;
#endif
    }

    // Waits for the worker to end; its exit code (128 + N for a signal N).
    int wait() {
#ifdef _WIN32
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
#else
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
#endif
    }

#ifndef _WIN32
    int outputFd() const { return out_; }
#endif

private:
    Child() = default;
    void closeInput() {
#ifdef _WIN32
        if (in_) CloseHandle(in_);
        in_ = nullptr;
#else
        if (in_ >= 0) close(in_);
        in_ = -1;
#endif
    }
#ifdef _WIN32
    HANDLE in_ = nullptr, out_ = nullptr, process_ = nullptr;
#else
    int in_ = -1, out_ = -1;
    pid_t pid_ = -1;
#endif
};

// What the parent knows of one worker.
struct Worker {
    std::unique_ptr<Child> child;
    int64_t first = 0, last = 0;
    std::string pending;   // output not yet ended by a newline
    std::string freeText;  // what it printed besides the protocol, shown if it ends without a verdict
    bool open = true;
    bool failed = false;  // it sent a failure
    Failure failure;
    std::string temporary;  // the temporary file it created last, which it may not have renamed or removed
};

// The lines a worker gets: the command line without the options the parent
// decides, and its own part of the range.
std::vector<std::string> WorkerArguments(const WorkerRun& run, int64_t first, int64_t last) {
    std::vector<std::string> argv{ProgramPath()};
    if (!run.common.modulePath.empty()) {
        argv.push_back("--module");
        argv.push_back(run.common.modulePath);
    }
    argv.push_back(run.command);
    for (const auto& option : run.args->values()) {
        const std::string& name = option.first;
        if (name == "--frames" || name == "--jobs" || name == "--worker") continue;
        auto def = std::find_if(run.options.begin(), run.options.end(),
                                [&](const OptionDef& d) { return name == d.name; });
        if (def == run.options.end()) continue;  // a common option, handled above
        argv.push_back(name);
        if (def->value != nullptr) argv.push_back(option.second);
    }
    argv.push_back("--frames");
    argv.push_back(std::to_string(first) + "-" + std::to_string(last));
    for (const char* w : {"--jobs", "1", "--worker"}) argv.push_back(w);
    return argv;
}

// Waits until some worker has output, or a short while has passed.
void WaitForOutput(const std::vector<Worker>& workers) {
#ifdef _WIN32
    (void)workers;
    Sleep(5);
#else
    std::vector<pollfd> fds;
    for (const Worker& w : workers)
        if (w.open) fds.push_back({w.child->outputFd(), POLLIN, 0});
    if (!fds.empty()) poll(fds.data(), fds.size(), 50);
#endif
}

}  // namespace

int ProcessorCount() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
#endif
}

int64_t ReadJobs(const std::string& command, const ParsedArgs& args, bool trace, int64_t frames) {
    int64_t jobs = trace ? 1 : ProcessorCount();
    if (args.has("--jobs")) {
        if (!ParseInt64Text(args.value("--jobs"), &jobs) || jobs < 1 || jobs > 1024)
            UsageFail(command, args.show("--jobs"), "give the number of processes, 1 to 1024");
        if (trace && jobs > 1)
            UsageFail(command, args.show("--jobs"),
                      "--trace shows the exchanges of one host in order: give --jobs 1 or leave --jobs out");
    }
    return std::min(jobs, std::max<int64_t>(frames, 1));
}

void BecomeWorker() {
    g_worker = true;
#ifndef _WIN32
    // Telling a parent that is gone must not end the worker between creating
    // a temporary file and renaming it: it gets EPIPE instead of SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
#endif
    WatchParentForStop();
    // Should it be killed while it writes, its parent removes the file.
    WatchTemporaries(TellTemporary);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool IsWorker() { return g_worker; }

void TellTemporary(const std::string& path) {
    if (g_worker) Tell("temporary " + path);
}

void ReportFrame(WorkerEvent event, int64_t frame, const std::string& line) {
    if (g_worker) {
        Tell(std::string(event == WorkerWrote ? "wrote " : "skipped ") + std::to_string(frame) + " " + line);
        return;
    }
    if (line.empty()) return;
    printf("%s\n", line.c_str());
    fflush(stdout);
}

void SendFailure(const Failure& failure) {
    Tell("fail " + std::to_string(failure.exitCode) + " " + failure.text);
    for (const std::string& note : failure.notes) Tell("note " + note);
}

int RunInWorkers(const WorkerRun& run) {
#ifndef _WIN32
    signal(SIGPIPE, SIG_IGN);
#endif
    InstallInterruptHandler();
    const int64_t total = run.last - run.first + 1;
    std::vector<Worker> workers(static_cast<size_t>(run.jobs));
    for (int64_t i = 0; i < run.jobs; ++i) {
        Worker& w = workers[static_cast<size_t>(i)];
        w.first = run.first + total * i / run.jobs;
        w.last = run.first + total * (i + 1) / run.jobs - 1;
    }
    std::set<int64_t> written;
    ProgressBar bar(!run.quiet);
    bar.frames(0, total);
    const Failure* firstFailure = nullptr;
    bool stopping = false;
    auto stopAll = [&](int signal) {
        if (stopping) return;
        stopping = true;
        for (Worker& w : workers)
            if (w.child) w.child->stop(signal);
    };
    auto fullRange = "frames " + std::to_string(run.first) + " to " + std::to_string(run.last);

    for (Worker& w : workers) {
        std::string error;
        w.child = Child::Start(WorkerArguments(run, w.first, w.last), &error);
        if (!w.child) {
            stopAll(2);
            w.open = false;
            w.failed = true;
            w.failure = MakeFailure(ExitFailed, "cannot start a worker process", fullRange, error);
            if (firstFailure == nullptr) firstFailure = &w.failure;
        }
    }

    auto handleLine = [&](Worker& w, std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, std::strlen(Mark), Mark) != 0) {
            // A worker's warnings are the user's; each is shown once.
            if (line.compare(0, std::strlen(WarningHead), WarningHead) == 0) {
                Warn(line.substr(std::strlen(WarningHead)));
                return;
            }
            if (w.freeText.size() < 65536) w.freeText += line + "\n";
            return;
        }
        std::string message = line.substr(std::strlen(Mark));
        size_t space = message.find(' ');
        std::string kind = message.substr(0, space), rest = space == std::string::npos ? "" : message.substr(space + 1);
        if (kind == "wrote" || kind == "skipped") {
            size_t end = rest.find(' ');
            int64_t frame = 0;
            if (!ParseInt64Text(rest.substr(0, end), &frame)) return;
            written.insert(frame);
            std::string text = end == std::string::npos ? "" : rest.substr(end + 1);
            bar.clear();
            if (!text.empty()) {
                printf("%s\n", text.c_str());
                fflush(stdout);
            }
            bar.frames(static_cast<int64_t>(written.size()), total);
        } else if (kind == "fail") {
            size_t end = rest.find(' ');
            int64_t code = ExitFailed;
            ParseInt64Text(rest.substr(0, end), &code);
            w.failed = true;
            w.failure.exitCode = static_cast<int>(code);
            w.failure.text = end == std::string::npos ? "" : rest.substr(end + 1);
            bool interrupted = code > 128 && code < 160;
            if (interrupted) {
                // A worker stopped by a signal of its own (a terminal's Ctrl-C
                // reaches every process): all of them stop so.
                RequestInterrupt(static_cast<int>(code - 128));
            } else if (firstFailure == nullptr) {
                firstFailure = &w.failure;
                stopAll(2);
            }
        } else if (kind == "temporary") {
            TemporaryName name;
            if (ReadTemporaryName(BaseName(rest), &name)) w.temporary = rest;  // nothing else is ever removed
        } else if (kind == "note" && w.failed) {
            w.failure.notes.push_back(rest);
        }
    };

    for (;;) {
        if (InterruptRequested()) stopAll(InterruptSignal());
        bool anyOpen = false;
        for (Worker& w : workers) {
            if (!w.open) continue;
            if (!w.child->read(&w.pending)) {
                w.open = false;
                if (!w.pending.empty()) handleLine(w, w.pending);
                w.pending.clear();
                int code = w.child->wait();
                // A worker renames or removes its temporary files itself,
                // unless it was killed while it wrote one.
                if (!w.temporary.empty()) std::remove(w.temporary.c_str());
                if (code != 0 && !w.failed) {
                    // It ended without saying why: a crash, perhaps.
                    w.failed = true;
                    w.failure = MakeFailure(ExitFailed, "a worker process failed",
                                            "frames " + std::to_string(w.first) + " to " + std::to_string(w.last),
                                            "it ended with exit code " + std::to_string(code));
                    size_t at = 0;
                    while (at < w.freeText.size()) {
                        size_t nl = w.freeText.find('\n', at);
                        w.failure.notes.push_back(w.freeText.substr(at, nl - at));
                        at = nl + 1;
                    }
                    if (firstFailure == nullptr) firstFailure = &w.failure;
                    stopAll(2);
                }
                continue;
            }
            anyOpen = true;
            size_t nl;
            while ((nl = w.pending.find('\n')) != std::string::npos) {
                std::string line = w.pending.substr(0, nl);
                w.pending.erase(0, nl + 1);
                handleLine(w, line);
            }
        }
        if (!anyOpen) break;
        WaitForOutput(workers);
    }
    bar.clear();
    if (firstFailure != nullptr) {
        Failure f = *firstFailure;
        f.notes.push_back(WrittenFramesText(written));
        throw f;
    }
    if (InterruptRequested())
        throw Stopped(fullRange, "the frames in progress were not written; " + WrittenFramesText(written));
    return ExitOk;
}

}  // namespace tool
