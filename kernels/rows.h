// Hand-vectorised row functions for the anaglyph and balanced modes, one set
// per instruction set, each giving exactly the bytes of the per-pixel rule it
// stands for (the scalar row functions beside each mode). Every row function
// keeps the KernelRow contract: it writes row.width pixels and nothing else,
// and reads only the source pixels the scalar rule reads.
#ifndef VERGISCOPE_KERNELS_ROWS_H
#define VERGISCOPE_KERNELS_ROWS_H

#include "kernels/cpu.h"
#include "kernels/kernel_loop.h"

// The modes that have vectorised rows. Interlace copies whole rows with
// memcpy and has none.
enum VectorMode : int32_t {
    VectorModeRedGreen = 0,
    VectorModeRedBlue,
    VectorModeBalancedRedGreen,
    VectorModeBalancedRedBlue,
    VectorModeBalancedColored,
    VectorModeCount
};

struct VectorRowPair {
    RowFunction plain;
    RowFunction offset;  // the balanced colored offset row scales opaque luminance by the reciprocal
};

struct VectorRowSet {
    VectorRowPair rows[VectorModeCount];
    // For the tests: the balanced modes' fraction of white, double(n) / 25034625.0,
    // as this set's rows compute it, for count numerators 0..25034625.
    void (*fractionsOfWhite)(const int32_t* numerators, double* fractions, int32_t count);
};

// The rows for each instruction set; set at build time, read-only.
extern const VectorRowSet VectorRowsSse2;
extern const VectorRowSet VectorRowsSse41;
extern const VectorRowSet VectorRowsAvx2;

// The rows for `set`, or null for InstructionSetScalar.
const VectorRowSet* VectorRowsFor(InstructionSet set);

// The row function the kernels use for `mode`: the vectorised one of the
// instruction set in use, or `scalar` when that set is InstructionSetScalar.
RowFunction ChooseRow(VectorMode mode, bool offset, RowFunction scalar);

#endif
