// The vectorised rows for SSE4.1 with SSSE3, chosen at run time.
#include <smmintrin.h>

#include <cstring>

#include "kernels/rows.h"

// clang takes the instruction set of a region as an attribute of its functions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
#endif

#include "kernels/vector_rows.h"
#include "kernels/sse_lanes.h"

const VectorRowSet VectorRowsSse41 = MakeVectorRowSet<SseLanes<true>>();

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
