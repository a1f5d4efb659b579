// vergiscope: runs the Vergiscope module outside Lumivex, through the host stand-in.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tool/cli/commands.h"
#include "tool/cli/failure.h"
#include "tool/render/workers.h"

namespace {

// Built afresh on each call. PrintUsage lists this table and Main looks commands up in it, so an
// entry here is both shown and runnable; the two messages in Main that name the commands spell
// them out by hand and have to be kept in step.
std::vector<tool::Command> AllCommands() {
    return {tool::RenderCommand(), tool::AnalyseCommand(), tool::PreviewCommand(), tool::DemoCommand(),
            tool::ParamsCommand(), tool::AboutCommand(),   tool::InspectCommand(),   tool::StudioCommand()};
}

// Options every command takes.
std::vector<tool::OptionDef> CommonTable() {
    // Main parses the words before the command against this table alone, and those after it
    // against the command's own table with this one appended, so these options work on either
    // side.
    return {
        {"--module", nullptr, "PATH", "the module file to load"},
        {"--trace", nullptr, nullptr, "print every exchange between host and module on stderr"},
        {"--help", "-h", nullptr, "show this help"},
    };
}

void PrintUsage() {
    printf("usage: vergiscope [--module PATH] [--trace] COMMAND [OPTIONS]\n"
           "       vergiscope [--module PATH] --version\n\n"
           "Runs the Vergiscope stereoscopic effect outside Lumivex: the module is loaded into a\n"
           "stand-in for the host and driven exactly as the host drives it.\n\ncommands:\n");
    for (const tool::Command& c : AllCommands()) printf("  %-8s %s\n", c.name.c_str(), c.summary.c_str());
    // The text is a printf format whose %s takes ModuleFileName(), so a literal per-cent sign
    // added here must be doubled. --version is described by hand because Main handles it itself
    // and CommonTable lacks it.
    printf("\noptions of every command:\n"
           "  --module PATH  the module file (default: %s beside this program)\n"
           "  --trace        print every exchange between host and module on stderr, one line each\n"
           "  --help, -h     show help; \"vergiscope COMMAND --help\" for a command's options\n"
           "  --version      print the tool's version and the module's, from its version block\n"
           "\nexamples:\n"
           "  vergiscope demo out/demo\n"
           "  vergiscope render --left L.jpg --right R.jpg --mode balanced-red-blue -o anaglyph.png\n"
           "  vergiscope params\n",
           lumivex::ModuleFileName());
}

void PrintCommandHelp(const tool::Command& c) {
    printf("usage: vergiscope %s%s%s\n\n%s\n", c.name.c_str(), c.usage.empty() ? "" : " ", c.usage.c_str(),
           c.help.c_str());
    std::vector<tool::OptionDef> table = c.options;
    for (const tool::OptionDef& o : CommonTable()) table.push_back(o);
    printf("\noptions:\n");
    tool::PrintOptions(table);
    if (!c.examples.empty()) printf("\nexamples:\n%s\n", c.examples.c_str());
}

void PrintFailure(const tool::Failure& f) {
    fprintf(stderr, "vergiscope: %s\n", f.text.c_str());
    for (const std::string& note : f.notes) fprintf(stderr, "  %s\n", note.c_str());
}

// Splits the words at the command name, parses both sides and returns the exit code; usage errors
// leave as a thrown Failure. In "--module m.so render -o a.png" the first two words go to before,
// the last two to after.
int Main(const std::vector<std::string>& argv) {
    // The command is the first word that is neither a common option nor its value.
    std::vector<std::string> before, after;
    std::string commandName;
    bool versionAsked = false;  // --version, before any command
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // Once the command is known, later words go to after unread, so a --version there is left
        // to the command's own parser.
        if (commandName.empty()) {
            if (a == "--version") {
                versionAsked = true;
                continue;
            }
            if (a == "--module" || a == "--trace" || a == "--help" || a == "-h" || a.compare(0, 9, "--module=") == 0) {
                before.push_back(a);
                // The path travels with its option, or it would be taken for the command. If no
                // word follows, ParseArgs reports the missing value.
                if (a == "--module" && i + 1 < argv.size()) before.push_back(argv[++i]);
                continue;
            }
            if (!a.empty() && a[0] == '-')
                tool::UsageFail("", a, "unknown option before the command (or a command's option without a command)");
            commandName = a;
            continue;
        }
        after.push_back(a);
    }
    if (commandName == "help") {
        if (after.empty()) {
            PrintUsage();
            return tool::ExitOk;
        }
        // "help render" becomes "render --help". The name has to be read before assign()
        // overwrites the list, which also drops further words.
        commandName = after[0];
        after.assign(1, "--help");
    }
    tool::ParsedArgs common = tool::ParseArgs("", CommonTable(), before);
    // Tested before --help and before the search for a command, so --version wins over a --help
    // given beside it.
    if (versionAsked) {
        if (!commandName.empty()) tool::UsageFail("", "--version", "takes no command: vergiscope [--module PATH] --version");
        tool::CommonOptions options;
        options.modulePath = common.value("--module");
        return tool::PrintVersions(options);
    }
    if (commandName.empty()) {
        if (common.has("--help")) {
            PrintUsage();
            return tool::ExitOk;
        }
        tool::UsageFail("", "", "no command given; the commands are render, analyse, preview, demo, params, about, inspect, studio");
    }
    for (const tool::Command& c : AllCommands()) {
        if (c.name != commandName) continue;
        std::vector<tool::OptionDef> table = c.options;
        for (const tool::OptionDef& o : CommonTable()) table.push_back(o);
        tool::ParsedArgs args = tool::ParseArgs(c.name, table, after);
        tool::CommonOptions options;
        // ParseArgs refuses a repeat within one side; this catches one --module on each side. A
        // --trace on both sides is accepted.
        if (common.has("--module") && args.has("--module"))
            tool::UsageFail(c.name, "--module", "given twice; give it once");
        options.modulePath = args.has("--module") ? args.value("--module") : common.value("--module");
        options.trace = args.has("--trace") || common.has("--trace");
        // Help comes after parsing, so a bad option beside --help is still a usage error.
        // describeModule is optional and gets a copy to alter, with the module path already
        // settled.
        if (args.has("--help") || common.has("--help")) {
            tool::Command described = c;
            if (c.describeModule != nullptr) c.describeModule(&described, options);
            PrintCommandHelp(described);
            return tool::ExitOk;
        }
        return c.run(args, options);
    }
    tool::UsageFail("", commandName, "unknown command; the commands are render, analyse, preview, demo, params, about, inspect, studio");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    try {
        int code = Main(words);
        // Buffered output may meet a full disk only at the flush; without this test the command
        // would report success for lost output.
        if (fflush(stdout) != 0) {
            fprintf(stderr, "vergiscope: cannot write the standard output\n");
            return tool::ExitFailed;
        }
        return code;
    } catch (const tool::Failure& f) {
        // Output already printed goes out before the error line. A worker hands the failure to
        // SendFailure instead of printing it, and the exit code is the same either way.
        fflush(stdout);
        if (tool::IsWorker()) tool::SendFailure(f);
        else PrintFailure(f);
        return f.exitCode;
    } catch (const std::bad_alloc&) {
        // Has to precede the std::exception handler, which would otherwise catch bad_alloc, a
        // class derived from it, first.
        fprintf(stderr, "vergiscope: out of memory\n");
        return tool::ExitFailed;
    } catch (const std::exception& e) {
        fprintf(stderr, "vergiscope: internal error: %s\n", e.what());
        return tool::ExitFailed;
    }
}
