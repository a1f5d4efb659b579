// The vectorised per-pixel rules of the anaglyph and balanced modes, and the
// two row walks (plain and offset) around them, written once over a lanes
// type V that a row file supplies for its instruction set:
//
//   V::Pixels          pixels per step (4 with SSE, 8 with AVX2, 16 with AVX-512)
//   V::MaskedMoves     whether V::LoadPart(p, count) and V::StorePart(p, v,
//                      count) move the first `count` pixels of a step alone
//   V::I               one 32-bit lane per pixel
//   V::D               one double lane per pixel of half a step
//   V::Low/High(I)     the lanes of the first/second half as doubles
//   V::Truncate(D, D)  both halves truncated to 32 bits (cvttpd: NaN and
//                      values out of range give INT32_MIN)
//   V::Pack(a, r, g, b) four channels of 32-bit lanes as pixels, each
//                      saturated to 0..255 (signed then unsigned saturation)
//   V::FractionOfWhite(D n)  the correctly rounded n / 25034625.0
//   V::FractionOfWhiteOrScaled(D n, D mask, s)  n x s in the mask's lanes,
//                      FractionOfWhite(n) in the others
//   V::BiasedPixels<Blue>(r, g, b)  opaque pixels whose red, green and blue
//                      (0 unless Blue) are bits 15 to 22 of r, g and b
//   V::LuminanceTimesAlpha(p)  each pixel's luminance times its alpha
//   V::LuminanceBytePairs(p)  (SSE4.1 and up) 117 red, and 51 green + 16 blue,
//                      as a word pair
//   V::WeightedSums(l, r, ...)  each channel's r x r alpha + l x l alpha,
//                      and the alphas as a word pair
//   V::ExactProductAddF(a, b, c)  a x b + c (and ExactProductSubF, a x b - c)
//                      rounded once, for an exact product a x b
//   and plain lane arithmetic (And, Add, Multiply, MultiplyWords, ...).
//
// This header has no include guard: a row file includes it once, after the
// target pragma of its instruction set, so that every function here is
// compiled for that set. Everything is in an anonymous namespace, so no
// function compiled for one set can stand in for another at link time.
//
// Every double step is the scalar rule's, in its order and grouping; the
// integer steps are exact rewritings whose every input is covered by the
// exhaustive tests (the quotients of each luminance x alpha product, each
// alpha-weighted channel sum, each blue).


namespace {

#define VECTOR_INLINE inline __attribute__((always_inline))

// The host may call with the stack aligned to 4 bytes only; the row
// functions realign it once for the vector spills below them.
#define VECTOR_ROW __attribute__((force_align_arg_pointer))

// The double nearest to 1/98175, the balanced colored offset kernel's scale.
constexpr double Reciprocal98175 = 1.0185892538833716e-05;

template <class V>
VECTOR_INLINE typename V::I AlphaOf(typename V::I p) {
    return V::And(p, V::Set(0xFF));
}

// The channel at byte `Byte` of each pixel, 0..255.
template <class V, int Byte>
VECTOR_INLINE typename V::I ChannelOf(typename V::I p) {
    if constexpr (Byte == 3) return V::template ShiftRight<24>(p);
    return V::And(V::template ShiftRight<8 * Byte>(p), V::Set(0xFF));
}

// 117 red + 204 green + 64 blue (V::Luminance does it with the instructions it has).
template <class V>
VECTOR_INLINE typename V::I LuminanceOf(typename V::I p) {
    return V::Luminance(p);
}

// The pixel's even bytes (alpha, green) and odd bytes (red, blue) as 16-bit
// pairs, each pair multiplied and summed: the luminance with SSE2 alone.
template <class V>
VECTOR_INLINE typename V::I LuminanceByWordPairs(typename V::I p) {
    const typename V::I byteMask = V::Set(0x00FF00FF);
    const typename V::I alphaGreen = V::And(p, byteMask);
    const typename V::I redBlue = V::And(V::template ShiftRight<8>(p), byteMask);
    return V::Add(V::MultiplyAddWords(alphaGreen, V::Set(204 << 16)),
                  V::MultiplyAddWords(redBlue, V::Set(117 | (64 << 16))));
}

// Byte weights for the unsigned-by-signed byte products (alpha 0, red 117,
// green 51, blue 16, no pair sum above 32767), and the word weights that then
// add red's pair to four times green and blue's: 117 r + 4 (51 g + 16 b).
constexpr int32_t LuminanceByteWeights = (117 << 8) | (51 << 16) | (16 << 24);
constexpr int32_t LuminanceWordWeights = 1 | (4 << 16);

// floor(n / divisor) for 0 <= n <= 25034625 as (n x M) >> 48, M = ceil(2^48 /
// divisor) < 2^32: n x M exceeds n x 2^48 / divisor by less than 1/divisor of
// 2^48 for every such n, so it never reaches the next multiple.
constexpr int32_t QuotientFactor98175 = static_cast<int32_t>(2867073866u);
constexpr int32_t QuotientFactor122120 = static_cast<int32_t>(2304904821u);

template <class V>
VECTOR_INLINE typename V::I QuotientOf(typename V::I n, int32_t factor) {
    return V::High48OfProducts(n, V::Set(factor));
}

// ClampToByte of both halves, up to the saturation in V::Pack: the upper
// bound first (a NaN passes it), then the truncation, whose INT32_MIN for a
// NaN or a huge negative value and whose negatives all saturate to 0.
template <class V>
VECTOR_INLINE typename V::I ClampedChannel(typename V::D low, typename V::D high) {
    const typename V::D top = V::SetD(255.0);
    return V::Truncate(V::MinD(top, low), V::MinD(top, high));
}

// ---- The single-precision screen of the balanced modes ------------------------
//
// The balanced channels are computed first in single precision, one float
// lane per pixel, by a cheaper formula over the same real numbers; where that
// value y is far enough from every boundary between two stored bytes, it
// decides the byte and the step is done. Otherwise the step is computed again
// by the exact double rule.
//
// The stored byte is S(v) = saturate(trunc(min(255, v))), ClampedChannel's
// and V::Pack's, non-decreasing in v (each of its steps is), and for
// |v| < 2^31 the min changes nothing. So if x is the double rule's value and
// lo <= x <= hi, S(lo) = S(hi) gives S(x). With E a bound on |y - x| (below),
// lo = fl(y - E) and hi = fl(y + E) bracket x when E also covers the
// rounding of those two operations.
//
// The bound. u = 2^-24 is the float unit roundoff; W = 25034625; B is the
// double b, K a double channel constant (leftToRed...); n_l, n_r the
// luminance x alpha products, L = n_l / W and R = n_r / W in 0..1. A float
// op rounds its exact result r to r(1 + t), |t| <= u; fl32 of a double
// constant errs by at most u relative (1.01u when it is itself a rounded
// quotient). Products of several such factors are bounded to first order,
// the second-order terms absorbed in the last digit given. Where a tiny b
// makes a constant or a product underflow, the float result errs by less
// than 2^-100 absolutely instead, far inside every E below. "Ideal" is the
// rule's expression over the reals, with L, R and the double constants. The
// double rule rounds the same expression with unit roundoff 2^-53 at each of
// at most eight steps (its fractions err by at most two double roundings),
// so its distance to the ideal value is below 0.01u of the float's bound.
// Balanced red-green and red-blue use a screen of their own (BiasedScreen).
//
// Balanced colored, on a step of opaque pairs only, computes
// y = fl(p + c) for red and fl(c - p) for green and blue, with
// p = fl(fl(D_L) x fl32(wB / 98175)) for the channel's weight w (0.9, 0.56,
// 1), D_L the exact luminance difference (below 2^17), and c the exact
// start value, half the sum of the eyes' channels (a multiple of 1/2 in
// 0..255, exact in float). p errs from w(L - R)B by at most 2.1u|B|, the
// sum by u(|B| + 255):
//   |y - ideal| <= 3.1u|B| + 255u,
// so that y, like the values of the other steps (below), is within
// 4.2u|B| + 256u of x, and takes the same test.
// On any other step (and on a step of opaque pairs where the row does not
// look for them, see BalancedColoredRule::Sample) it computes
// y = fl(p + c) for red and fl(c - p) for green and blue, with
// p = fl(fl(n_l - n_r) x fl32(wB / W))
// (the integer difference is exact, |n_l - n_r| < 2^25, and rounds once in
// float) and c the exact start value (a multiple of 1/2 in 0..255, exact in
// float). p errs from w(L - R)B by at most 3.1u|B|, the sum by u(|B| + 255):
//   |y - ideal| <= 4.1u|B| + 255u.
// With the double rule's distance to the ideal value, |y - x| < 4.2u|B| + 256u.
// The test is on z = fl(y + 1536 + F). For y in [-511, 511], z lies in
// [1024, 2048), where a float's last bit is worth q = 2^-13, its low 13 bits
// are its fraction f in units of q, and a rounding errs by at most q/2 = 1024u.
// F is the least multiple of q above D = 4.2u|B| + 1280u, so
// |z - (x + 1536 + F)| < D < F. Where f q >= 2F, x + 1536 lies in
// (z - F - D, z - F + D), inside (z - 2F, z), inside [floor(z), floor(z) + 1),
// and so does y + 1536 (y is nearer x than D): x and y lie between the same
// two whole numbers, where S is constant, so the byte is S(y). A y outside
// [-511, 511] (where z means nothing) is far from every byte but 0 and 255,
// and so is x, within D of it: S(x) = S(y) whatever the test says.
// Where n_l = n_r, the double rule's d is (f - f) x B = 0 (both eyes'
// fractions are the same double, taken the same way), so its value is the
// start value c itself, and y is c (p = 0): those lanes need no margin and
// pass whatever their fraction.
// For an opaque pair, p of a step of opaque pairs is the same real w(L - R)B
// as fl(n_l - n_r) x wB / W, luminance x 255 / 25034625 being luminance / 98175.
//
// The screen is used only for a finite |B| <= 4096, where no float step
// overflows and every |y| < 2^15; for any other b every step takes the
// double rule.
constexpr double ScreenLargestBalance = 4096.0;
constexpr double WhiteNumerator = 25034625.0;

inline double Magnitude(double v) { return v < 0.0 ? -v : v; }

// ---- The biased screen of balanced red-green and red-blue --------------------------
//
// These two rules screen each channel biased by 256 + E, for the channel
// constant K and b's double B (u, W, n_l, n_r, L and R as in the
// single-precision screen above):
//   y = fl(fl(fl(n_l) x A) + fl(H - fl(fl(n_r) x C))) for red, green and
//   blue swapping the roles of L and R, with A = fl32((K + B) / W),
//   C = fl32(B / W) and H = fl32(B + 256 + E),
// the real value v + 256 + E, v = L(K + B) + B - RB the rule's value. The
// screen is used where v lies in [0, 255] for every L and R in [0, 1]: v is
// bilinear in L and R, so that holds when its corners 0, B, K + B and K + 2B
// do, for each channel's K, as for every b the "Balance" slider allows. Then
// |K + B| and |B| are at most 255, and every value here lies in [256, 512),
// where a float's last bit is worth 2^-15 and a rounding errs by at most
// 2^-16 = 256u. The two products err by at most 3.1u|K + B| and 3.1u|B|, and
// H, the difference and the sum by 256u each:
//   |y - (v + 256 + E)| <= 3.1u(|K + B| + |B|) + 768u,
// and the double rule's value x is within 0.01u(|K| + 2|B|) of v, so
// |y - (x + 256 + E)| < D = 3.2u(max |K + B| + |B|) + 800u. E is the least
// multiple of 2^-15 above D; y lies in (256, 512).
// The test. y's fraction f = y - floor(y) is the low 15 bits of its pattern,
// in units of 2^-15, and floor(y) - 256 is bits 15 to 22. Where f >= 2E,
// x + 256 lies in (y - D - E, y + D - E), inside (y - 2E, y), inside
// [floor(y), floor(y) + 1): so floor(x) = floor(y) - 256 >= 0, which is
// trunc(x) and, below 256, the stored byte S(x). The output depends on the
// two products alone; where the eyes are both black (or transparent) or both
// white, whose values are often whole numbers (B, K + B) and so fail the
// test, the row knows the pixel already, from the scalar rule run once for
// each such pair. For any other b every step takes the double rule.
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

// Every rule asks for its sources' lines PrefetchBytes ahead of its steps,
// one request per 64-byte line of each source. The grey anaglyphs keep up
// with memory, nearly, and the requests keep more of their lines in flight
// than the processor's own prefetching does. The balanced rules are bound by
// their arithmetic more than by memory, and a plain row of theirs gains
// little; but an offset row's clamped columns break its stream of loads
// twice, and the processor's own prefetching seems to fall behind at each
// break: from memory, without the requests, their offset rows took up to
// 1.15 times a plain row, and with them at most 1.07.
//
// The balanced rules ask for their destination's lines as well. Without
// that, their rows' speed from memory hung on where the frames lay within
// their pages: with the three frames at the start of a page, as the host
// gives them, a balanced colored plain row took 0.39-0.41 ns a pixel, and
// 64 bytes into a page 0.32-0.33; its offset row took 0.39-0.42 at either
// place. Asking for the destination's lines too, both rows took 0.33-0.37
// at either place. The grey anaglyphs do not: the request made their AVX2
// plain rows 4-5 % slower, and gained them nothing clear on AVX-512.
constexpr int32_t PrefetchBytes = 2048;

// Asks for the lines PrefetchBytes past `l` and `r`, and past `d` where
// `d` is not null. An address past the row is made as an integer (a
// prefetch never faults).
VECTOR_INLINE void PrefetchAhead(const uint8_t* l, const uint8_t* r, const uint8_t* d) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(l) + PrefetchBytes));
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(r) + PrefetchBytes));
    if (d != nullptr)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(d) + PrefetchBytes), 1);
}

// The steps of a source's 64-byte line: the rules ask ahead once per line,
// from the step that starts it.
template <class V>
constexpr int32_t StepsPerLine = 64 / (4 * V::Pixels);

// `steps` whole steps of a rule that runs one step at a time (Mode::Run), a
// line of each source at a time, asking ahead at each line's start (for the
// destination's lines too where AskForDestination); the steps past the last
// whole line ask for nothing.
template <class Mode, bool AskForDestination>
VECTOR_INLINE void RunStepsByLines(const uint8_t* l, const uint8_t* r, uint8_t* d, int32_t steps,
                                   const typename Mode::Constants& k) {
    constexpr int32_t perLine = StepsPerLine<typename Mode::V>;
    const ptrdiff_t step = 4 * Mode::V::Pixels;
    int32_t i = 0;
    for (; i <= steps - perLine; i += perLine) {
        PrefetchAhead(l + step * i, r + step * i, AskForDestination ? d + step * i : nullptr);
        for (int32_t j = i; j < i + perLine; ++j) Mode::Run(l + step * j, r + step * j, d + step * j, k);
    }
    for (; i < steps; ++i) Mode::Run(l + step * i, r + step * i, d + step * i, k);
}

// ---- "Red Green LR" and "Red Blue LR" ---------------------------------------------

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
    // written anew. A step of 16 pixels falls short twice as often as one of
    // 8 (about one in 14 on footage), and its branch, mispredicted each
    // time, threw away the loads issued past it: from memory, balanced
    // red-blue's rows took 0.50 ns a pixel with it and 0.35 without. With
    // narrower steps the branch costs less than the second look, which
    // made the AVX2 rows 8 % slower from the cache and 1 to 3 % slower from
    // memory; they keep it.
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

// ---- "Balanced Colored Red Blue" -----------------------------------------------------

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
// m = right x right alpha + left x left alpha (at most 130050), one 16-bit
// product pair summed by MultiplyAddWords. For an opaque pair m is
// 255 (left + right), and the start value is floor(fl(m) x fl32(1/255)) / 2;
// otherwise the integer mean m / 510 is floor(fl(m) x fl32(1/510)). m is
// exact in float; fl32(1/255), and so fl32(1/510), is above the real
// reciprocal, so a multiple never falls below its quotient, and the excess,
// below 2^-22 of the quotient, never reaches the next integer (the tests take
// every m through the kernels). Either start is a multiple of 1/2 below 256,
// exact in float.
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

// ---- The row walks -----------------------------------------------------------------------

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
        // any bytes these steps stored. (From memory, balanced red-green and
        // red-blue's offset rows at 24 columns took 1 to 4 points less of
        // their plain rows this way, and from the cache 1 to 3.)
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
                // gain nothing on so few, and their set-up cost more (from
                // memory, an offset row at 24 columns took 1 to 7 points less
                // of its plain row this way; balanced colored on opaque
                // frames, 1.27-1.31 times its plain row, 1.19-1.24 this way).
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

template <class V>
constexpr VectorRowSet MakeVectorRowSet() {
    return VectorRowSet{{
                            {VectorPlainRow<AnaglyphRule<V, false>>, VectorOffsetRow<AnaglyphRule<V, false>>},
                            {VectorPlainRow<AnaglyphRule<V, true>>, VectorOffsetRow<AnaglyphRule<V, true>>},
                            {VectorPlainRow<BalancedRule<V, false>>, VectorOffsetRow<BalancedRule<V, false>>},
                            {VectorPlainRow<BalancedRule<V, true>>, VectorOffsetRow<BalancedRule<V, true>>},
                            {VectorPlainRow<BalancedColoredRule<V, false>>,
                             VectorOffsetRow<BalancedColoredRule<V, true>>},
                        },
                        FractionsOfWhite<V>};
}

}  // namespace
