// The vectorised rows for SSE2, which every processor the module runs on has.
#include <smmintrin.h>

#include <cstring>

#include "kernels/rows.h"
#include "kernels/vector_rows.h"
#include "kernels/sse_lanes.h"

const VectorRowSet VectorRowsSse2 = MakeVectorRowSet<SseLanes<false>>();
