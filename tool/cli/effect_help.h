// What the effect's controls and modes do to a picture, one line each, as
// `vergiscope render --help` and `vergiscope params` explain them, each a
// sentence without line breaks (Wrap makes the lines). They follow what the
// kernels do (kernels/*.cpp); the modes' numbers, ranges and defaults are the
// loaded module's, from the host's parameter information.
#ifndef VERGISCOPE_TOOL_EFFECT_HELP_H
#define VERGISCOPE_TOOL_EFFECT_HELP_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace tool {

// "Convergence Offset": pixels per eye, its sign and the render scale.
extern const char* const OffsetEffect;
// "Balance": what it does in the balanced modes (its range comes before it).
extern const char* const BalanceEffect;
// A view left unchosen, and neither view chosen.
extern const char* const UnchosenViewEffect;
extern const char* const NoViewEffect;
// What "LR" in a mode's name means.
extern const char* const LrEffect;

// A "3D View" mode the tool can say more about, by the item's text as a
// module declares it.
struct ModeHelp {
    const char* text;          // "Stereo Pair"
    const char* effect;        // what it puts where
    bool placedWithHostRects;  // its views are placed with the host's 16-bit rectangles
};
// The mode of that text; null for a mode the tool has no words for.
const ModeHelp* FindModeHelp(const std::string& text);

// A slider's valid range and default as the module declared it:
// "0.0 to 50.0 (default 8.0)".
std::string RangeText(const lumivex::ParamInfo& slider);

// The words of `text` in lines of at most `width` characters (a longer word
// has a line of its own), "\n" and `indent` between them.
std::string Wrap(const std::string& text, size_t width, const std::string& indent);

// Every mode the module declared, as (item number, text), with its number,
// text and effect (none for a mode the tool has no words for), indented by
// two spaces.
std::string ModeEffectLines(const std::vector<std::pair<int32_t, std::string>>& modes);

}  // namespace tool

#endif
