// The lanes' shared steps of the vectorised rules: the channels, the
// luminance and its quotients, the clamp to a byte, and how a rule walks a
// run of whole steps, asking for its lines ahead. Part of kernels/vector_rows-inl.h
// (no include guard: included once by it, for each instruction set).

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
// divisor) < 2^32 (why: kernels/NOTES.md, "Quotients by a multiply").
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

// The balanced rules' white: luminance x alpha of an opaque white pixel.
constexpr double WhiteNumerator = 25034625.0;

inline double Magnitude(double v) { return v < 0.0 ? -v : v; }

// Every rule asks for its sources' lines PrefetchBytes ahead of its steps,
// one request per 64-byte line of each source; the balanced rules ask for
// their destination's lines as well, the grey anaglyphs do not (the
// measurements: kernels/NOTES.md, "Asking for lines ahead").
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

}  // namespace
