// "Balanced Red Green LR" and "Balanced Red Blue LR", vectorised, with their
// biased screen. Part of kernels/vector_rows-inl.h (no include guard: included
// once by it).

namespace {

// ---- The biased screen of balanced red-green and red-blue --------------------------
//
// These two rules screen each channel biased by 256 + E, for the channel
// constant K and b's double B, where every corner of the value lies in
// [0, 255]; a step passes where every channel's fraction is at least 2E.
// The bound E and why a pass gives the stored byte: kernels/NOTES.md,
// "The biased screen". For any other b every step takes the double rule.
template <class V>
struct BiasedScreen {
    typename V::F high, red, green, blue, perNumerator;  // H, A for each channel, C
    typename V::I least;  // 2E in units of 2^-15, less 1: f must exceed it
    bool on;
};

template <class V>
BiasedScreen<V> PrepareBiasedScreen(const KernelConstants& k, bool blue) {
    const double b = k.balance;
    const double constants[3] = {k.leftToRed, k.rightToGreen, k.rightToBlue};
    BiasedScreen<V> s;
    s.on = true;
    double largest = 0.0;  // max |K + B|
    for (int c = 0; c < (blue ? 3 : 2); ++c) {
        const double corners[4] = {0.0, b, constants[c] + b, constants[c] + 2.0 * b};
        for (const double v : corners) s.on = s.on && v >= 0.0 && v <= 255.0;  // false for a NaN
        if (Magnitude(constants[c] + b) > largest) largest = Magnitude(constants[c] + b);
    }
    const double bound = (3.2 * (largest + Magnitude(b)) + 800.0) * 0x1p-24;
    const int32_t units = s.on ? static_cast<int32_t>(bound * 0x1p15) + 1 : 0;  // E x 2^15
    const auto lane = [&s](double v) { return V::SetF(static_cast<float>(s.on ? v : 0.0)); };
    s.high = lane(b + 256.0 + units * 0x1p-15);
    s.red = lane((k.leftToRed + b) / WhiteNumerator);
    s.green = lane((k.rightToGreen + b) / WhiteNumerator);
    s.blue = lane((k.rightToBlue + b) / WhiteNumerator);
    s.perNumerator = lane(b / WhiteNumerator);
    s.least = V::Set(2 * units - 1);
    return s;
}

// ---- "Balanced Red Green LR" and "Balanced Red Blue LR" -----------------------------

template <class Lanes, bool RedBlue>
struct BalancedRule {
    typedef Lanes V;
    static constexpr int32_t StepsPerSample = 0;  // no sample: one kind of step
    struct Constants {
        typename V::D b, kRed, kGreen, kBlue;
        BiasedScreen<V> screen;
        typename V::I blackPair, whitePair;  // see KernelConstants
    };
    static Constants Prepare(const KernelConstants& k) {
        return Constants{V::SetD(k.balance),
                         V::SetD(k.leftToRed),
                         V::SetD(k.rightToGreen),
                         V::SetD(k.rightToBlue),
                         PrepareBiasedScreen<V>(k, RedBlue),
                         V::Set(static_cast<int32_t>(k.blackPair)),
                         V::Set(static_cast<int32_t>(k.whitePair))};
    }

    struct Half {
        typename V::D red, green, blue;
    };

    static VECTOR_INLINE Half Channels(typename V::D lf, typename V::D rf, const Constants& k) {
        const typename V::D d = V::MulD(V::SubD(lf, rf), k.b);
        Half h;
        h.red = V::AddD(V::AddD(V::MulD(lf, k.kRed), d), k.b);
        h.green = V::AddD(V::SubD(V::MulD(rf, k.kGreen), d), k.b);
        if (RedBlue) h.blue = V::AddD(V::SubD(V::MulD(rf, k.kBlue), d), k.b);
        return h;
    }

    // A step's screened bytes (see BiasedScreen), the lanes whose every
    // channel's fraction is at least 2E, and the two numerators.
    struct Screen {
        typename V::I bytes, far, leftProduct, rightProduct;
    };
    static VECTOR_INLINE Screen ScreenOf(const uint8_t* l, const uint8_t* r, const Constants& k) {
        return ScreenOfPixels(V::Load(l), V::Load(r), k);
    }
    static VECTOR_INLINE Screen ScreenOfPixels(typename V::I left, typename V::I right, const Constants& k) {
        const BiasedScreen<V>& s = k.screen;
        Screen out;
        out.leftProduct = V::Multiply(LuminanceOf<V>(left), AlphaOf<V>(left));
        out.rightProduct = V::Multiply(LuminanceOf<V>(right), AlphaOf<V>(right));
        const typename V::F nl = V::ToFloat(out.leftProduct);
        const typename V::F nr = V::ToFloat(out.rightProduct);
        const typename V::F leftPart = V::SubF(s.high, V::MulF(nl, s.perNumerator));  // H - Lb
        const typename V::I red =
            V::Bits(V::AddF(V::MulF(nl, s.red), V::SubF(s.high, V::MulF(nr, s.perNumerator))));
        const typename V::I green = V::Bits(V::AddF(V::MulF(nr, s.green), leftPart));
        const typename V::I fractionBits = V::Set(0x7FFF);
        typename V::I fraction = V::MinOfSmall(V::And(red, fractionBits), V::And(green, fractionBits));
        typename V::I blue = V::Set(0);
        if (RedBlue) {
            blue = V::Bits(V::AddF(V::MulF(nr, s.blue), leftPart));
            fraction = V::MinOfSmall(fraction, V::And(blue, fractionBits));
        }
        out.bytes = V::template BiasedPixels<RedBlue>(red, green, blue);
        out.far = V::Greater(fraction, s.least);
        return out;
    }

    // The screen: a step passes where every channel's fraction is at least
    // 2E, or where the pair is one whose output the row knows.
    static VECTOR_INLINE bool Screened(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants& k) {
        Screen s = ScreenOf(l, r, k);
        if (!V::All(s.far)) {
            const typename V::I black = V::Equal(V::Or(s.leftProduct, s.rightProduct), V::Set(0));
            const typename V::I white = V::And(V::Equal(s.leftProduct, V::Set(LuminanceAlphaWhite)),
                                               V::Equal(s.rightProduct, V::Set(LuminanceAlphaWhite)));
            if (!V::All(V::Or(s.far, V::Or(black, white)))) return false;
            s.bytes = V::Select(black, k.blackPair, V::Select(white, k.whitePair, s.bytes));
        }
        V::Store(d, s.bytes);
        return true;
    }

    static VECTOR_INLINE void Run(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants& k) {
        if (!k.screen.on || !Screened(l, r, d, k)) Exact(l, r, d, k);
    }

    // A step whose one eye is a single pixel repeated (LeftEdge: the left
    // eye, whose pixel is at l; else the right, at r), that eye taken as the
    // pixel itself: stored where every lane passes the screen, which it then
    // returns; else nothing is stored (see RunClamped).
    static constexpr bool RunsEdgeSteps = true;
    template <bool LeftEdge>
    static VECTOR_INLINE bool EdgeStep(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants& k) {
        if (!k.screen.on) return false;
        int32_t pixel;
        memcpy(&pixel, LeftEdge ? l : r, 4);
        const typename V::I edge = V::Set(pixel);
        const Screen s = ScreenOfPixels(LeftEdge ? edge : V::Load(l), LeftEdge ? V::Load(r) : edge, k);
        if (!V::All(s.far)) return false;
        V::Store(d, s.bytes);
        return true;
    }

    // `steps` whole steps. With steps of 16 pixels, BatchSteps at a time:
    // each step stores its screened bytes and notes whether every lane
    // passed, with no branch; then each step that did not is screened again,
    // with the known pairs, or taken by the double rule, and its bytes are
    // written anew. Narrower steps keep the branch (the measurements:
    // kernels/NOTES.md, "The balanced rules' batched screen").
    static constexpr bool BatchesScreen = V::Pixels >= 16;
    static constexpr int32_t BatchSteps = 16;
    static_assert(BatchSteps % StepsPerLine<V> == 0, "a batch holds whole lines");
    static VECTOR_INLINE void RunSteps(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t steps,
                                       const Constants& k) {
        if (!BatchesScreen || !k.screen.on) {  // Run takes the double rule where the screen is off
            RunStepsByLines<BalancedRule, true>(l, r, d, steps, k);
            return;
        }
        const ptrdiff_t step = 4 * V::Pixels;
        for (int32_t first = 0; first < steps; first += BatchSteps) {
            const int32_t count = steps - first < BatchSteps ? steps - first : BatchSteps;
            const ptrdiff_t at = step * first;
            uint32_t missed = 0;  // bit i: step i of the batch has a lane that failed
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t here = at + step * i;
                if (i % StepsPerLine<V> == 0) PrefetchAhead(l + here, r + here, d + here);
                const Screen s = ScreenOf(l + here, r + here, k);
                V::Store(d + here, s.bytes);
                missed |= static_cast<uint32_t>(!V::All(s.far)) << i;
            }
            while (missed != 0) {
                const ptrdiff_t here = at + step * __builtin_ctz(missed);
                missed &= missed - 1;
                if (!Screened(l + here, r + here, d + here, k)) Exact(l + here, r + here, d + here, k);
            }
        }
    }

    static __attribute__((noinline)) void Exact(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants& k) {
        const typename V::I left = V::Load(l);
        const typename V::I right = V::Load(r);
        const typename V::I leftProduct = V::Multiply(LuminanceOf<V>(left), AlphaOf<V>(left));
        const typename V::I rightProduct = V::Multiply(LuminanceOf<V>(right), AlphaOf<V>(right));
        const Half low = Channels(V::FractionOfWhite(V::Low(leftProduct)),
                                  V::FractionOfWhite(V::Low(rightProduct)), k);
        const Half high = Channels(V::FractionOfWhite(V::High(leftProduct)),
                                   V::FractionOfWhite(V::High(rightProduct)), k);
        const typename V::I red = ClampedChannel<V>(low.red, high.red);
        const typename V::I green = ClampedChannel<V>(low.green, high.green);
        const typename V::I blue = RedBlue ? ClampedChannel<V>(low.blue, high.blue) : V::Set(0);
        V::Store(d, V::Pack(V::Set(255), red, green, blue));
    }
};

}  // namespace
