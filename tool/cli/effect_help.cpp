/*
 * Holds the fixed explanations of the effect's controls and modes, and lays them out for the
 * terminal. ModeEffectLines takes the modes the module declared, looks each one up by its text
 * with FindModeHelp, and wraps the explanation it finds under the mode's number and name. The
 * numbers come from the caller and the words from the table here, so a mode can be renumbered
 * without a change to the table.
 */
#include "tool/cli/effect_help.h"


namespace tool {

// The kernels take output pixel x of the left eye from left-view column
// x - N and of the right eye from right-view column x + N: the left view moves
// N pixels right, the right view N pixels left, and every point's parallax
// (its right-eye position minus its left-eye position) shrinks by 2N, which
// brings it toward the viewer.
const char* const OffsetEffect =
    "pixels per eye: the left view moves N right and the right view N left, so the parallax "
    "changes by 2N; positive N brings the scene toward the viewer, negative pushes it back; "
    "the module scales N by the render scale (--scale 1/2 moves each view N/2)";

const char* const BalanceEffect =
    "balanced modes only: higher lifts each eye's channel where "
    "the other eye is dark, which flattens the picture (50 washes it out); in \"Balanced "
    "Colored Red Blue\" it sets how far colours move toward red or blue";

const char* const UnchosenViewEffect = "a view left unchosen is replaced by the effect's input layer";

const char* const NoViewEffect =
    "with neither view chosen the module draws its turning wireframe cube, and mode, "
    "offset, swap and balance play no part";

const char* const LrEffect = "\"LR\": the left eye goes into the first colour named, the right eye into the second";

namespace {

// The first field must equal the module's item text exactly, case included; a renamed mode loses
// its explanation without an error. The flag is true for the side-by-side mode alone.
const ModeHelp Modes[] = {
    {"Stereo Pair", "left view in the left half, right view in the right half, each squeezed to half the width", true},
    {"Interlace Upper L Lower R", "even rows (0, 2, ...) from the left view, odd rows from the right view", false},
    {"Red Green LR", "left eye's grey in red, right eye's grey in green (up to 205), blue 0", false},
    {"Red Blue LR", "left eye's grey in red, right eye's grey in blue and 0.55 of it in green", false},
    {"Balanced Red Green LR",
     "left eye in red, right eye in green, each lifted by Balance where the other eye is dark", false},
    {"Balanced Red Blue LR",
     "left eye in red, right eye in green and blue, each lifted by Balance where the other is dark", false},
    {"Balanced Colored Red Blue",
     "the views' average colour, moved toward red where the left eye is brighter and toward "
     "blue (and green) where the right eye is, by Balance",
     false},
};

}  // namespace

// The result points into the static table, so it stays valid and must not be freed.
const ModeHelp* FindModeHelp(const std::string& text) {
    for (const ModeHelp& m : Modes)
        if (text == m.text) return &m;
    return nullptr;
}

std::string RangeText(const lumivex::ParamInfo& p) {
    // A fixed slider's values are integers that need its precision to become decimal text; other
    // types print as they are.
    auto number = [&p](int32_t v) {
        return p.type == ParamTypeFixedSlider ? lumivex::FixedText(v, p.precision) : std::to_string(v);
    };
    return number(p.validMin) + " to " + number(p.validMax) + " (default " + number(p.defaultValue) + ")";
}

std::string Wrap(const std::string& text, size_t width, const std::string& indent) {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos) space = text.size();
        const std::string word = text.substr(start, space - start);
        // The 1 is the joining space. At width 5, "ab cd ef" keeps "ab cd" (2 + 1 + 2 = 5) and
        // breaks before "ef". An empty line takes any word, so a word longer than width is never
        // split.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            // The indent is not counted in width, and the first line gets none: the caller writes
            // it.
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = space + 1;
    }
    return out + line;
}

std::string ModeEffectLines(const std::vector<std::pair<int32_t, std::string>>& modes) {
    std::string lines;
    for (const auto& mode : modes) {
        // The extra space lines up one-digit numbers with two-digit ones.
        lines += std::string("  ") + (mode.first < 10 ? " " : "") + std::to_string(mode.first) + "  \"" + mode.second +
                 "\"\n";
        // The seven spaces go in by hand for the first line and through Wrap for the rest, so the
        // lines align; with 80 characters of text they reach column 87.
        if (const ModeHelp* help = FindModeHelp(mode.second)) lines += "       " + Wrap(help->effect, 80, "       ") + "\n";
    }
    return lines;
}

}  // namespace tool
