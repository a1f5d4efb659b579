// The tool's commands. Each is one function in a file of its own, listed in
// the table in main.cpp; each gets the words after its name and the options
// common to every command.
#ifndef VERGISCOPE_TOOL_COMMANDS_H
#define VERGISCOPE_TOOL_COMMANDS_H

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace tool {

// Options every command takes, before or after its name.
struct CommonOptions {
    std::string modulePath;  // --module PATH; empty = the module beside the program
    bool trace = false;      // --trace: every exchange with the module on stderr
};

// Loads the module into a host set up with the common options (trace to
// stderr); null after printing why on stderr.
std::unique_ptr<lumivex::Host> OpenHost(const CommonOptions& options);

// Prints the host errors reported since the last call, on stderr; returns how many.
size_t PrintHostErrors(lumivex::Host& host);

// A file-name form of a text: "Interlace Upper L Lower R" -> "interlace-upper-l-lower-r".
std::string Slug(const std::string& text);

// Makes a folder and its parents; false when it cannot.
bool MakeFolders(const std::string& path);

using CommandFn = int (*)(const std::vector<std::string>& args, const CommonOptions& options);

struct Command {
    const char* name;
    const char* usage;    // the words after the name
    const char* summary;  // one line
    CommandFn run;
};

int RunDemo(const std::vector<std::string>& args, const CommonOptions& options);

}  // namespace tool

#endif
