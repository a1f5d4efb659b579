// The unit tests' entry. With --kernel-instruction-set=NAME (scalar, sse2,
// sse41, avx2, avx512) every kernel runs on that instruction set's rows; a set this
// processor cannot run ends the run with SkipExitCode, which the test
// registration reports as skipped. Without it the kernels use the best set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernels/rows.h"

namespace {

constexpr int SkipExitCode = 77;

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    (void)KernelInstructionSet();  // the best set, as global set-up chooses it
    const std::string flag = "--kernel-instruction-set=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) != 0) continue;
        const std::string name = argv[i] + flag.size();
        int set = -1;
        for (int s = 0; s < InstructionSetCount; ++s)
            if (name == InstructionSetNames[s]) set = s;
        if (set < 0) {
            std::fprintf(stderr, "unknown instruction set %s\n", name.c_str());
            return 2;
        }
        if (set > ProcessorInstructionSet()) {
            std::printf("this processor cannot run %s (best: %s): skipped\n", name.c_str(),
                        InstructionSetNames[ProcessorInstructionSet()]);
            return SkipExitCode;
        }
        if (ChooseKernelInstructionSet(static_cast<InstructionSet>(set)) != set) return 2;
        std::printf("kernels on %s\n", name.c_str());
    }
    return RUN_ALL_TESTS();
}
