// The vectorised rows for SSE4.1 with SSSE3, chosen at run time.
#include <smmintrin.h>

#include <cstring>

#include "kernels/rows.h"
#include "kernels/vector_target.h"

VECTOR_TARGET_BEGIN("ssse3,sse4.1")

#include "kernels/vector_rows-inl.h"
#include "kernels/sse_lanes-inl.h"

const VectorRowSet VectorRowsSse41 = MakeVectorRowSet<SseLanes<true>>();

VECTOR_TARGET_END
