// The choice between the scalar rows and the vectorised ones.
#include "kernels/rows.h"

const VectorRowSet* VectorRowsFor(InstructionSet set) {
    switch (set) {
        case InstructionSetSse2:
            return &VectorRowsSse2;
        case InstructionSetSse41:
            return &VectorRowsSse41;
        case InstructionSetAvx2:
            return &VectorRowsAvx2;
        default:
            return nullptr;
    }
}

RowFunction ChooseRow(VectorMode mode, bool offset, RowFunction scalar) {
    const VectorRowSet* rows = VectorRowsFor(KernelInstructionSet());
    if (rows == nullptr) return scalar;
    return offset ? rows->rows[mode].offset : rows->rows[mode].plain;
}
