// Asks the processor once which instruction sets it has. cpuid.h is the
// compiler's own header; the library's feature probe is not used because it
// would bring a global constructor into the module.
#include "kernels/cpu.h"

#include <cpuid.h>

// The highest set the module will use. The module shipped has none below the
// best there is; the tests build copies of it with a lower ceiling, so that a
// processor's lower sets are driven through main as well.
#ifndef VERGISCOPE_INSTRUCTION_SET_CEILING
#define VERGISCOPE_INSTRUCTION_SET_CEILING InstructionSetAvx512
#endif

namespace {

constexpr InstructionSet Ceiling = static_cast<InstructionSet>(VERGISCOPE_INSTRUCTION_SET_CEILING);

// -1 until the processor has been asked; then an InstructionSet, and 0 or 1.
int32_t processorSet = -1;
int32_t fastStringCopy = -1;

// Bits of cpuid leaf 1 (ecx) and leaf 7 (ebx).
constexpr unsigned Leaf1Ssse3 = 1u << 9;
constexpr unsigned Leaf1Fma = 1u << 12;
constexpr unsigned Leaf1Sse41 = 1u << 19;
constexpr unsigned Leaf1OsXsave = 1u << 27;
constexpr unsigned Leaf1Avx = 1u << 28;
constexpr unsigned Leaf7Avx2 = 1u << 5;
constexpr unsigned Leaf7EnhancedMovsb = 1u << 9;
constexpr unsigned Leaf7Avx512F = 1u << 16;
constexpr unsigned Leaf7Avx512Dq = 1u << 17;
constexpr unsigned Leaf7Avx512Bw = 1u << 30;
// XCR0: the system saves and restores the SSE and AVX register state, and
// with AVX-512 the mask registers and the upper halves of the ZMM registers.
constexpr unsigned XcrSseAndAvx = 0x6;
constexpr unsigned XcrAvx512 = 0xE0;

unsigned ReadXcr0() {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

InstructionSet AskProcessor() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return InstructionSetSse2;
    if ((ecx & Leaf1Ssse3) == 0 || (ecx & Leaf1Sse41) == 0) return InstructionSetSse2;
    const unsigned avxBits = Leaf1Fma | Leaf1OsXsave | Leaf1Avx;
    if ((ecx & avxBits) != avxBits) return InstructionSetSse41;
    const unsigned xcr0 = ReadXcr0();
    if ((xcr0 & XcrSseAndAvx) != XcrSseAndAvx) return InstructionSetSse41;
    unsigned eax7, ebx7, ecx7, edx7;
    if (!__get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) return InstructionSetSse41;
    if ((ebx7 & Leaf7Avx2) == 0) return InstructionSetSse41;
    const unsigned avx512Bits = Leaf7Avx512F | Leaf7Avx512Dq | Leaf7Avx512Bw;
    if ((ebx7 & avx512Bits) != avx512Bits || (xcr0 & XcrAvx512) != XcrAvx512) return InstructionSetAvx2;
    return InstructionSetAvx512;
}

bool AskFastStringCopy() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & Leaf7EnhancedMovsb) != 0;
}

// Both answers at once, the first time either is wanted.
void AskOnce() {
    if (processorSet >= 0) return;
    fastStringCopy = AskFastStringCopy() ? 1 : 0;
    const InstructionSet asked = AskProcessor();
    processorSet = asked < Ceiling ? asked : Ceiling;
}

}  // namespace

bool ProcessorHasFastStringCopy() {
    AskOnce();
    return fastStringCopy == 1;
}

InstructionSet ProcessorInstructionSet() {
    AskOnce();
    return static_cast<InstructionSet>(processorSet);
}
