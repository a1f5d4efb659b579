// The choice of the rows the kernels run: the scalar ones of the mode table,
// or the vectorised ones of an instruction set, put in their place.
#include "kernels/rows.h"

namespace {

// -1 until the first choice; then an InstructionSet.
int32_t chosenSet = -1;

}  // namespace

const VectorRowSet* VectorRowsFor(InstructionSet set) {
    switch (set) {
        case InstructionSetSse2:
            return &VectorRowsSse2;
        case InstructionSetSse41:
            return &VectorRowsSse41;
        case InstructionSetAvx2:
            return &VectorRowsAvx2;
        case InstructionSetAvx512:
            return &VectorRowsAvx512;
        default:
            return nullptr;
    }
}

InstructionSet ChooseKernelInstructionSet(InstructionSet set) {
    const InstructionSet best = ProcessorInstructionSet();
    if (set < InstructionSetScalar || set > best) set = best;
    const VectorRowSet* rows = VectorRowsFor(set);
    for (const ViewModeEntry& mode : ViewModeTable) {
        if (mode.composition != CompositionKernel) continue;
        SetModeRows(&mode, rows != nullptr ? rows->rows[mode.item - 1] : ModeRows{nullptr, nullptr});
    }
    const bool stringCopy = set != InstructionSetScalar && ProcessorHasFastStringCopy();
    SetModeRows(FindViewMode(ViewModeInterlace), stringCopy ? InterlaceStringRows : ModeRows{nullptr, nullptr});
    chosenSet = set;
    return set;
}

InstructionSet KernelInstructionSet() {
    if (chosenSet < 0) return ChooseKernelInstructionSet(ProcessorInstructionSet());
    return static_cast<InstructionSet>(chosenSet);
}
