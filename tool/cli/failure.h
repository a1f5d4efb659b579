// How a command fails: one line on stderr, "vergiscope: what: which: why",
// perhaps followed by indented notes, and an exit code.
#ifndef VERGISCOPE_TOOL_FAILURE_H
#define VERGISCOPE_TOOL_FAILURE_H

#include <string>
#include <utility>
#include <vector>

namespace tool {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;        // a file, the module or the host failed
constexpr int ExitUsage = 2;         // the command line asks for something that cannot be done
constexpr int ExitInterrupted = 130; // stopped by Ctrl-C (128 + SIGINT, as shells report it; 143 SIGTERM, 129 SIGHUP)

// Thrown by a command; main prints it and exits with its code.
struct Failure {
    int exitCode = ExitFailed;
    std::string text;                // "what: which: why", without the program's name
    std::vector<std::string> notes;  // further lines, printed indented
};

// what: what could not be done ("cannot read image"); which: the file or option
// concerned ("--left L.png"); why: the reason. An empty part is left out.
inline Failure MakeFailure(int exitCode, const std::string& what, const std::string& which, const std::string& why) {
    Failure f;
    f.exitCode = exitCode;
    f.text = what;
    if (!which.empty()) f.text += ": " + which;
    if (!why.empty()) f.text += ": " + why;
    return f;
}

[[noreturn]] inline void Fail(const std::string& what, const std::string& which, const std::string& why) {
    throw MakeFailure(ExitFailed, what, which, why);
}

// A usage error names the command, so that the hint to its help fits.
[[noreturn]] inline void UsageFail(const std::string& command, const std::string& which, const std::string& why,
                                   std::vector<std::string> notes = {}) {
    Failure f = MakeFailure(ExitUsage, command.empty() ? "usage" : command, which, why);
    f.notes = std::move(notes);
    f.notes.push_back("see: vergiscope " + (command.empty() ? std::string() : command + " ") + "--help");
    throw f;
}

// A warning: the command goes on. One line on stderr, WarningHead and the
// text; a text already warned of is not repeated.
constexpr const char* WarningHead = "vergiscope: warning: ";
void Warn(const std::string& text);

}  // namespace tool

#endif
