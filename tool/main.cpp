// vergiscope: runs the Vergiscope module outside Lumivex, through the host stand-in.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/commands.h"

namespace {

// PrintUsage and the lookup in main both walk this table, so a new entry is listed in the help and
// can be run without further changes.
const tool::Command Commands[] = {
    {"demo", "[DIR]",
     "render a built-in stereo pair in every \"3D View\" mode into PNG files in DIR (default out/demo)",
     tool::RunDemo},
};

void PrintUsage(FILE* to) {
    fprintf(to, "usage: vergiscope [--module PATH] [--trace] COMMAND [ARGS]\n\ncommands:\n");
    for (const tool::Command& c : Commands) fprintf(to, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
    fprintf(to,
            "\noptions:\n"
            "  --module PATH  the module file (default: %s beside this program)\n"
            "  --trace        print every command sent to the module and every call it makes, on stderr\n",
            lumivex::ModuleFileName());
}

}  // namespace

int main(int argc, char** argv) {
    tool::CommonOptions options;
    std::vector<std::string> words;
    // All words are scanned before a command is looked up, so the program's own options count even
    // after the command's name; the rest, unknown options included, are kept in order for the
    // command.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--trace") {
            options.trace = true;
        } else if (a == "--module") {
            // The path is the next word, whatever it looks like, so a --module that ends the line
            // has none to take.
            if (i + 1 == argc) {
                fprintf(stderr, "vergiscope: --module needs a path\n");
                return 2;
            }
            options.modulePath = argv[++i];
        } else if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            words.push_back(a);
        }
    }
    // A missing command is an error, so the usage goes to stderr with exit code 2; --help prints
    // it on stdout and returns 0.
    if (words.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    for (const tool::Command& c : Commands) {
        if (words[0] == c.name) {
            std::vector<std::string> args(words.begin() + 1, words.end());
            return c.run(args, options);
        }
    }
    fprintf(stderr, "vergiscope: unknown command \"%s\"\n\n", words[0].c_str());
    PrintUsage(stderr);
    return 2;
}
