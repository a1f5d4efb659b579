// "Balanced Colored Red Blue", vectorised, with its single-precision screen.
// Part of kernels/vector_rows-inl.h (no include guard: included once by it).

namespace {

// ---- The single-precision screen ------------------------------------------------------
//
// The balanced channels are computed first in single precision, one float
// lane per pixel, by a cheaper formula over the same real numbers; where that
// value y is far enough from every boundary between two stored bytes, it
// decides the byte and the step is done. Otherwise the step is computed again
// by the exact double rule.
//
// Why a value that passes its test gives the double rule's byte, and the
// bound E: kernels/NOTES.md, "The single-precision screen". The screen is
// used only for a finite |B| <= 4096; for any other b every step takes the
// double rule.
constexpr double ScreenLargestBalance = 4096.0;

// The byte order, in each 128-bit lane, that puts byte Low of each pixel in
// its low word and byte High in its high word (-1: zero), for V::Spread by
// byte shuffles (SSE4.1 and up).
template <int Low, int High>
inline __m128i SpreadOrder() {
    constexpr char l = Low < 0 ? char(0x80) : char(Low), h = High < 0 ? char(0x80) : char(High);
    constexpr char z = char(0x80);
    return _mm_setr_epi8(l, z, h, z, char(l | 4), z, char(h | 4), z, char(l | 8), z, char(h | 8), z, char(l | 12), z,
                         char(h | 12), z);
}

// Luminance x alpha with byte shuffles (SSE4.1 and up): the luminance byte
// products' words (117 red, and 51 green + 16 blue) taken with the word pair
// (alpha, 4 alpha) in one multiply-add, a shorter chain than the luminance
// times alpha. Every word is below 2^15 and the sum below 2^25. The pair is a
// shuffle's (alpha, alpha) times (1, 4).
template <class V>
VECTOR_INLINE typename V::I ShuffledLuminanceTimesAlpha(typename V::I p) {
    constexpr char z = char(0x80);
    static_assert(ChannelAlpha == 0, "byte order");
    const __m128i alphaAlphaOrder = _mm_setr_epi8(0, z, 0, z, 4, z, 4, z, 8, z, 8, z, 12, z, 12, z);
    const typename V::I alphas = V::MultiplyWords(V::ShuffleBytes(p, alphaAlphaOrder), V::Set(1 | (4 << 16)));
    return V::MultiplyAddWords(V::LuminanceBytePairs(p), alphas);
}

// Each channel's right x right alpha + left x left alpha (one 16-bit product
// pair summed by MultiplyAddWords), and the alphas as a word pair, left in
// the low word, with byte shuffles and word blends (SSE4.1 and up). One
// shuffle of each eye puts two of its channels in word pairs, the right
// eye's in the opposite order to the left's, so that the two blends of the
// pair make one channel's pair in each order; a channel whose pair is right
// eye first takes the alphas in that order too.
template <class V>
VECTOR_INLINE void ShuffledWeightedSums(typename V::I left, typename V::I right, typename V::I& red,
                                        typename V::I& green, typename V::I& blue, typename V::I& alphas) {
    constexpr char z = char(0x80);
    static_assert(ChannelAlpha == 0 && ChannelRed == 1 && ChannelGreen == 2 && ChannelBlue == 3, "byte order");
    const __m128i redGreenOrder = _mm_setr_epi8(1, z, 2, z, 5, z, 6, z, 9, z, 10, z, 13, z, 14, z);
    const __m128i greenRedOrder = _mm_setr_epi8(2, z, 1, z, 6, z, 5, z, 10, z, 9, z, 14, z, 13, z);
    const __m128i alphaBlueOrder = _mm_setr_epi8(0, z, 3, z, 4, z, 7, z, 8, z, 11, z, 12, z, 15, z);
    const __m128i blueAlphaOrder = _mm_setr_epi8(3, z, 0, z, 7, z, 4, z, 11, z, 8, z, 15, z, 12, z);
    const __m128i swappedWords = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const typename V::I redGreen = V::ShuffleBytes(left, redGreenOrder);
    const typename V::I greenRed = V::ShuffleBytes(right, greenRedOrder);
    const typename V::I alphaBlue = V::ShuffleBytes(left, alphaBlueOrder);
    const typename V::I blueAlpha = V::ShuffleBytes(right, blueAlphaOrder);
    alphas = V::BlendOddWords(alphaBlue, blueAlpha);
    const typename V::I rightFirst = V::ShuffleBytes(alphas, swappedWords);
    red = V::MultiplyAddWords(V::BlendOddWords(redGreen, greenRed), alphas);
    green = V::MultiplyAddWords(V::BlendOddWords(greenRed, redGreen), rightFirst);
    blue = V::MultiplyAddWords(V::BlendOddWords(blueAlpha, alphaBlue), rightFirst);
}

// Twice the starting value of one channel, for the double rule: the sum of
// the two channels for an opaque pair, else twice the integer mean
// (right x alpha + left x alpha) / 510. That sum m is at most 130050, so
// m >> 1 fits 16 bits, and (m >> 1) / 255 = ((m >> 1) x 0x8081) >> 23, taken
// as the high word of the 16-bit product shifted right by 7 (and left by 1
// for twice the mean).
template <class V, int Byte>
VECTOR_INLINE typename V::I TwiceStart(typename V::I left, typename V::I right, typename V::I leftAlpha,
                                      typename V::I rightAlpha, typename V::I opaque) {
    const typename V::I l = ChannelOf<V, Byte>(left);
    const typename V::I r = ChannelOf<V, Byte>(right);
    const typename V::I sum = V::Add(V::MultiplyWords(r, rightAlpha), V::MultiplyWords(l, leftAlpha));
    const typename V::I high = V::MultiplyHighWords(V::template ShiftRight<1>(sum), V::Set(0x8081));
    const typename V::I twiceMean = V::And(V::template ShiftRight<6>(high), V::Set(~1));
    return V::Select(opaque, V::Add(l, r), twiceMean);
}

// The float constant nearest 1/255, which is above it.
constexpr float NearestToOneIn255 = static_cast<float>(1.0 / 255.0);
static_assert(static_cast<double>(NearestToOneIn255) * 255.0 >= 1.0, "1/255 rounded up");

// The start values of a step whose pairs are not all opaque, from
// m = right x right alpha + left x left alpha, one 16-bit product pair
// summed by MultiplyAddWords: floor(fl(m) x fl32(1/255)) / 2 for an opaque
// pair, else floor(fl(m) x fl32(1/510)) (why exact: kernels/NOTES.md,
// "The start values").
template <class V>
struct WeightedStarts {
    typename V::I red, green, blue;  // m of each channel
    typename V::F scale, half;  // fl32(1/255) and 1/2 for an opaque pair, fl32(1/510) and 1 otherwise
    VECTOR_INLINE WeightedStarts(typename V::I left, typename V::I right) {
        typename V::I alphas;
        V::WeightedSums(left, right, red, green, blue, alphas);
        const typename V::I opaque = V::Equal(alphas, V::Set(0x00FF00FF));  // both alphas 255
        scale = V::SelectF(opaque, V::SetF(NearestToOneIn255), V::SetF(NearestToOneIn255 * 0.5f));
        half = V::SelectF(opaque, V::SetF(0.5f), V::SetF(1.0f));
    }

    // The start value plus p, and the start value less p, each rounded once.
    // The start's product floor x half is exact (a whole number below 2^9
    // times 1 or 1/2), so V::ExactProductAddF rounds only the sum.
    VECTOR_INLINE typename V::F Plus(typename V::I m, typename V::F p) const {
        return V::ExactProductAddF(Floor(m), half, p);
    }
    VECTOR_INLINE typename V::F Minus(typename V::I m, typename V::F p) const {
        return V::ExactProductSubF(Floor(m), half, p);
    }

  private:
    VECTOR_INLINE typename V::F Floor(typename V::I m) const { return V::FloorF(V::MulF(V::ToFloat(m), scale)); }
};

// The screen's constants of balanced colored (see the single-precision
// screen above), for the channel weights w = 0.9, 0.56 and 1: w b / 98175
// for a step of opaque pairs; w b / W for any other step; the bias 1536 + F;
// 2F in units of 2^-13; and whether the screen is used.
template <class V>
struct ColoredScreenConstants {
    typename V::F red, green, blue, redWeighted, greenWeighted, blueWeighted, bias;
    typename V::I twiceF;
    bool on;
};

template <class V>
ColoredScreenConstants<V> PrepareColoredScreen(const KernelConstants& k) {
    const double b = k.balance;
    const bool on = Magnitude(b) <= ScreenLargestBalance;  // false for a NaN
    const auto lane = [on](double v) { return V::SetF(static_cast<float>(on ? v : 0.0)); };
    // F in units of 2^-13, the least above D: at most 10 for every |B| <= 4096.
    const int32_t units = on ? static_cast<int32_t>((4.2 * Magnitude(b) + 1280.0) * 0x1p-11 * (1.0 + 0x1p-20)) + 1 : 0;
    return ColoredScreenConstants<V>{lane(0.9 * b / 98175.0),
                                     lane(0.56 * b / 98175.0),
                                     lane(b / 98175.0),
                                     lane(0.9 * b / WhiteNumerator),
                                     lane(0.56 * b / WhiteNumerator),
                                     lane(b / WhiteNumerator),
                                     lane(1536.0 + units * 0x1p-13),
                                     V::Set(2 * units),
                                     on};
}

// The test of the single-precision screen on a step's three channel values:
// whether each one's fraction, biased by 1536 + F, is at least 2F (in units of
// 2^-13) in every lane but those whose eyes weigh the same (n = 0), which need
// no margin.
template <class V>
VECTOR_INLINE bool FractionsPass(typename V::I n, typename V::F red, typename V::F green, typename V::F blue,
                                 const ColoredScreenConstants<V>& s) {
    const typename V::I bits = V::Set(0x1FFF);
    const auto fraction = [&](typename V::F y) { return V::And(V::Bits(V::AddF(y, s.bias)), bits); };
    const typename V::I least = V::MinOfSmall(V::MinOfSmall(fraction(red), fraction(green)), fraction(blue));
    return V::NoneSetOutside(V::Equal(n, V::Set(0)), V::Greater(s.twiceF, least));
}

// Whether a mode's offset kernel scales an opaque pair's luminance by the
// reciprocal of 98175 (instead of the division by 25034625 of the product,
// which for alpha 255 is the same real number as luminance / 98175, and so
// the same double, as the plain kernel's division).
template <class Lanes, bool ScaleByReciprocal>
struct BalancedColoredRule {
    static constexpr bool RunsEdgeSteps = false;  // see RunClamped
    typedef Lanes V;
    struct Constants {
        double balance;
        ColoredScreenConstants<V> colored;
        bool opaqueSteps;  // whether to look for steps of opaque pairs (see Sample)
    };
    static Constants Prepare(const KernelConstants& k) {
        return Constants{k.balance, PrepareColoredScreen<V>(k), true};
    }

    // A step of opaque pairs only has cheaper values, but where such steps
    // come seldom and scattered (footage with translucent pixels strewn
    // through it, say) the test for one, and the branch it sends astray,
    // cost more than the cheaper steps save. So each run of StepsPerSample
    // steps looks for them only if at least half of its first eight steps are
    // such steps. The sample reads the run's first pixels, which the run reads
    // next: a sample spread along the row costs more than it saves, as its
    // scattered reads stall the processor's prefetching of the row.
    static constexpr int32_t StepsPerSample = 256;
    static void Sample(Constants& k, const uint8_t* l, const uint8_t* r, int32_t count) {
        const int32_t steps = count / V::Pixels < 8 ? count / V::Pixels : 8;
        int32_t opaque = 0;
        for (int32_t i = 0; i < steps; ++i) {
            const ptrdiff_t at = 4 * V::Pixels * i;
            if (V::AlphasAllSet(V::And(V::Load(l + at), V::Load(r + at)))) ++opaque;
        }
        k.opaqueSteps = 2 * opaque >= steps;
    }

    // For an opaque pair the numerator is the luminance itself, scaled by the
    // reciprocal; otherwise luminance x alpha, divided.
    static VECTOR_INLINE typename V::D Fraction(typename V::I product, typename V::I luminance, typename V::I opaque,
                                                bool high) {
        if (!ScaleByReciprocal) return V::FractionOfWhite(high ? V::High(product) : V::Low(product));
        const typename V::I numerator = V::Select(opaque, luminance, product);
        return V::FractionOfWhiteOrScaled(high ? V::High(numerator) : V::Low(numerator),
                                          high ? V::HighMask(opaque) : V::LowMask(opaque), Reciprocal98175);
    }

    // A step's values y for red, green and blue (see the single-precision
    // screen above), and the difference of its eyes' numerators in float,
    // whose bits are zero exactly where the two are the same.
    struct StepValues {
        typename V::F red, green, blue, difference;
    };

    // An opaque pair's fraction is the same real number as luminance x 255 /
    // 25034625, so both kinds of pair could take the product; but a step of
    // opaque pairs only, common in photographs, skips the means and the
    // products where the run looks for such steps (see Sample).
    template <bool LookForOpaque>
    static VECTOR_INLINE void ValuesOf(const uint8_t* l, const uint8_t* r, const Constants& k, StepValues& v) {
        const typename V::I left = V::Load(l);
        const typename V::I right = V::Load(r);
        if (LookForOpaque && V::AlphasAllSet(V::And(left, right))) {
            OpaqueValuesOf(left, right, k.colored, v);
        } else {
            MixedValuesOf(left, right, k.colored, v);
        }
    }

    static VECTOR_INLINE void OpaqueValuesOf(typename V::I left, typename V::I right,
                                             const ColoredScreenConstants<V>& s, StepValues& v) {
        v.difference = V::ToFloat(V::LuminanceDifference(left, right));
        // Red and green sums side by side in 16-bit halves (each at most 510).
        const typename V::I redGreen = V::Add(V::template Spread<ChannelRed, ChannelGreen>(left),
                                              V::template Spread<ChannelRed, ChannelGreen>(right));
        const typename V::F redSum = V::ToFloat(V::And(redGreen, V::Set(0xFFFF)));
        const typename V::F greenSum = V::ToFloat(V::template ShiftRight<16>(redGreen));
        const typename V::F blueSum =
            V::ToFloat(V::Add(ChannelOf<V, ChannelBlue>(left), ChannelOf<V, ChannelBlue>(right)));
        // The start value is half the sum, exactly.
        const typename V::F half = V::SetF(0.5f);
        v.red = V::ExactProductAddF(redSum, half, V::MulF(v.difference, s.red));
        v.green = V::ExactProductSubF(greenSum, half, V::MulF(v.difference, s.green));
        v.blue = V::ExactProductSubF(blueSum, half, V::MulF(v.difference, s.blue));
    }

    static VECTOR_INLINE void MixedValuesOf(typename V::I left, typename V::I right, const ColoredScreenConstants<V>& s,
                                            StepValues& v) {
        v.difference = V::ToFloat(V::Sub(V::LuminanceTimesAlpha(left), V::LuminanceTimesAlpha(right)));
        const WeightedStarts<V> starts(left, right);
        v.red = starts.Plus(starts.red, V::MulF(v.difference, s.redWeighted));
        v.green = starts.Minus(starts.green, V::MulF(v.difference, s.greenWeighted));
        v.blue = starts.Minus(starts.blue, V::MulF(v.difference, s.blueWeighted));
    }

    // Stores the step's bytes where its values pass the screen.
    static VECTOR_INLINE bool StoreScreened(const StepValues& v, uint8_t* d, const ColoredScreenConstants<V>& s) {
        if (!FractionsPass<V>(V::Bits(v.difference), v.red, v.green, v.blue, s)) return false;
        V::Store(d, V::Pack(V::Set(255), V::TruncateF(v.red), V::TruncateF(v.green), V::TruncateF(v.blue)));
        return true;
    }

    static VECTOR_INLINE void Run(const uint8_t* l, const uint8_t* r, uint8_t* d, const Constants& k) {
        RunSteps(l, r, d, 1, k);
    }

    // `steps` whole steps of one sampled run, BatchSteps at a time in two
    // passes: first every step's values, kept in a small buffer, then every
    // step's screen and store. Each pass's chain from load to result is about
    // half the whole step's, so the processor overlaps more steps at once.
    static constexpr int32_t BatchSteps = 16;
    static_assert(BatchSteps % StepsPerLine<V> == 0, "a batch holds whole lines");
    static VECTOR_INLINE void RunSteps(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t steps,
                                       const Constants& k) {
        if (!k.colored.on) {
            const ptrdiff_t step = 4 * V::Pixels;
            for (int32_t i = 0; i < steps; ++i) {
                if (i % StepsPerLine<V> == 0) PrefetchAhead(l + step * i, r + step * i, d + step * i);
                Exact(l + step * i, r + step * i, d + step * i, k.balance);
            }
        } else if (k.opaqueSteps) {
            RunBatches<true>(l, r, d, steps, k);
        } else {
            RunBatches<false>(l, r, d, steps, k);
        }
    }
    template <bool LookForOpaque>
    static VECTOR_INLINE void RunBatches(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t steps,
                                         const Constants& k) {
        const ptrdiff_t step = 4 * V::Pixels;
        StepValues values[BatchSteps];
        for (int32_t first = 0; first < steps; first += BatchSteps) {
            const int32_t count = steps - first < BatchSteps ? steps - first : BatchSteps;
            const ptrdiff_t at = step * first;
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t here = at + step * i;
                if (i % StepsPerLine<V> == 0) PrefetchAhead(l + here, r + here, d + here);
                ValuesOf<LookForOpaque>(l + here, r + here, k, values[i]);
            }
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t here = at + step * i;
                if (!StoreScreened(values[i], d + here, k.colored)) Exact(l + here, r + here, d + here, k.balance);
            }
        }
    }

    static __attribute__((noinline)) void Exact(const uint8_t* l, const uint8_t* r, uint8_t* d, double balance) {
        const typename V::D b = V::SetD(balance);
        const typename V::I left = V::Load(l);
        const typename V::I right = V::Load(r);
        const typename V::I leftAlpha = AlphaOf<V>(left);
        const typename V::I rightAlpha = AlphaOf<V>(right);
        const typename V::I opaque = V::Equal(AlphaOf<V>(V::And(left, right)), V::Set(0xFF));
        const typename V::I leftLuminance = LuminanceOf<V>(left);
        const typename V::I rightLuminance = LuminanceOf<V>(right);
        const typename V::I leftProduct = V::Multiply(leftLuminance, leftAlpha);
        const typename V::I rightProduct = V::Multiply(rightLuminance, rightAlpha);
        typename V::D dLow, dHigh;
        {
            const typename V::D lf = Fraction(leftProduct, leftLuminance, opaque, false);
            const typename V::D rf = Fraction(rightProduct, rightLuminance, opaque, false);
            dLow = V::MulD(V::SubD(lf, rf), b);
        }
        {
            const typename V::D lf = Fraction(leftProduct, leftLuminance, opaque, true);
            const typename V::D rf = Fraction(rightProduct, rightLuminance, opaque, true);
            dHigh = V::MulD(V::SubD(lf, rf), b);
        }
        const typename V::D half = V::SetD(0.5);
        const typename V::I red2 = TwiceStart<V, ChannelRed>(left, right, leftAlpha, rightAlpha, opaque);
        const typename V::D redWeight = V::SetD(0.9);
        const typename V::I red =
            ClampedChannel<V>(V::AddD(V::MulD(dLow, redWeight), V::MulD(V::Low(red2), half)),
                              V::AddD(V::MulD(dHigh, redWeight), V::MulD(V::High(red2), half)));
        const typename V::I green2 = TwiceStart<V, ChannelGreen>(left, right, leftAlpha, rightAlpha, opaque);
        const typename V::D greenWeight = V::SetD(0.56);
        const typename V::I green =
            ClampedChannel<V>(V::SubD(V::MulD(V::Low(green2), half), V::MulD(dLow, greenWeight)),
                              V::SubD(V::MulD(V::High(green2), half), V::MulD(dHigh, greenWeight)));
        const typename V::I blue2 = TwiceStart<V, ChannelBlue>(left, right, leftAlpha, rightAlpha, opaque);
        const typename V::I blue = ClampedChannel<V>(V::SubD(V::MulD(V::Low(blue2), half), dLow),
                                                     V::SubD(V::MulD(V::High(blue2), half), dHigh));
        V::Store(d, V::Pack(V::Set(255), red, green, blue));
    }
};

}  // namespace
