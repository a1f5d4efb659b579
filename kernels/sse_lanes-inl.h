// The lanes of the SSE2 and SSE4.1 row files (see vector_rows-inl.h): four
// pixels a step, two doubles a half. SSE4.1 (with SSSE3) brings the 32-bit
// product, the blends and the byte shuffle; SSE2 builds them from older
// instructions. No include guard: included once by each of the two row
// files, after its VECTOR_TARGET_BEGIN (if any), into an anonymous namespace.

namespace {

template <bool Sse41>
struct SseLanes {
    static constexpr int32_t Pixels = 4;
    static constexpr bool MaskedMoves = false;
    typedef __m128i I;
    typedef __m128d D;

    static VECTOR_INLINE I Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static VECTOR_INLINE void Store(uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static VECTOR_INLINE void StoreD(double* p, D v) { _mm_storeu_pd(p, v); }
    static VECTOR_INLINE I Set(int32_t v) { return _mm_set1_epi32(v); }
    static VECTOR_INLINE I And(I a, I b) { return _mm_and_si128(a, b); }
    static VECTOR_INLINE I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static VECTOR_INLINE I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static VECTOR_INLINE I Or(I a, I b) { return _mm_or_si128(a, b); }
    template <int N>
    static VECTOR_INLINE I ShiftRight(I a) {
        return _mm_srli_epi32(a, N);
    }
    static VECTOR_INLINE I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static VECTOR_INLINE I MultiplyAddWords(I a, I b) { return _mm_madd_epi16(a, b); }
    // Lanes below 256 in their low word: the 16-bit products are exact.
    static VECTOR_INLINE I MultiplyWords(I a, I b) { return _mm_mullo_epi16(a, b); }
    static VECTOR_INLINE I MultiplyHighWords(I a, I b) { return _mm_mulhi_epu16(a, b); }
    // Non-negative 32-bit lanes whose products stay below 2^31.
    static VECTOR_INLINE I Multiply(I a, I b) {
        if constexpr (Sse41) {
            return _mm_mullo_epi32(a, b);
        } else {
            const __m128i even = _mm_mul_epu32(a, b);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
            return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
        }
    }
    // Lanes of `mask` are all ones or all zeros.
    static VECTOR_INLINE I Select(I mask, I yes, I no) {
        if constexpr (Sse41) {
            return _mm_blendv_epi8(no, yes, mask);
        } else {
            return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
        }
    }
    // With SSSE3, each pixel's luminance byte products as a word pair: 117
    // red, and 51 green + 16 blue.
    static VECTOR_INLINE I LuminanceBytePairs(I p) { return _mm_maddubs_epi16(p, Set(LuminanceByteWeights)); }
    static VECTOR_INLINE I Luminance(I p) {
        if constexpr (Sse41) {
            return _mm_madd_epi16(LuminanceBytePairs(p), Set(LuminanceWordWeights));
        } else {
            return LuminanceByWordPairs<SseLanes>(p);
        }
    }
    // Bits 48 and up of each lane's 64-bit product with m, for products below 2^64.
    static VECTOR_INLINE I High48OfProducts(I a, I m) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, m), 48);
        const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), m), 16);
        if constexpr (Sse41) {
            return _mm_blend_epi16(even, odd, 0xCC);
        } else {
            return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
        }
    }
    static VECTOR_INLINE D Low(I v) { return _mm_cvtepi32_pd(v); }
    static VECTOR_INLINE D High(I v) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)); }
    static VECTOR_INLINE D LowMask(I m) { return _mm_castsi128_pd(_mm_unpacklo_epi32(m, m)); }
    static VECTOR_INLINE D HighMask(I m) { return _mm_castsi128_pd(_mm_unpackhi_epi32(m, m)); }
    static VECTOR_INLINE I Truncate(D low, D high) {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    }
    static VECTOR_INLINE D SetD(double v) { return _mm_set1_pd(v); }
    static VECTOR_INLINE D AddD(D a, D b) { return _mm_add_pd(a, b); }
    static VECTOR_INLINE D SubD(D a, D b) { return _mm_sub_pd(a, b); }
    static VECTOR_INLINE D MulD(D a, D b) { return _mm_mul_pd(a, b); }
    // a < b ? a : b, lane by lane; b when either is a NaN.
    static VECTOR_INLINE D MinD(D a, D b) { return _mm_min_pd(a, b); }
    static VECTOR_INLINE D SelectD(D mask, D yes, D no) {
        if constexpr (Sse41) {
            return _mm_blendv_pd(no, yes, mask);
        } else {
            return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
        }
    }
    static VECTOR_INLINE D FractionOfWhite(D n) { return _mm_div_pd(n, _mm_set1_pd(25034625.0)); }

    // Single precision, one lane per pixel, for the screen (ScreenedBytes).
    typedef __m128 F;
    static VECTOR_INLINE F ToFloat(I v) { return _mm_cvtepi32_ps(v); }
    static VECTOR_INLINE F SetF(float v) { return _mm_set1_ps(v); }
    static VECTOR_INLINE F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static VECTOR_INLINE F SubF(F a, F b) { return _mm_sub_ps(a, b); }
    static VECTOR_INLINE F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static VECTOR_INLINE I TruncateF(F v) { return _mm_cvttps_epi32(v); }
    // a x b + c and a x b - c where the product a x b is exact.
    static VECTOR_INLINE F ExactProductAddF(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static VECTOR_INLINE F ExactProductSubF(F a, F b, F c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    // floor(v), for 0 <= v < 2^31 without SSE4.1.
    static VECTOR_INLINE F FloorF(F v) {
        if constexpr (Sse41) {
            return _mm_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        } else {
            return _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
        }
    }
    static VECTOR_INLINE F SelectF(I mask, F yes, F no) {
        const __m128 m = _mm_castsi128_ps(mask);
        if constexpr (Sse41) {
            return _mm_blendv_ps(no, yes, m);
        } else {
            return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
        }
    }
    // The bit pattern of each float lane.
    static VECTOR_INLINE I Bits(F v) { return _mm_castps_si128(v); }
    // The lesser of each pair of lanes in 0..32767 (whose high words are 0).
    static VECTOR_INLINE I MinOfSmall(I a, I b) { return _mm_min_epi16(a, b); }
    // All ones in the lanes where a > b (signed).
    static VECTOR_INLINE I Greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    // Opaque pixels whose red, green and blue (0 unless Blue) are bits 15 to
    // 22 of r, g and b.
    template <bool Blue>
    static VECTOR_INLINE I BiasedPixels(I r, I g, I b) {
        const __m128i green = _mm_slli_epi32(g, 1);  // bytes -, -, green, -
        if constexpr (Sse41) {
            const __m128i alphaRed = _mm_or_si128(_mm_srli_epi32(r, 7), Set(0xFF));  // bytes 255, red, -, -
            const __m128i greenBlue = Blue ? _mm_blendv_epi8(green, _mm_slli_epi32(b, 9), Set(~0xFFFFFF))
                                           : _mm_and_si128(green, Set(0xFF0000));
            return _mm_blend_epi16(alphaRed, greenBlue, 0xAA);
        } else {
            const __m128i alphaRed = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(r, 7), Set(0xFF00)), Set(0xFF));
            const __m128i alphaRedGreen = _mm_or_si128(alphaRed, _mm_and_si128(green, Set(0xFF0000)));
            return Blue ? _mm_or_si128(alphaRedGreen, _mm_slli_epi32(_mm_srli_epi32(b, 15), 24)) : alphaRedGreen;
        }
    }
    // Whether every lane of `mask` (all ones or all zeros) is all ones.
    static VECTOR_INLINE bool All(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)) == 0xF; }
    // n x scale in the lanes of `scaled`, FractionOfWhite(n) in the others.
    static VECTOR_INLINE D FractionOfWhiteOrScaled(D n, D scaled, double scale) {
        return SelectD(scaled, _mm_mul_pd(n, _mm_set1_pd(scale)), FractionOfWhite(n));
    }

    // Whether v has no bit set where `mask` has none (the lanes of both all
    // ones or all zeros, which is all the SSE2 form looks at).
    static VECTOR_INLINE bool NoneSetOutside(I mask, I v) {
        if constexpr (Sse41) {
            return _mm_testc_si128(mask, v) != 0;
        } else {
            return _mm_movemask_epi8(_mm_andnot_si128(mask, v)) == 0;
        }
    }
    // Whether every pixel's alpha byte is 255.
    static VECTOR_INLINE bool AlphasAllSet(I p) {
        if constexpr (Sse41) {
            return _mm_testc_si128(p, Set(0xFF)) != 0;
        } else {
            return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(p, Set(~0xFF)), Set(-1))) == 0xFFFF;
        }
    }
    // Byte Low of each pixel in its low word, byte High in its high word (-1: zero).
    template <int Low, int High>
    static VECTOR_INLINE I Spread(I p) {
        if constexpr (Sse41) {
            return _mm_shuffle_epi8(p, SpreadOrder<Low, High>());
        } else {
            __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
            if constexpr (Low == 3) low = _mm_srli_epi32(p, 24);
            if constexpr (Low >= 0 && Low < 3) low = _mm_and_si128(_mm_srli_epi32(p, 8 * Low), Set(0xFF));
            if constexpr (High >= 0 && High <= 2) high = _mm_slli_epi32(p, 16 - 8 * High);
            if constexpr (High == 3) high = _mm_srli_epi32(p, 8);
            if constexpr (High >= 0) high = _mm_and_si128(high, Set(0xFF0000));
            if constexpr (Low < 0) return high;
            if constexpr (High < 0) return low;
            return _mm_or_si128(low, high);
        }
    }
    static VECTOR_INLINE I ShuffleBytes(I a, __m128i order) { return _mm_shuffle_epi8(a, order); }
    // The even words of a, the odd words of b.
    static VECTOR_INLINE I BlendOddWords(I a, I b) { return _mm_blend_epi16(a, b, 0xAA); }
    // Each channel's right x right alpha + left x left alpha, and the alphas
    // as a word pair (left in the low word); without SSSE3 by shifts and masks.
    static VECTOR_INLINE void WeightedSums(I left, I right, I& red, I& green, I& blue, I& alphas) {
        if constexpr (Sse41) {
            ShuffledWeightedSums<SseLanes>(left, right, red, green, blue, alphas);
        } else {
            alphas = Or(Spread<ChannelAlpha, -1>(left), Spread<-1, ChannelAlpha>(right));
            red = MultiplyAddWords(Or(Spread<ChannelRed, -1>(left), Spread<-1, ChannelRed>(right)), alphas);
            green = MultiplyAddWords(Or(Spread<ChannelGreen, -1>(left), Spread<-1, ChannelGreen>(right)), alphas);
            blue = MultiplyAddWords(Or(Spread<ChannelBlue, -1>(left), Spread<-1, ChannelBlue>(right)), alphas);
        }
    }
    // Luminance x alpha; with SSSE3 by ShuffledLuminanceTimesAlpha.
    static VECTOR_INLINE I LuminanceTimesAlpha(I p) {
        if constexpr (Sse41) {
            return ShuffledLuminanceTimesAlpha<SseLanes>(p);
        } else {
            return Multiply(Luminance(p), And(p, Set(0xFF)));
        }
    }
    // Luminance(a) - Luminance(b); with SSSE3 the byte products' pairs of
    // words (each below 2^15) are subtracted before their weighted sum.
    static VECTOR_INLINE I LuminanceDifference(I a, I b) {
        if constexpr (Sse41) {
            return _mm_madd_epi16(_mm_sub_epi16(LuminanceBytePairs(a), LuminanceBytePairs(b)),
                                  Set(LuminanceWordWeights));
        } else {
            return Sub(Luminance(a), Luminance(b));
        }
    }

    static VECTOR_INLINE I Pack(I a, I r, I g, I b) {
        if constexpr (Sse41) {
            // Bytes a0 a1 a2 a3 r0 .. b3, then pixel by pixel.
            const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(a, r), _mm_packs_epi32(g, b));
            return _mm_shuffle_epi8(planar, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        } else {
            const __m128i ag = _mm_packs_epi32(a, g);  // words a0..a3 g0..g3
            const __m128i rb = _mm_packs_epi32(r, b);
            const __m128i ar = _mm_unpacklo_epi16(ag, rb);  // a0 r0 a1 r1 ..
            const __m128i gb = _mm_unpackhi_epi16(ag, rb);
            return _mm_packus_epi16(_mm_unpacklo_epi32(ar, gb), _mm_unpackhi_epi32(ar, gb));
        }
    }
};

}  // namespace
