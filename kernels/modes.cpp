// The mode table's checks, the row functions chosen at run time, and the
// kernel entry that runs a mode's kernels from its entry.
#include "kernels/modes.h"

#include "kernels/kernels.h"

namespace {

constexpr bool TableIsCoherent() {
    for (int32_t i = 0; i < ViewModeCount; ++i) {
        const ViewModeEntry& mode = ViewModeTable[i];
        if (mode.item != i + 1) return false;  // item i at index i - 1
        if (mode.separator != IsSeparatorItem(mode.label)) return false;
        if (mode.separator != (mode.composition == CompositionNothing)) return false;
        if (mode.balanceScale != 0.0 && mode.composition != CompositionKernel) return false;
    }
    return true;
}
// (Whether a mode has kernels is an address, which not every build can test at
// compile time; the mode table's unit test checks it.)
static_assert(TableIsCoherent(),
              "every item in its place; separators known by their text; a balance scale for kernel modes only");

constexpr int32_t PopupItemCount(const char* items) {
    int32_t count = 1;
    for (const char* c = items; *c != '\0'; ++c) count += *c == '|' ? 1 : 0;
    return count;
}
static_assert(PopupItemCount(ViewModeItems.text) == ViewModeCount, "one popup item for each mode");
static_assert(ViewModeCount <= INT16_MAX, "the popup's item count is a 16-bit field");

// The row functions an instruction-set choice put in place, by item; a null
// member keeps the scalar one. Zero-initialised: nothing runs at load time.
ModeRows ChosenRows[ViewModeCount];

}  // namespace

ModeRows ActiveModeRows(const ViewModeEntry* mode) {
    const ModeRows& chosen = ChosenRows[mode->item - 1];
    const ModeRows& scalar = mode->kernels->scalarRows;
    return ModeRows{chosen.plain != nullptr ? chosen.plain : scalar.plain,
                    chosen.offset != nullptr ? chosen.offset : scalar.offset};
}

void SetModeRows(const ViewModeEntry* mode, ModeRows rows) { ChosenRows[mode->item - 1] = rows; }

int32_t RunModeKernel(const InvocationIn* in, const ViewModeEntry* mode, KernelAddressing addressing,
                      int32_t offset, double b, const PixelBuffer* left, const PixelBuffer* right,
                      PixelBuffer* dest) {
    const ModeKernels* kernels = mode->kernels;
    const KernelConstants constants = kernels->constants != nullptr ? kernels->constants(b) : NoConstants;
    const ModeRows rows = ActiveModeRows(mode);
    if (addressing == AddressingOffset) {
        return RunKernelRows(in, left, right, dest, offset, constants, rows.offset);
    }
    return RunKernelRows(in, left, right, dest, 0, constants, rows.plain);
}

int32_t CompositeMode(const InvocationIn* in, const ViewModeEntry* mode, int32_t offset, double b,
                      const PixelBuffer* left, const PixelBuffer* right, PixelBuffer* dest) {
    return RunModeKernel(in, mode, offset != 0 ? AddressingOffset : AddressingPlain, offset, b, left, right,
                         dest);
}
