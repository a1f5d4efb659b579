// The controls a render sets: read from the command line with the rest of
// the plan, then set on the loaded module as a user would in the host.
#ifndef VERGISCOPE_TOOL_RENDER_CONTROLS_H
#define VERGISCOPE_TOOL_RENDER_CONTROLS_H

#include <cstdint>
#include <string>

#include "tool/cli/options.h"

namespace tool {

class Session;

// What the command line asks of the controls; an option not given leaves
// its control as the module declared it. Each value's range is the loaded
// module's, so it is checked when the control is set.
struct ControlsToSet {
    bool modeGiven = false, offsetGiven = false, swap = false, balanceGiven = false;
    std::string mode;         // --mode: an item's text, short name or number
    int64_t offset = 0;       // --offset
    double balance = 0;       // --balance as a count of 1/65536, before its range is checked
    std::string modeShown, offsetShown, balanceShown;  // "--mode red-blue", for messages
};

// Reads --mode, --offset, --swap and --balance; a usage error of `command`
// when a number is not one. "--offset auto" is left to the render plan's
// alignment: the control is set once the pair is measured.
ControlsToSet ReadControls(const std::string& command, const ParsedArgs& args);

// A decimal as a 16.16 value, the nearest (halves up), as a count of 1/65536;
// false when the text is not a decimal number. The value may be outside 32 bits.
bool ParseFixedText(const std::string& text, double* stored);
// The same, within 32 bits.
bool FixedFromText(const std::string& text, int32_t* stored);

// Sets the controls on the session's module. With `previewDrawn` (neither view
// chosen) every control given is said to change nothing; else a control the
// mode leaves disabled is.
void SetControls(const std::string& command, Session& session, const ControlsToSet& controls, bool previewDrawn);

}  // namespace tool

#endif
