// The tool's commands. Each is described by a Command (its options, its help
// and the function that runs it) made in a file of its own; main.cpp lists them.
#ifndef VERGISCOPE_TOOL_COMMANDS_H
#define VERGISCOPE_TOOL_COMMANDS_H

#include <string>
#include <vector>

#include "tool/cli/options.h"

namespace tool {

// Options every command takes, before or after its name.
struct CommonOptions {
    std::string modulePath;  // --module PATH; empty = the module beside the program
    bool trace = false;      // --trace: every exchange with the module on stderr
};

struct Command {
    std::string name;
    std::string usage;    // the words after the name, for the usage line
    std::string summary;  // one line, for the list of commands
    std::string help;     // what the command does, printed under the usage line
    std::vector<OptionDef> options;
    std::string examples;  // printed after the options
    // Returns the exit code, or throws a Failure.
    int (*run)(const ParsedArgs& args, const CommonOptions& common);
    // For a help that tells what the loaded module declares: fills that in
    // from the module `common` names before the help is printed; null when
    // the help needs no module.
    void (*describeModule)(Command* c, const CommonOptions& common) = nullptr;
};

Command RenderCommand();
Command AnalyseCommand();
Command PreviewCommand();
Command DemoCommand();
Command AboutCommand();
Command ParamsCommand();
Command InspectCommand();
Command StudioCommand();

// vergiscope --version: the tool's version (the product's, set by the
// build), then the module's (the one --module names, else the one beside the
// program): its version number, its about text's version and its version
// block.
int PrintVersions(const CommonOptions& common);

// A file-name form of a text: "Interlace Upper L Lower R" -> "interlace-upper-l-lower-r".
std::string Slug(const std::string& text);

// The module file a command uses: --module, else the one beside the program.
std::string ModulePathOf(const CommonOptions& common);

}  // namespace tool

#endif
