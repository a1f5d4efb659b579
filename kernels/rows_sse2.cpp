// The vectorised rows for SSE2, which every processor the module runs on has.
#include <smmintrin.h>

#include <cstring>

#include "kernels/rows.h"
#include "kernels/vector_rows-inl.h"
#include "kernels/sse_lanes-inl.h"

const VectorRowSet VectorRowsSse2 = MakeVectorRowSet<SseLanes<false>>();
