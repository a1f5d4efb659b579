// What the effect's controls and modes do to a picture, one line each, as
// `vergiscope render --help` and `vergiscope params` explain them, each a
// sentence without line breaks (Wrap makes the lines). They follow what the kernels do (kernels/*.cpp) and the mode table.
#ifndef VERGISCOPE_TOOL_EFFECT_HELP_H
#define VERGISCOPE_TOOL_EFFECT_HELP_H

#include <cstdint>
#include <string>

namespace tool {

// "Convergence Offset": pixels per eye, its sign and the render scale.
extern const char* const OffsetEffect;
// "Balance": its range and what it does in the balanced modes.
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

// What a "3D View" item puts where; null for a separator or an unknown item.
const char* ModeEffect(int32_t item);

// The words of `text` in lines of at most `width` characters (a longer word
// has a line of its own), "\n" and `indent` between them.
std::string Wrap(const std::string& text, size_t width, const std::string& indent);

// Every mode of the table with its number, text and effect, a line each,
// indented by two spaces.
std::string ModeEffectLines();

}  // namespace tool

#endif
