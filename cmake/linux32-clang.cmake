# 32-bit x86 Linux built with clang, for the fuzz targets (libFuzzer is clang's):
# the linux32 toolchain's flags with clang in place of gcc.
include(${CMAKE_CURRENT_LIST_DIR}/linux32.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
