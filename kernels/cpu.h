// The instruction sets the row functions are written for, and which of them
// this processor runs. The processor is asked once; the answers live in
// constant-initialised words, so there is no global constructor and nothing
// is allocated.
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
    InstructionSetAvx512 = 4, // F, BW and DQ, and the system saving the ZMM and mask registers
    InstructionSetCount = 5
};

// Each set's name, as the tests' --kernel-instruction-set and the benchmark
// write it.
inline constexpr const char* InstructionSetNames[InstructionSetCount] = {"scalar", "sse2", "sse41", "avx2",
                                                                         "avx512"};

// The best set this processor and system can run (cpuid and xgetbv).
InstructionSet ProcessorInstructionSet();

// Whether this processor's `rep movsb` is its fast way to copy memory
// (cpuid's "enhanced rep movsb").
bool ProcessorHasFastStringCopy();

#endif
