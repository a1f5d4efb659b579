// The "3D View" modes, in one constant table: for each popup item its number
// and text, how a frame is made in it, the kernels and the balance scale it
// uses, and which of the two supervised controls it enables. The popup's item
// text and count, the render command's dispatch, supervision's rules, the
// tool, the tests and the benchmark all read it. Adding a mode means a row
// here (with its kernels' declaration) and the mode's kernel file; giving it
// vectorised rows, a line in MakeVectorRowSet (kernels/vector_walks-inl.h).
#ifndef VERGISCOPE_KERNELS_MODES_H
#define VERGISCOPE_KERNELS_MODES_H

#include "kernels/kernel_loop.h"

// Values of the "3D View" popup, counted from 1; 3, 6 and 9 are separators.
constexpr int32_t ViewModeStereoPair = 1;
constexpr int32_t ViewModeInterlace = 2;
constexpr int32_t ViewModeRedGreen = 4;
constexpr int32_t ViewModeRedBlue = 5;
constexpr int32_t ViewModeBalancedRedGreen = 7;
constexpr int32_t ViewModeBalancedRedBlue = 8;
constexpr int32_t ViewModeBalancedColored = 10;

// How a frame is made in a mode.
enum ModeComposition {
    CompositionNothing,   // a separator: nothing is written
    CompositionHostCopy,  // "Stereo Pair": the host's scaled copy places both sources
    CompositionKernel,    // a compositing kernel writes every pixel
};

// The two row functions a mode's kernels run with: one for plain
// addressing, one for offset addressing.
struct ModeRows {
    RowFunction plain;
    RowFunction offset;
};

// A mode's two kernels as its kernel file defines them. The kernels are named
// "Composite" plus `name`, and the offset one "Offset" after that.
struct ModeKernels {
    const char* name;
    // The per-call constants from the balance factor b; null: the kernels take none.
    KernelConstants (*constants)(double b);
    ModeRows scalarRows;  // portable code; an instruction-set choice may stand in (SetModeRows)
};

// Defined by the kernel files.
extern const ModeKernels InterlaceKernels;         // kernels/interlace.cpp
extern const ModeKernels RedGreenKernels;          // kernels/anaglyph.cpp
extern const ModeKernels RedBlueKernels;           // kernels/anaglyph.cpp
extern const ModeKernels BalancedRedGreenKernels;  // kernels/balanced.cpp
extern const ModeKernels BalancedRedBlueKernels;   // kernels/balanced.cpp
extern const ModeKernels BalancedColoredKernels;   // kernels/balanced_colored.cpp

struct ViewModeEntry {
    int32_t item;       // the popup value, from 1
    const char* label;  // the item's text in the string table's popup entry
    bool separator;
    ModeComposition composition;
    const ModeKernels* kernels;  // CompositionKernel only; else null
    // The kernels' balance factor b is "Balance" / 65536 times this; 0 when they take none.
    double balanceScale;
    bool usesConvergence;  // supervision enables "Convergence Offset"
    bool usesBalance;      // supervision enables "Balance"
};

// Separator items of a host popup begin with these two characters.
constexpr bool IsSeparatorItem(const char* text) { return text[0] == '(' && text[1] == '-'; }

inline constexpr ViewModeEntry ViewModeTable[] = {
    {ViewModeStereoPair, "Stereo Pair", false, CompositionHostCopy, nullptr, 0.0, false, false},
    {ViewModeInterlace, "Interlace Upper L Lower R", false, CompositionKernel, &InterlaceKernels, 0.0, true,
     false},
    {3, "(-", true, CompositionNothing, nullptr, 0.0, true, false},
    {ViewModeRedGreen, "Red Green LR", false, CompositionKernel, &RedGreenKernels, 0.0, true, false},
    {ViewModeRedBlue, "Red Blue LR", false, CompositionKernel, &RedBlueKernels, 0.0, true, false},
    {6, "(-", true, CompositionNothing, nullptr, 0.0, true, false},
    {ViewModeBalancedRedGreen, "Balanced Red Green LR", false, CompositionKernel, &BalancedRedGreenKernels, 1.5,
     true, true},
    {ViewModeBalancedRedBlue, "Balanced Red Blue LR", false, CompositionKernel, &BalancedRedBlueKernels, 1.5,
     true, true},
    // The separator among the balanced modes leaves "Balance" enabled, as they do.
    {9, "(-", true, CompositionNothing, nullptr, 0.0, true, true},
    {ViewModeBalancedColored, "Balanced Colored Red Blue", false, CompositionKernel, &BalancedColoredKernels,
     22.0, true, true},
};

// The popup's item count.
constexpr int32_t ViewModeCount = static_cast<int32_t>(sizeof ViewModeTable / sizeof ViewModeTable[0]);

// The entry of popup value `item`; null for a value the popup does not hold.
constexpr const ViewModeEntry* FindViewMode(int32_t item) {
    return item >= 1 && item <= ViewModeCount ? &ViewModeTable[item - 1] : nullptr;
}

// The entry whose controls supervision enables for any value: the item's own,
// the first item's below the list and the last item's above it.
constexpr const ViewModeEntry* SupervisedViewMode(int32_t value) {
    if (value < 1) return &ViewModeTable[0];
    if (value > ViewModeCount) return &ViewModeTable[ViewModeCount - 1];
    return &ViewModeTable[value - 1];
}

// The popup's item list as the string table holds it: every label, "|" between.
constexpr size_t TextLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}
constexpr size_t ViewModeItemsLength() {
    size_t n = 0;
    for (const ViewModeEntry& mode : ViewModeTable) n += TextLength(mode.label) + 1;  // its text and a bar or the end
    return n;
}
struct ViewModeItemsText {
    char text[ViewModeItemsLength()];
};
constexpr ViewModeItemsText JoinViewModeItems() {
    ViewModeItemsText joined{};
    size_t at = 0;
    for (const ViewModeEntry& mode : ViewModeTable) {
        if (at != 0) joined.text[at++] = '|';
        for (const char* c = mode.label; *c != '\0'; ++c) joined.text[at++] = *c;
    }
    joined.text[at] = '\0';
    return joined;
}
inline constexpr ViewModeItemsText ViewModeItems = JoinViewModeItems();

// The row functions a kernel mode's kernels run with now: its scalar ones,
// or those an instruction-set choice put in their place.
ModeRows ActiveModeRows(const ViewModeEntry* mode);

// Puts `rows` in place of a kernel mode's row functions; a null member puts
// back the scalar one. Meant to be called once, when the instruction set is
// known (global set-up), before any render.
void SetModeRows(const ViewModeEntry* mode, ModeRows rows);

#endif
