// "Red Green LR" and "Red Blue LR", vectorised. Part of kernels/vector_rows-inl.h
// (no include guard: included once by it).

namespace {

template <class Lanes, bool RedBlue>
struct AnaglyphRule {
    static constexpr bool RunsEdgeSteps = false;  // see RunClamped
    typedef Lanes V;
    static constexpr int32_t StepsPerSample = 0;  // no sample: one kind of step
    struct Constants {};
    static Constants Prepare(const KernelConstants&) { return Constants(); }

    static VECTOR_INLINE void Run(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants&) {
        const typename V::I left = V::Load(l);
        const typename V::I right = V::Load(r);
        const typename V::I leftAlpha = AlphaOf<V>(left);
        const typename V::I rightAlpha = AlphaOf<V>(right);
        const typename V::I alpha = V::template ShiftRight<1>(V::Add(leftAlpha, rightAlpha));
        const typename V::I red = QuotientOf<V>(V::Multiply(LuminanceOf<V>(left), leftAlpha), QuotientFactor98175);
        const typename V::I rightProduct = V::Multiply(LuminanceOf<V>(right), rightAlpha);
        if (RedBlue) {
            const typename V::I blue = QuotientOf<V>(rightProduct, QuotientFactor98175);
            // trunc(blue x 0.55) = (blue x 36045) >> 16 for every blue 0..255.
            const typename V::I green = V::MultiplyHighWords(blue, V::Set(36045));
            V::Store(d, V::Pack(alpha, red, green, blue));
        } else {
            const typename V::I green = QuotientOf<V>(rightProduct, QuotientFactor122120);
            V::Store(d, V::Pack(alpha, red, green, V::Set(0)));
        }
    }

    static VECTOR_INLINE void RunSteps(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t steps,
                                       const Constants& k) {
        RunStepsByLines<AnaglyphRule, false>(l, r, d, steps, k);
    }
};

}  // namespace
