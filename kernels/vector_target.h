// The pragma pair that compiles a region of a row file for one instruction
// set: VECTOR_TARGET_BEGIN("avx2,fma") before the region, VECTOR_TARGET_END
// after it. GCC takes the set as an option of the region's code; clang takes
// it as an attribute of the region's functions.
#ifndef VERGISCOPE_KERNELS_VECTOR_TARGET_H
#define VERGISCOPE_KERNELS_VECTOR_TARGET_H

#define VECTOR_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define VECTOR_TARGET_BEGIN(set) \
    VECTOR_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define VECTOR_TARGET_END VECTOR_PRAGMA(clang attribute pop)
#else
#define VECTOR_TARGET_BEGIN(set) VECTOR_PRAGMA(GCC push_options) VECTOR_PRAGMA(GCC target(set))
#define VECTOR_TARGET_END VECTOR_PRAGMA(GCC pop_options)
#endif

#endif
