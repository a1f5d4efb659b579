// The protocol tests' entry. With --module-instruction-set=NAME (scalar, sse2,
// sse41, avx2) the tests load the copy of the module whose instruction sets
// are capped at NAME (Vergiscope-NAME beside the test program), so that every
// frame runs on that set's rows after global set-up; a set this processor
// cannot run ends the run with SkipExitCode, which the test registration
// reports as skipped. Without it they load the module itself, which takes the
// best set there is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/module_loader.h"
#include "kernels/cpu.h"
#include "tests/support/scripted_host.h"

namespace {

constexpr int SkipExitCode = 77;

// Vergiscope.so -> Vergiscope-avx2.so, beside the test program.
std::string CappedModulePath(const std::string& set) {
    std::string path = lumivex::DefaultModulePath();
    const size_t dot = path.rfind('.');
    return path.substr(0, dot) + "-" + set + path.substr(dot);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string flag = "--module-instruction-set=";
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
        scripted::ScriptedHost::UseModule(CappedModulePath(name));
        std::printf("module capped at %s\n", name.c_str());
    }
    return RUN_ALL_TESTS();
}
