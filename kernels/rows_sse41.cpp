// The vectorised rows for SSE4.1 with SSSE3, chosen at run time.
#include <smmintrin.h>

#include <cstring>

#include "kernels/rows.h"

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")

#include "kernels/vector_rows.h"
#include "kernels/sse_lanes.h"

const VectorRowSet VectorRowsSse41 = MakeVectorRowSet<SseLanes<true>>();

#pragma GCC pop_options
