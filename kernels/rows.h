// Hand-vectorised row functions for the anaglyph and balanced modes, one set
// per instruction set, each giving exactly the bytes of the per-pixel rule it
// stands for (the scalar row functions beside each mode). Every row function
// keeps the KernelRow contract: it writes row.width pixels and nothing else,
// and reads only the source pixels the scalar rule reads.
#ifndef VERGISCOPE_KERNELS_ROWS_H
#define VERGISCOPE_KERNELS_ROWS_H

#include "kernels/cpu.h"
#include "kernels/modes.h"

// The vectorised rows of an instruction set, by popup item. The one list of
// the modes that have them is MakeVectorRowSet's (kernels/vector_walks-inl.h);
// every other kernel mode keeps its scalar rows here (null members). Interlace
// copies whole rows and has none; but every set except scalar copies them with
// `rep movsb` where that is the processor's fast copy (InterlaceStringRows).
struct VectorRowSet {
    ModeRows rows[ViewModeCount];  // item i at index i - 1
    // For the tests: the balanced modes' fraction of white, double(n) / 25034625.0,
    // as this set's rows compute it, for count numerators 0..25034625.
    void (*fractionsOfWhite)(const int32_t* numerators, double* fractions, int32_t count);
};

// Interlace rows that copy with CopyRowBytes (kernels/interlace.cpp).
extern const ModeRows InterlaceStringRows;

// memcpy's result for a source and destination that do not overlap: with
// `rep movsb`, or where that is slow, with 16-byte moves. For processors
// whose `rep movsb` is fast (ProcessorHasFastStringCopy).
void CopyRowBytes(uint8_t* dest, const uint8_t* source, size_t count);

// The rows for each instruction set; set at build time, read-only.
extern const VectorRowSet VectorRowsSse2;
extern const VectorRowSet VectorRowsSse41;
extern const VectorRowSet VectorRowsAvx2;
extern const VectorRowSet VectorRowsAvx512;

// The rows for `set`, or null for InstructionSetScalar.
const VectorRowSet* VectorRowsFor(InstructionSet set);

// The set whose rows the kernels run now; the first call chooses the
// processor's best. Global set-up calls it, so that the processor is asked
// before the first render.
InstructionSet KernelInstructionSet();

// Puts the rows of `set` in the mode table (SetModeRows), or of the
// processor's best when `set` is more than it can run, and returns the set now
// in use. The module itself only makes the first choice; the tests and the
// benchmark call this to run each set.
InstructionSet ChooseKernelInstructionSet(InstructionSet set);

#endif
