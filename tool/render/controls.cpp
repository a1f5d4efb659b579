/*
 * Reads the control options from the command line and later applies them to a session.
 * ReadControls needs no session: it checks only that the numbers can be parsed and keeps each
 * option as shown for later messages. SetControls then checks the values against the loaded
 * module, mode first, and warns about those that have no effect.
 */
#include "tool/render/controls.h"

#include <cmath>

#include "tool/cli/failure.h"
#include "tool/render/session.h"

namespace tool {

// Gives the value in 65536ths, rounded to the nearest: 8.5 becomes 557056. It stays a double so
// that a number too large for 32 bits can still be reported as out of range and not as unreadable.
bool ParseFixedText(const std::string& text, double* stored) {
    double v = 0;
    if (!ParseDecimalText(text, &v)) return false;
    *stored = std::floor(v * 65536.0 + 0.5);
    return true;
}

bool FixedFromText(const std::string& text, int32_t* stored) {
    double s = 0;
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused
    // before the cast.
    if (!ParseFixedText(text, &s) || !(s >= INT32_MIN && s <= INT32_MAX)) return false;
    *stored = static_cast<int32_t>(s);
    return true;
}

ControlsToSet ReadControls(const std::string& command, const ParsedArgs& args) {
    ControlsToSet c;
    if (args.has("--mode")) {
        c.modeGiven = true;
        c.mode = args.value("--mode");
        c.modeShown = args.show("--mode");
    }
    // "--offset auto" is the measured suggestion, set once the pair is measured (the render plan's alignment).
    if (args.has("--offset") && args.value("--offset") != "auto") {
        c.offsetGiven = true;
        c.offsetShown = args.show("--offset");
        // Parsed as 64 bits so that 3000000000 still counts as a whole number here, and
        // SetControls can answer with the control's valid range.
        if (!ParseInt64Text(args.value("--offset"), &c.offset)) UsageFail(command, c.offsetShown, "not a whole number");
    }
    c.swap = args.has("--swap");
    if (args.has("--balance")) {
        c.balanceGiven = true;
        c.balanceShown = args.show("--balance");
        if (!ParseFixedText(args.value("--balance"), &c.balance))
            UsageFail(command, c.balanceShown, "not a decimal number (as 8.5)");
    }
    return c;
}

void SetControls(const std::string& command, Session& session, const ControlsToSet& c, bool previewDrawn) {
    if (c.modeGiven) {
        session.chooseMode(command, c.modeShown, c.mode);
        // Read back from the session because the mode is given as text, and only the choice made
        // from it tells which menu item it is.
        const int32_t item = session.param(session.mode()).value;
        if (session.isSeparator(item))
            UsageFail(command, c.modeShown,
                      "item " + std::to_string(item) +
                          " of the \"3D View\" menu is a separator, which a host's menu cannot choose; choose a mode",
                      session.modeNotes());
    }
    if (c.offsetGiven) {
        const lumivex::ParamInfo& p = session.param(session.offset());
        // Guards the narrowing cast below; a value that fits 32 bits goes on to setControl.
        if (c.offset < INT32_MIN || c.offset > INT32_MAX)
            UsageFail(command, c.offsetShown,
                      "\"" + p.name + "\": outside the valid range " + std::to_string(p.validMin) + " to " +
                          std::to_string(p.validMax));
        session.setControl(command, c.offsetShown, session.offset(), static_cast<int32_t>(c.offset));
    }
    if (c.swap) session.setControl(command, "--swap", session.swap(), 1);
    if (c.balanceGiven) {
        const lumivex::ParamInfo& p = session.param(session.balance());
        if (c.balance < INT32_MIN || c.balance > INT32_MAX)
            UsageFail(command, c.balanceShown,
                      "\"" + p.name + "\": outside the valid range " + lumivex::FixedText(p.validMin, p.precision) +
                          " to " + lumivex::FixedText(p.validMax, p.precision));
        session.setControl(command, c.balanceShown, session.balance(), static_cast<int32_t>(c.balance));
    }
    const struct {
        const char* option;
        bool given;
    } given[] = {{"--mode", c.modeGiven}, {"--offset", c.offsetGiven}, {"--swap", c.swap}, {"--balance", c.balanceGiven}};
    // With the preview none of the options has an effect, so each one given gets this warning, and
    // the return keeps the disabled-control warnings from repeating it.
    if (previewDrawn) {
        for (const auto& g : given)
            if (g.given)
                Warn(std::string(g.option) +
                     ": changes nothing: with neither view chosen the module draws its wireframe preview");
        return;
    }
    // A control the mode leaves disabled still takes its value, but the user
    // should know that it changes nothing.
    const struct {
        const char* option;
        bool given;
        int32_t index;
    } controls[] = {{"--offset", c.offsetGiven, session.offset()}, {"--balance", c.balanceGiven, session.balance()}};
    // Looked up after the mode has been set, because whether a control is enabled depends on the
    // mode.
    for (const auto& k : controls)
        if (k.given && !session.param(k.index).enabled())
            Warn(std::string(k.option) + ": \"" + session.param(k.index).name + "\" is disabled in \"" +
                 session.modeText() + "\", so it changes nothing");
}

}  // namespace tool
