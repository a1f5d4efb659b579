// The instruction sets the row functions are written for, and the one in use.
// The processor is asked once, at the first kernel call (or earlier through
// KernelInstructionSet); the answer lives in one constant-initialised word,
// so there is no global constructor and nothing is allocated.
#ifndef VERGISCOPE_KERNELS_CPU_H
#define VERGISCOPE_KERNELS_CPU_H

#include <cstdint>

// In increasing order: each set includes the ones before it. Scalar is the
// per-pixel rule itself, the reference and the fallback of every other path.
enum InstructionSet : int32_t {
    InstructionSetScalar = 0,
    InstructionSetSse2 = 1,   // every processor the module runs on
    InstructionSetSse41 = 2,  // with SSSE3
    InstructionSetAvx2 = 3,   // with FMA, and the system saving the YMM registers
    InstructionSetCount = 4
};

// The best set this processor and system can run (cpuid and xgetbv).
InstructionSet ProcessorInstructionSet();

// The set the kernels use: the processor's best, unless chosen otherwise.
InstructionSet KernelInstructionSet();

// For the tests and the benchmark: makes the kernels use `set`, or the
// processor's best when `set` is more than it can run. Returns the set now
// in use. Nothing in the module calls it.
InstructionSet ChooseKernelInstructionSet(InstructionSet set);

#endif
