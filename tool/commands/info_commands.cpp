// vergiscope about, params and inspect: what the module says about itself.
#include <cstdio>
#include <string>

#include "host/registration.h"
#include "product_version.h"
#include "tool/cli/commands.h"
#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/render/session.h"

namespace tool {

namespace {

// For the commands that take options alone: the first stray word is named in the usage error.
void NoWords(const char* command, const ParsedArgs& args) {
    if (!args.positional().empty()) UsageFail(command, args.positional()[0], "unexpected word");
}

// --- about ------------------------------------------------------------------------

int RunAbout(const ParsedArgs& args, const CommonOptions& common) {
    NoWords("about", args);
    Session session(common);
    std::string text;
    int32_t result = session.host().About(&text);
    // Comes before the test of the result, so that an error the host reported is told in
    // preference to the bare result code.
    session.checkHostErrors("about");
    if (result != ErrNone) Fail("the module's about failed", session.modulePath(), ResultText(result));
    // The module separates its lines with carriage returns.
    std::string lines;
    // Turns a carriage return into a newline and swallows a newline right after it, so "a\r\nb"
    // becomes "a\nb" and not two line breaks. A newline standing alone is copied as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += text[i];
        }
    }
    // Ends the output with a newline whatever the module sent; an empty text prints as one blank
    // line. The test for empty must come first, because back() needs a character.
    if (lines.empty() || lines.back() != '\n') lines += '\n';
    fputs(lines.c_str(), stdout);
    session.finish();
    return ExitOk;
}

// --- params -----------------------------------------------------------------------

const char* TypeName(int32_t type) {
    // A type without a case here is still listed by params, as "unknown type" and without a line
    // of values.
    switch (type) {
        case ParamTypeLayer: return "layer";
        case ParamTypeSlider: return "slider";
        case ParamTypeFixedSlider: return "fixed-point slider";
        case ParamTypeCheckbox: return "checkbox";
        case ParamTypePopup: return "popup";
        default: return "unknown type";
    }
}

// A fixed-point slider stores its value in 16.16 form, so a raw 98304 stands for 1.5 and is shown
// with the control's own number of decimals. Other types print the integer itself.
std::string Number(const lumivex::ParamInfo& p, int32_t v) {
    return p.type == ParamTypeFixedSlider ? lumivex::FixedText(v, p.precision) : std::to_string(v);
}

// A text wrapped into indented lines.
void PrintIndented(const char* indent, const std::string& text) {
    // The indent is printed here for the first line and given to Wrap for the lines after it. Its
    // length is taken off the 86 columns: an indent of 7 leaves 79 for the text.
    printf("%s%s\n", indent, Wrap(text, 86 - std::string(indent).size(), indent).c_str());
}

// What a control does to the picture, for the one named as the session found it.
// Empty for a control the tool has no words for.
std::string EffectOf(const Session& session, const lumivex::ParamInfo& p) {
    // Compares indexes, not names, so it relies on the session having found the controls. Both
    // views share one text, and the balance also gets its range in front.
    if (p.index == session.offset()) return OffsetEffect;
    if (p.index == session.balance()) return RangeText(p) + ", " + BalanceEffect;
    if (p.index == session.leftView() || p.index == session.rightView()) return UnchosenViewEffect;
    if (p.index == session.swap()) return "exchanges the eyes: the left view is used as the right one and back";
    return "";
}

int RunParams(const ParsedArgs& args, const CommonOptions& common) {
    NoWords("params", args);
    Session session(common);
    // Has to come before anything is listed: the choice of mode decides which controls are enabled
    // and what the popup shows as its present value.
    if (args.has("--mode")) {
        session.chooseMode("params", args.show("--mode"), args.value("--mode"));
    }
    // Ties a control's index to the render option that sets it. A control that is not in this
    // table is listed without an option.
    struct Hint {
        int32_t index;
        const char* option;
    } const hints[] = {{session.leftView(), "--left"}, {session.rightView(), "--right"},
                       {session.offset(), "--offset"}, {session.swap(), "--swap"},
                       {session.mode(), "--mode"},     {session.balance(), "--balance"}};

    printf("The controls of %s as the host built them from its declaration,\n", BaseName(session.modulePath()).c_str());
    printf("enabled as supervision left them for \"3D View\" = \"%s\":\n\n", session.modeText().c_str());
    // Written out by hand, as the input layer is not among the parameters the loop below goes
    // through.
    printf("  0  the effect's input layer  layer  (--input; the host supplies it)\n");
    for (const lumivex::ParamInfo& p : session.host().params()) {
        std::string option;
        for (const Hint& h : hints)
            if (h.index == p.index) option = h.option;
        std::string name = "\"" + p.name + "\"";
        if (p.type == ParamTypeCheckbox && !p.checkboxLabel.empty()) name += " labelled \"" + p.checkboxLabel + "\"";
        // The option and the DISABLED mark appear only where they apply, as in: 3 "Convergence
        // Offset" slider (--offset) DISABLED.
        printf("  %d  %s  %s%s%s\n", p.index, name.c_str(), TypeName(p.type),
               option.empty() ? "" : ("  (" + option + ")").c_str(), p.enabled() ? "" : "  DISABLED");
        const std::string effect = EffectOf(session, p);
        if (!effect.empty()) PrintIndented("       ", effect);
        // Printed under the right view alone, so that it appears once, although EffectOf gives
        // both views the same text.
        if (p.index == session.rightView()) PrintIndented("       ", NoViewEffect);
        // Layers have no case, since they have no range or default to show.
        switch (p.type) {
            case ParamTypeSlider:
            case ParamTypeFixedSlider:
                printf("       valid %s to %s, slider %s to %s, default %s, now %s", Number(p, p.validMin).c_str(),
                       Number(p, p.validMax).c_str(), Number(p, p.sliderMin).c_str(), Number(p, p.sliderMax).c_str(),
                       Number(p, p.defaultValue).c_str(), Number(p, p.value).c_str());
                // Adds the raw limits beside the readable ones: a limit of 1 is stored as 65536.
                if (p.type == ParamTypeFixedSlider)
                    printf(" (16.16, stored %d to %d), %d decimal%s", p.validMin, p.validMax, p.precision,
                           p.precision == 1 ? "" : "s");
                printf("\n");
                break;
            case ParamTypeCheckbox:
                printf("       default %s, now %s\n", p.defaultValue != 0 ? "on" : "off", p.valueText().c_str());
                break;
            case ParamTypePopup:
                printf("       default %d, now %d \"%s\"; items:\n", p.defaultValue, p.value, p.valueText().c_str());
                // Items are numbered from 1, as the popup's value counts them. Separators use up a
                // number too, so skipping them in the count would shift every item after them.
                for (size_t i = 0; i < p.popupItems.size(); ++i) {
                    const std::string& item = p.popupItems[i];
                    bool separator = IsSeparatorItem(item);
                    // A separator is shown bare and marked. Any other item is quoted and followed
                    // by its short form, which --mode takes as well as the full text or the
                    // number.
                    printf("       %2d  %s%s%s\n", static_cast<int>(i + 1), separator ? "" : "\"", item.c_str(),
                           separator ? "  (separator)" : ("\"  " + Slug(item)).c_str());
                    // Only the items of the mode popup have help, and a mode the tool has no words
                    // for gives null and is listed without an explanation.
                    const ModeHelp* help = p.index == session.mode() && !separator ? FindModeHelp(item) : nullptr;
                    if (help != nullptr) PrintIndented("           ", help->effect);
                }
                if (p.index == session.mode()) PrintIndented("       ", LrEffect);
                break;
            default:
                break;
        }
    }
    session.finish();
    return ExitOk;
}

// --- inspect ----------------------------------------------------------------------

std::string VersionText(const uint16_t parts[4]) {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

// The version block's line: the numbers, or why there are none.
std::string VersionBlockText(const std::string& path) {
    lumivex::ModuleVersion version;
    std::string error;
    // A file that cannot be read ends the command, while a file that merely has no version block
    // is an ordinary answer.
    if (!lumivex::ReadModuleVersion(path, &version, &error)) Fail("cannot read the version block", path, error);
    if (!version.present) return "no version block (a Linux module carries none)";
    return "file version " + VersionText(version.file) + ", product version " + VersionText(version.product) +
           " (its version block)";
}

// Makes no session, so the module's code is not run: everything printed is read from the file.
// That is also why a module for another platform can be inspected.
int RunInspect(const ParsedArgs& args, const CommonOptions& common) {
    if (args.positional().size() > 1) UsageFail("inspect", args.positional()[1], "give one module file");
    std::string path = args.positional().empty() ? ModulePathOf(common) : args.positional()[0];
    // Checked first, so that a folder or a missing file gets a plain reason instead of an error
    // from the reader of the properties.
    if (!IsFile(path)) Fail("cannot inspect", path, IsFolder(path) ? "it is a folder" : "no such file");
    lumivex::RegistrationProperties props;
    std::string error;
    if (!lumivex::ReadRegistrationProperties(path, &props, &error))
        Fail("not a module the host would load", path, error);
    // The common kind is put in words; any other is shown by its raw code.
    printf("%s: %s \"%s\" in \"%s\", entry point \"%s\", version 0x%x\n", path.c_str(),
           props.kind == "eFKT" ? "an effect" : props.kind.c_str(), props.name.c_str(), props.category.c_str(),
           props.entryPoint.c_str(), static_cast<unsigned>(props.version));
    for (const std::string& line : lumivex::FormatRegistrationProperties(props)) printf("%s\n", line.c_str());
    printf("%s\n", VersionBlockText(path).c_str());
    std::vector<lumivex::ModuleExport> exports;
    // When the exports cannot be read the line is left out and the command still succeeds, as the
    // properties above are its main result. An ordinal of 0 is taken as none and not printed.
    if (lumivex::ReadModuleExports(path, &exports, &error)) {
        printf("exports:");
        for (const lumivex::ModuleExport& e : exports) {
            printf(" %s", e.name.c_str());
            if (e.ordinal != 0) printf(" (ordinal %u)", static_cast<unsigned>(e.ordinal));
        }
        printf("\n");
    }
    return ExitOk;
}

// The version the about text gives, "1.0" of "Vergiscope, v1.0"; or why
// there is none. The about text needs the module set up, so it is loaded.
std::string AboutVersion(const CommonOptions& common) {
    // A failure is turned into text and returned, not passed on, so that PrintVersions can still
    // print its remaining lines when the module will not load.
    std::string text;
    try {
        Session session(common);
        int32_t result = session.host().About(&text);
        session.checkHostErrors("about");
        if (result != ErrNone) return "not shown: the module's about failed: " + ResultText(result);
        session.finish();
    } catch (const Failure& f) {
        return "not shown: " + f.text;
    }
    // Tries each " v" until one is followed by a digit. In "Vergiscope, v1.0" it is found at 11,
    // the digits and dots run from 13 up to 16, and "1.0" is returned. A word such as " very"
    // yields no digits, and the search goes on behind it.
    for (size_t at = text.find(" v"); at != std::string::npos; at = text.find(" v", at + 1)) {
        size_t end = at + 2;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
        // Needs at least one character after the v, and the first may not be a dot.
        if (end > at + 2 && text[at + 2] != '.') return text.substr(at + 2, end - at - 2) + ", from its about text";
    }
    return "not shown: its about text gives none";
}

}  // namespace

int PrintVersions(const CommonOptions& common) {
    printf("vergiscope %s\n", VERGISCOPE_PRODUCT_VERSION);
    // The tool's own version is out before the module is touched, so it is seen even when the
    // module is missing or unreadable.
    fflush(stdout);
    const std::string path = ModulePathOf(common);
    if (!IsFile(path)) Fail("cannot read the module's version", path, IsFolder(path) ? "it is a folder" : "no such file");
    lumivex::RegistrationProperties props;
    std::string error;
    if (!lumivex::ReadRegistrationProperties(path, &props, &error)) Fail("not a module the host would load", path, error);
    lumivex::ModuleVersion block;
    if (!lumivex::ReadModuleVersion(path, &block, &error)) Fail("cannot read the version block", path, error);
    // Printed only after both reads have succeeded, so a failure does not leave half a listing of
    // the module.
    printf("module %s\n", path.c_str());
    // The same number twice, in hexadecimal and in decimal: 0x10000 (65536).
    printf("  version number 0x%x (%u), from its registration properties\n", static_cast<unsigned>(props.version),
           static_cast<unsigned>(props.version));
    // The one line that needs the module loaded; the others come from its file.
    printf("  about version %s\n", AboutVersion(common).c_str());
    if (block.present)
        printf("  version block: file version %s, product version %s\n", VersionText(block.file).c_str(),
               VersionText(block.product).c_str());
    else
        printf("  version block: none (a Linux module carries none)\n");
    return ExitOk;
}

Command AboutCommand() {
    Command c;
    c.name = "about";
    c.usage = "";
    c.summary = "print the module's about text";
    c.help = "Sets the module up and asks it for its about text, as the host's About box does.";
    c.run = RunAbout;
    return c;
}

Command ParamsCommand() {
    Command c;
    c.name = "params";
    c.usage = "[--mode MODE]";
    c.summary = "list the controls: names, types, ranges, defaults, popup items, enabled state";
    c.help =
        "Lists the parameters as the host built them from the module's declaration, with the\n"
        "render option that sets each, and which controls the module's supervision leaves\n"
        "enabled for a mode (default: the declared default mode).";
    // Chosen the way render chooses it, by full text, short name or number.
    c.options = {{"--mode", nullptr, "MODE", "the \"3D View\" mode to supervise for (text, short name or number)"}};
    c.examples = "  vergiscope params --mode balanced-red-blue";
    c.run = RunParams;
    return c;
}

// Declares no options of its own: the file is given as a word, and without one the common --module
// option decides.
Command InspectCommand() {
    Command c;
    c.name = "inspect";
    c.usage = "[MODULE]";
    c.summary = "decode a module file's registration properties without running it";
    c.help =
        "Reads the registration properties from the module file (the PIPL resource of a\n"
        "Windows module, the .lvx.pipl section of a Linux one; either kind on either\n"
        "platform), as the host does before it loads a module, checks that its entry point\n"
        "is exported, and prints them decoded, with the version block of a Windows module.\n"
        "MODULE defaults to --module, else the module beside the program.";
    c.examples = "  vergiscope inspect build/mingw32/bin/Vergiscope.lvx";
    c.run = RunInspect;
    return c;
}

}  // namespace tool
