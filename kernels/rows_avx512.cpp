// The vectorised rows for AVX-512 (F, BW and DQ), chosen at run time:
// sixteen pixels a step, eight doubles a half. The steps are those of the
// AVX2 rows, twice as wide; a lane mask is a vector of all-ones or all-zero
// lanes, as there, and turns into a mask register only where an instruction
// wants one. Fused multiply-adds appear in the same two places as in the
// AVX2 rows (the division's correction step, and ExactProductAddF and
// ExactProductSubF, whose product is exact), never from contraction.

// GCC 12's AVX-512 header gives its "undefined" vectors themselves as their
// initial value, which its own uninitialised-use warnings then report at
// every inlined use; they are turned off for the header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstring>

#include "kernels/rows.h"
#include "kernels/vector_target.h"

VECTOR_TARGET_BEGIN("avx512f,avx512bw,avx512dq")

#include "kernels/vector_rows-inl.h"

namespace {

struct Avx512Lanes {
    static constexpr int32_t Pixels = 16;
    static constexpr bool MaskedMoves = true;
    typedef __m512i I;
    typedef __m512d D;

    // The lanes whose every bit is set, as a mask register.
    static VECTOR_INLINE __mmask16 LaneMask(I mask) { return _mm512_movepi32_mask(mask); }
    static VECTOR_INLINE I MaskLanes(__mmask16 m) { return _mm512_movm_epi32(m); }
    // Each bit from b where `mask` has it set, else from a (ternary logic
    // 0xAC: mask ? b : a).
    static VECTOR_INLINE I BitSelect(I mask, I a, I b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xAC); }

    static VECTOR_INLINE I Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static VECTOR_INLINE void Store(uint8_t* p, I v) { _mm512_storeu_si512(p, v); }
    static VECTOR_INLINE void StoreD(double* p, D v) { _mm512_storeu_pd(p, v); }
    // The first `count` pixels (fewer than a step) at p, the others zero; and
    // the first `count` pixels of v stored at p. The other lanes are masked
    // off: nothing past them is read or written, and they cannot fault.
    static VECTOR_INLINE __mmask16 PartMask(int32_t count) { return static_cast<__mmask16>((1u << count) - 1); }
    static VECTOR_INLINE I LoadPart(const uint8_t* p, int32_t count) { return _mm512_maskz_loadu_epi32(PartMask(count), p); }
    static VECTOR_INLINE void StorePart(uint8_t* p, I v, int32_t count) { _mm512_mask_storeu_epi32(p, PartMask(count), v); }
    static VECTOR_INLINE I Set(int32_t v) { return _mm512_set1_epi32(v); }
    static VECTOR_INLINE I And(I a, I b) { return _mm512_and_si512(a, b); }
    static VECTOR_INLINE I Add(I a, I b) { return _mm512_add_epi32(a, b); }
    static VECTOR_INLINE I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static VECTOR_INLINE I Or(I a, I b) { return _mm512_or_si512(a, b); }
    template <int N>
    static VECTOR_INLINE I ShiftRight(I a) {
        return _mm512_srli_epi32(a, N);
    }
    static VECTOR_INLINE I Equal(I a, I b) { return MaskLanes(_mm512_cmpeq_epi32_mask(a, b)); }
    static VECTOR_INLINE I MultiplyAddWords(I a, I b) { return _mm512_madd_epi16(a, b); }
    static VECTOR_INLINE I MultiplyWords(I a, I b) { return _mm512_mullo_epi16(a, b); }
    static VECTOR_INLINE I MultiplyHighWords(I a, I b) { return _mm512_mulhi_epu16(a, b); }
    static VECTOR_INLINE I Multiply(I a, I b) { return _mm512_mullo_epi32(a, b); }
    static VECTOR_INLINE I Select(I mask, I yes, I no) { return _mm512_mask_blend_epi32(LaneMask(mask), no, yes); }
    // Each pixel's luminance byte products as a word pair: 117 red, and 51 green + 16 blue.
    static VECTOR_INLINE I LuminanceBytePairs(I p) { return _mm512_maddubs_epi16(p, Set(LuminanceByteWeights)); }
    static VECTOR_INLINE I Luminance(I p) {
        return _mm512_madd_epi16(LuminanceBytePairs(p), Set(LuminanceWordWeights));
    }
    static VECTOR_INLINE I LuminanceTimesAlpha(I p) { return ShuffledLuminanceTimesAlpha<Avx512Lanes>(p); }
    static VECTOR_INLINE I High48OfProducts(I a, I m) {
        const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(a, m), 48);
        const __m512i odd = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(a, 32), m), 16);
        return _mm512_mask_blend_epi32(0xAAAA, even, odd);
    }
    static VECTOR_INLINE D Low(I v) { return _mm512_cvtepi32_pd(_mm512_castsi512_si256(v)); }
    static VECTOR_INLINE D High(I v) { return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)); }
    static VECTOR_INLINE D LowMask(I m) { return _mm512_castsi512_pd(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(m))); }
    static VECTOR_INLINE D HighMask(I m) {
        return _mm512_castsi512_pd(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(m, 1)));
    }
    static VECTOR_INLINE I Truncate(D low, D high) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)), _mm512_cvttpd_epi32(high), 1);
    }
    static VECTOR_INLINE D SetD(double v) { return _mm512_set1_pd(v); }
    static VECTOR_INLINE D AddD(D a, D b) { return _mm512_add_pd(a, b); }
    static VECTOR_INLINE D SubD(D a, D b) { return _mm512_sub_pd(a, b); }
    static VECTOR_INLINE D MulD(D a, D b) { return _mm512_mul_pd(a, b); }
    static VECTOR_INLINE D MinD(D a, D b) { return _mm512_min_pd(a, b); }

    typedef __m512 F;
    static VECTOR_INLINE F ToFloat(I v) { return _mm512_cvtepi32_ps(v); }
    static VECTOR_INLINE F SetF(float v) { return _mm512_set1_ps(v); }
    static VECTOR_INLINE F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    static VECTOR_INLINE F SubF(F a, F b) { return _mm512_sub_ps(a, b); }
    static VECTOR_INLINE F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static VECTOR_INLINE I TruncateF(F v) { return _mm512_cvttps_epi32(v); }
    // a x b + c where the product a x b is exact: the fused operation then
    // rounds once, as the addition alone does.
    static VECTOR_INLINE F ExactProductAddF(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    static VECTOR_INLINE F ExactProductSubF(F a, F b, F c) { return _mm512_fmsub_ps(a, b, c); }
    static VECTOR_INLINE F FloorF(F v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static VECTOR_INLINE F SelectF(I mask, F yes, F no) { return _mm512_mask_blend_ps(LaneMask(mask), no, yes); }
    static VECTOR_INLINE I Bits(F v) { return _mm512_castps_si512(v); }
    static VECTOR_INLINE I MinOfSmall(I a, I b) { return _mm512_min_epi16(a, b); }
    static VECTOR_INLINE I Greater(I a, I b) { return MaskLanes(_mm512_cmpgt_epi32_mask(a, b)); }
    template <bool Blue>
    static VECTOR_INLINE I BiasedPixels(I r, I g, I b) {
        const __m512i alphaRed = _mm512_or_si512(_mm512_srli_epi32(r, 7), Set(0xFF));  // bytes 255, red, -, -
        const __m512i green = _mm512_slli_epi32(g, 1);                                   // bytes -, -, green, -
        const __m512i greenBlue = Blue ? BitSelect(Set(~0xFFFFFF), green, _mm512_slli_epi32(b, 9))
                                       : _mm512_and_si512(green, Set(0xFF0000));
        return BitSelect(Set(~0xFFFF), alphaRed, greenBlue);
    }
    static VECTOR_INLINE bool All(I mask) { return LaneMask(mask) == 0xFFFF; }

    // n / 25034625.0 correctly rounded, for integers n from 0 to 25034625,
    // as in the AVX2 rows: q = n x R, the remainder n - q x 25034625 exact
    // by a fused multiply-add, then q + remainder x R rounded once.
    static VECTOR_INLINE D FractionOfWhite(D n) {
        const D reciprocal = _mm512_set1_pd(0x1.571f45d8229cfp-25);
        const D q = _mm512_mul_pd(n, reciprocal);
        const D remainder = _mm512_fnmadd_pd(q, _mm512_set1_pd(25034625.0), n);
        return _mm512_fmadd_pd(remainder, reciprocal, q);
    }
    // n x scale in the lanes of `scaled`, FractionOfWhite(n) in the others,
    // as in the AVX2 rows.
    static VECTOR_INLINE D FractionOfWhiteOrScaled(D n, D scaled, double scale) {
        const D reciprocal = _mm512_set1_pd(0x1.571f45d8229cfp-25);
        const __mmask8 lanes = _mm512_movepi64_mask(_mm512_castpd_si512(scaled));
        const D q = _mm512_mul_pd(n, _mm512_mask_blend_pd(lanes, reciprocal, _mm512_set1_pd(scale)));
        const D remainder = _mm512_fnmadd_pd(q, _mm512_set1_pd(25034625.0), n);
        return _mm512_fmadd_pd(remainder, _mm512_andnot_pd(scaled, reciprocal), q);
    }

    // Whether v has no bit set where `mask` has none.
    static VECTOR_INLINE bool NoneSetOutside(I mask, I v) {
        const __m512i outside = _mm512_andnot_si512(mask, v);
        return _mm512_test_epi32_mask(outside, outside) == 0;
    }
    // Whether every pixel's alpha byte is 255.
    static VECTOR_INLINE bool AlphasAllSet(I p) {
        const __m512i alpha = Set(0xFF);
        return _mm512_cmpeq_epi32_mask(_mm512_and_si512(p, alpha), alpha) == 0xFFFF;
    }
    // Byte Low of each pixel in its low word, byte High in its high word (-1: zero).
    template <int Low, int High>
    static VECTOR_INLINE I Spread(I p) {
        return ShuffleBytes(p, SpreadOrder<Low, High>());
    }
    // The bytes of each 128-bit lane in the given order (0x80: zero).
    static VECTOR_INLINE I ShuffleBytes(I a, __m128i order) {
        return _mm512_shuffle_epi8(a, _mm512_broadcast_i32x4(order));
    }
    // The even words of a, the odd words of b.
    static VECTOR_INLINE I BlendOddWords(I a, I b) { return _mm512_mask_blend_epi16(0xAAAAAAAA, a, b); }
    static VECTOR_INLINE void WeightedSums(I left, I right, I& red, I& green, I& blue, I& alphas) {
        ShuffledWeightedSums<Avx512Lanes>(left, right, red, green, blue, alphas);
    }
    // Luminance(a) - Luminance(b), as in the AVX2 rows.
    static VECTOR_INLINE I LuminanceDifference(I a, I b) {
        return _mm512_madd_epi16(_mm512_sub_epi16(LuminanceBytePairs(a), LuminanceBytePairs(b)),
                                 Set(LuminanceWordWeights));
    }

    static VECTOR_INLINE I Pack(I a, I r, I g, I b) {
        // In each 128-bit quarter: bytes a0 a1 a2 a3 r0 .. b3, then pixel by pixel.
        const __m512i planar = _mm512_packus_epi16(_mm512_packs_epi32(a, r), _mm512_packs_epi32(g, b));
        const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return ShuffleBytes(planar, order);
    }
};

}  // namespace

const VectorRowSet VectorRowsAvx512 = MakeVectorRowSet<Avx512Lanes>();

VECTOR_TARGET_END
