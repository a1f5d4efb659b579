// The two row walks (plain and offset) around a vectorised rule, and the row
// set of an instruction set. Part of kernels/vector_rows-inl.h (no include guard:
// included once by it).

namespace {

// The first `count` pixels of a step (fewer than a step) copied into a full
// step, the others zero, and out of one. Lanes with masked moves
// (V::MaskedMoves) copy with them, one load and one store each way; the
// others with memcpy.
template <class V>
VECTOR_INLINE void CopyPartIn(uint8_t* step, const uint8_t* p, int32_t count) {
    if constexpr (V::MaskedMoves) {
        V::Store(step, V::LoadPart(p, count));
    } else {
        memset(step, 0, 4 * V::Pixels);
        memcpy(step, p, static_cast<size_t>(count) * 4);
    }
}
template <class V>
VECTOR_INLINE void CopyPartOut(uint8_t* p, const uint8_t* step, int32_t count) {
    if constexpr (V::MaskedMoves) {
        V::StorePart(p, V::Load(step), count);
    } else {
        memcpy(p, step, static_cast<size_t>(count) * 4);
    }
}

// `count` pixels (fewer than a step) from contiguous sources: copied into a
// full step, run, and the first `count` results copied out, so that nothing
// past the row is read or written.
template <class Mode>
VECTOR_INLINE void RunPart(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t count,
                           const typename Mode::Constants& k) {
    typedef typename Mode::V V;
    uint8_t left[4 * V::Pixels], right[4 * V::Pixels], out[4 * V::Pixels];
    CopyPartIn<V>(left, l, count);
    CopyPartIn<V>(right, r, count);
    Mode::Run(left, right, out, k);
    CopyPartOut<V>(d, out, count);
}

// `count` pixels, sources and destination walked in step: whole steps by
// the mode's RunSteps, in runs of StepsPerSample steps, each sampled first
// (Mode::Sample), for a mode that samples; then the pixels left over.
template <class Mode>
VECTOR_INLINE void RunSpan(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t count,
                           typename Mode::Constants& k) {
    const int32_t n = Mode::V::Pixels;
    int32_t x = 0;
    while (x <= count - n) {
        int32_t steps = (count - x) / n;
        if constexpr (Mode::StepsPerSample > 0) {
            if (steps > Mode::StepsPerSample) steps = Mode::StepsPerSample;
            Mode::Sample(k, l + 4 * x, r + 4 * x, steps * n);
        }
        Mode::RunSteps(l + 4 * x, r + 4 * x, d + 4 * x, steps, k);
        x += steps * n;
    }
    if (x == count) return;
    // The pixels left over: as the whole step that ends the span, which
    // writes again the bytes of pixels already done (every rule is per
    // pixel), where the span holds a step; else through RunPart.
    if (count >= n) {
        Mode::Run(l + 4 * (count - n), r + 4 * (count - n), d + 4 * (count - n), k);
    } else {
        RunPart<Mode>(l + 4 * x, r + 4 * x, d + 4 * x, count - x, k);
    }
}

// Copies of the pixel at `pixel` in `run`, at least `count`, in whole steps
// (so that each step's load takes its bytes from one store); returns run.
template <class V>
VECTOR_INLINE const uint8_t* FillWithPixel(uint8_t* run, const uint8_t* pixel, int32_t count) {
    int32_t value;
    memcpy(&value, pixel, 4);
    const typename V::I step = V::Set(value);
    for (int32_t i = 0; i < count; i += V::Pixels) V::Store(run + 4 * i, step);
    return run;
}

// One eye's source over the columns of an offset row from some column on:
// its row read in place from `pixel` on, or, where that column lies past an
// edge, the edge pixel `pixel` for every column. `columns` is how many
// columns that lasts (to the row's end: INT32_MAX).
struct EyeSpan {
    const uint8_t* pixel;
    bool inPlace;
    int32_t columns;
};

inline EyeSpan EyeSpanAt(const PixelBuffer* source, int32_t y, int32_t column) {
    const uint8_t* at = PixelAddressClamped(column, y, source);
    if (column < 0) return EyeSpan{at, false, -column};
    if (column >= source->width) return EyeSpan{at, false, INT32_MAX};
    return EyeSpan{at, true, source->width - column};
}

// `count` pixels (one to two steps) from d on, one eye in place and the
// other an edge pixel (LeftEdge: the left): the first step, and the step
// that ends the span, over pixels already done, each by Mode::EdgeStep; the
// in-place eye moves back with that step, the edge eye stays. Whether both
// passed their screens and were stored.
template <class Mode, bool LeftEdge>
VECTOR_INLINE bool EdgeSteps(uint8_t* d, const EyeSpan& l, const EyeSpan& r, int32_t count,
                             const typename Mode::Constants& k) {
    bool passed = Mode::template EdgeStep<LeftEdge>(l.pixel, r.pixel, d, k);
    const ptrdiff_t back = 4 * static_cast<ptrdiff_t>(count - Mode::V::Pixels);
    if (back > 0) {
        const uint8_t* lb = LeftEdge ? l.pixel : l.pixel + back;
        const uint8_t* rb = LeftEdge ? r.pixel + back : r.pixel;
        passed = Mode::template EdgeStep<LeftEdge>(lb, rb, d + back, k) && passed;
    }
    return passed;
}

// Columns [from, to) of an offset row where at least one eye's column lies
// past its source's edge. They fall into spans in which each eye either
// reads its row in place or repeats one edge pixel; each runs as a plain
// span, an edge pixel's eye read from a short run of copies of it, so that a
// long run of such columns (a large offset) costs about what the others do;
// a span of a step or two runs its steps alone, in some modes with the edge
// pixel's eye taken as the pixel itself (EdgeSteps).
template <class Mode>
VECTOR_INLINE void RunClamped(const KernelRow* row, int32_t from, int32_t to, typename Mode::Constants& k) {
    constexpr int32_t step = Mode::V::Pixels;
    // Whole steps, as many as a batch of the modes that batch theirs.
    constexpr int32_t EdgePixels = 16 * step;
    uint8_t leftEdge[4 * EdgePixels], rightEdge[4 * EdgePixels];
    const int32_t o = row->offset;
    int32_t x = from;
    while (x < to) {
        const EyeSpan l = EyeSpanAt(row->left, row->y, x - o);
        const EyeSpan r = EyeSpanAt(row->right, row->y, x + o);
        int32_t count = to - x;
        if (l.columns < count) count = l.columns;
        if (r.columns < count) count = r.columns;
        // One or two steps with one eye in place and the other an edge
        // pixel, as a small offset gives at each end of the row: in a mode
        // that can (Mode::RunsEdgeSteps), each step takes the edge eye as
        // that pixel itself, without a run of copies to read it from, where
        // both steps pass the screen; otherwise the span runs as below, over
        // any bytes these steps stored (kernels/NOTES.md, "Clamped spans").
        if constexpr (Mode::RunsEdgeSteps) {
            if (count >= step && count <= 2 * step && l.inPlace != r.inPlace) {
                uint8_t* d = row->dest + 4 * static_cast<ptrdiff_t>(x);
                if (l.inPlace ? EdgeSteps<Mode, false>(d, l, r, count, k) : EdgeSteps<Mode, true>(d, l, r, count, k)) {
                    x += count;
                    continue;
                }
            }
        }
        const int32_t filled = count < EdgePixels ? count : EdgePixels;
        const uint8_t* lp = l.inPlace ? l.pixel : FillWithPixel<typename Mode::V>(leftEdge, l.pixel, filled);
        const uint8_t* rp = r.inPlace ? r.pixel : FillWithPixel<typename Mode::V>(rightEdge, r.pixel, filled);
        for (int32_t done = 0; done < count; done += EdgePixels) {
            const int32_t n = count - done < EdgePixels ? count - done : EdgePixels;
            uint8_t* dp = row->dest + 4 * static_cast<ptrdiff_t>(x + done);
            if (n < step) {
                RunSpan<Mode>(lp, rp, dp, n, k);
            } else {
                // The whole steps; then, where pixels are left over, the last
                // step over pixels already done, as RunSpan takes it, but with
                // an edge pixel's eye read from the run's start, which one
                // store holds. Two steps or fewer run alone, as a small offset
                // gives at each end of the row: RunSpan's batches and sample
                // gain nothing on so few, and their set-up cost more
                // (kernels/NOTES.md, "Clamped spans").
                const bool alone = n <= 2 * step;
                const int32_t whole = alone ? step : n - n % step;
                if (alone) {
                    Mode::Run(lp, rp, dp, k);
                } else {
                    RunSpan<Mode>(lp, rp, dp, whole, k);
                }
                if (whole < n) {
                    const ptrdiff_t back = 4 * static_cast<ptrdiff_t>(n - step);
                    Mode::Run(l.inPlace ? lp + back : lp, r.inPlace ? rp + back : rp, dp + back, k);
                }
            }
            if (l.inPlace) lp += 4 * static_cast<ptrdiff_t>(n);
            if (r.inPlace) rp += 4 * static_cast<ptrdiff_t>(n);
        }
        x += count;
    }
}

template <class Mode>
VECTOR_ROW void VectorPlainRow(const KernelRow* row) {
    typename Mode::Constants k = Mode::Prepare(row->constants);
    RunSpan<Mode>(PixelAddress(0, row->y, row->left), PixelAddress(0, row->y, row->right), row->dest, row->width, k);
}

template <class Mode>
VECTOR_ROW void VectorOffsetRow(const KernelRow* row) {
    typename Mode::Constants k = Mode::Prepare(row->constants);
    const UnclampedColumns inner = UnclampedColumnsOf(row);
    RunClamped<Mode>(row, 0, inner.begin, k);
    if (inner.begin < inner.end) {
        const int32_t x = inner.begin;
        RunSpan<Mode>(PixelAddressClamped(x - row->offset, row->y, row->left),
                      PixelAddressClamped(x + row->offset, row->y, row->right),
                      row->dest + 4 * static_cast<ptrdiff_t>(x), inner.end - x, k);
    }
    RunClamped<Mode>(row, inner.end, row->width, k);
}

// The fractions of white of `count` numerators, a step at a time.
template <class V>
void FractionsOfWhite(const int32_t* numerators, double* fractions, int32_t count) {
    const int32_t n = V::Pixels;
    for (int32_t i = 0; i < count; i += n) {
        int32_t in[n] = {};
        double out[n];
        const int32_t part = count - i < n ? count - i : n;
        memcpy(in, numerators + i, static_cast<size_t>(part) * sizeof(int32_t));
        const typename V::I v = V::Load(reinterpret_cast<const uint8_t*>(in));
        V::StoreD(out, V::FractionOfWhite(V::Low(v)));
        V::StoreD(out + n / 2, V::FractionOfWhite(V::High(v)));
        memcpy(fractions + i, out, static_cast<size_t>(part) * sizeof(double));
    }
}

// Puts in `set` the rows of popup item Item: the plain row of rule Plain and
// the offset row of rule Offset.
template <int32_t Item, class Plain, class Offset>
constexpr void PutVectorRows(VectorRowSet& set) {
    static_assert(Item >= 1 && Item <= ViewModeCount && ViewModeTable[Item - 1].composition == CompositionKernel,
                  "vectorised rows stand in for a kernel mode's");
    set.rows[Item - 1] = ModeRows{VectorPlainRow<Plain>, VectorOffsetRow<Offset>};
}

// The modes that have vectorised rows, each with its rules: the one list a
// vectorised mode is added to.
template <class V>
constexpr VectorRowSet MakeVectorRowSet() {
    VectorRowSet set{};
    PutVectorRows<ViewModeRedGreen, AnaglyphRule<V, false>, AnaglyphRule<V, false>>(set);
    PutVectorRows<ViewModeRedBlue, AnaglyphRule<V, true>, AnaglyphRule<V, true>>(set);
    PutVectorRows<ViewModeBalancedRedGreen, BalancedRule<V, false>, BalancedRule<V, false>>(set);
    PutVectorRows<ViewModeBalancedRedBlue, BalancedRule<V, true>, BalancedRule<V, true>>(set);
    // The balanced colored offset row scales an opaque pair's luminance by the reciprocal.
    PutVectorRows<ViewModeBalancedColored, BalancedColoredRule<V, false>, BalancedColoredRule<V, true>>(set);
    set.fractionsOfWhite = FractionsOfWhite<V>;
    return set;
}

}  // namespace
