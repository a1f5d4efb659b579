// The vectorised rows for AVX2 with FMA, chosen at run time: eight pixels a
// step, four doubles a half. Fused multiply-adds appear in two places only:
// the correction step of the division below, and ExactProductAddF and
// ExactProductSubF, whose product is exact, so that they round as the
// addition alone does. None comes from contraction: the module is compiled
// with -ffp-contract=off, which the target pragma keeps.
#include <immintrin.h>

#include <cstring>

#include "kernels/rows.h"
#include "kernels/vector_target.h"

VECTOR_TARGET_BEGIN("avx2,fma")

#include "kernels/vector_rows-inl.h"

namespace {

struct Avx2Lanes {
    static constexpr int32_t Pixels = 8;
    static constexpr bool MaskedMoves = false;
    typedef __m256i I;
    typedef __m256d D;

    static VECTOR_INLINE I Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static VECTOR_INLINE void Store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static VECTOR_INLINE void StoreD(double* p, D v) { _mm256_storeu_pd(p, v); }
    static VECTOR_INLINE I Set(int32_t v) { return _mm256_set1_epi32(v); }
    static VECTOR_INLINE I And(I a, I b) { return _mm256_and_si256(a, b); }
    static VECTOR_INLINE I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static VECTOR_INLINE I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static VECTOR_INLINE I Or(I a, I b) { return _mm256_or_si256(a, b); }
    template <int N>
    static VECTOR_INLINE I ShiftRight(I a) {
        return _mm256_srli_epi32(a, N);
    }
    static VECTOR_INLINE I Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static VECTOR_INLINE I MultiplyAddWords(I a, I b) { return _mm256_madd_epi16(a, b); }
    static VECTOR_INLINE I MultiplyWords(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static VECTOR_INLINE I MultiplyHighWords(I a, I b) { return _mm256_mulhi_epu16(a, b); }
    static VECTOR_INLINE I Multiply(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static VECTOR_INLINE I Select(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
    // Each pixel's luminance byte products as a word pair: 117 red, and 51 green + 16 blue.
    static VECTOR_INLINE I LuminanceBytePairs(I p) { return _mm256_maddubs_epi16(p, Set(LuminanceByteWeights)); }
    static VECTOR_INLINE I Luminance(I p) {
        return _mm256_madd_epi16(LuminanceBytePairs(p), Set(LuminanceWordWeights));
    }
    static VECTOR_INLINE I LuminanceTimesAlpha(I p) { return ShuffledLuminanceTimesAlpha<Avx2Lanes>(p); }
    static VECTOR_INLINE I High48OfProducts(I a, I m) {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 48);
        const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), m), 16);
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
    static VECTOR_INLINE D Low(I v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
    static VECTOR_INLINE D High(I v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }
    static VECTOR_INLINE D LowMask(I m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(m))); }
    static VECTOR_INLINE D HighMask(I m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1))); }
    static VECTOR_INLINE I Truncate(D low, D high) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
    }
    static VECTOR_INLINE D SetD(double v) { return _mm256_set1_pd(v); }
    static VECTOR_INLINE D AddD(D a, D b) { return _mm256_add_pd(a, b); }
    static VECTOR_INLINE D SubD(D a, D b) { return _mm256_sub_pd(a, b); }
    static VECTOR_INLINE D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static VECTOR_INLINE D MinD(D a, D b) { return _mm256_min_pd(a, b); }

    typedef __m256 F;
    static VECTOR_INLINE F ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
    static VECTOR_INLINE F SetF(float v) { return _mm256_set1_ps(v); }
    static VECTOR_INLINE F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static VECTOR_INLINE F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static VECTOR_INLINE F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static VECTOR_INLINE I TruncateF(F v) { return _mm256_cvttps_epi32(v); }
    // a x b + c where the product a x b is exact: the fused operation then
    // rounds once, as the addition alone does.
    static VECTOR_INLINE F ExactProductAddF(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static VECTOR_INLINE F ExactProductSubF(F a, F b, F c) { return _mm256_fmsub_ps(a, b, c); }
    static VECTOR_INLINE F FloorF(F v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static VECTOR_INLINE F SelectF(I mask, F yes, F no) { return _mm256_blendv_ps(no, yes, _mm256_castsi256_ps(mask)); }
    static VECTOR_INLINE I Bits(F v) { return _mm256_castps_si256(v); }
    static VECTOR_INLINE I MinOfSmall(I a, I b) { return _mm256_min_epi16(a, b); }
    static VECTOR_INLINE I Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    template <bool Blue>
    static VECTOR_INLINE I BiasedPixels(I r, I g, I b) {
        const __m256i alphaRed = _mm256_or_si256(_mm256_srli_epi32(r, 7), Set(0xFF));  // bytes 255, red, -, -
        const __m256i green = _mm256_slli_epi32(g, 1);                                   // bytes -, -, green, -
        const __m256i greenBlue = Blue ? _mm256_blendv_epi8(green, _mm256_slli_epi32(b, 9), Set(~0xFFFFFF))
                                       : _mm256_and_si256(green, Set(0xFF0000));
        return _mm256_blend_epi16(alphaRed, greenBlue, 0xAA);
    }
    static VECTOR_INLINE bool All(I mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)) == 0xFF; }

    // n / 25034625.0 correctly rounded, for integers n from 0 to 25034625
    // (why: kernels/NOTES.md, "The fraction of white").
    static VECTOR_INLINE D FractionOfWhite(D n) {
        const D reciprocal = _mm256_set1_pd(0x1.571f45d8229cfp-25);
        const D q = _mm256_mul_pd(n, reciprocal);
        const D remainder = _mm256_fnmadd_pd(q, _mm256_set1_pd(25034625.0), n);
        return _mm256_fmadd_pd(remainder, reciprocal, q);
    }
    // n x scale in the lanes of `scaled`, FractionOfWhite(n) in the others:
    // the same steps, with the scale as the first factor and a zero one in the
    // correction, which then adds an exact zero to n x scale.
    static VECTOR_INLINE D FractionOfWhiteOrScaled(D n, D scaled, double scale) {
        const D reciprocal = _mm256_set1_pd(0x1.571f45d8229cfp-25);
        const D q = _mm256_mul_pd(n, _mm256_blendv_pd(reciprocal, _mm256_set1_pd(scale), scaled));
        const D remainder = _mm256_fnmadd_pd(q, _mm256_set1_pd(25034625.0), n);
        return _mm256_fmadd_pd(remainder, _mm256_andnot_pd(scaled, reciprocal), q);
    }

    // Whether v has no bit set where `mask` has none.
    static VECTOR_INLINE bool NoneSetOutside(I mask, I v) { return _mm256_testc_si256(mask, v) != 0; }
    // Whether every pixel's alpha byte is 255.
    static VECTOR_INLINE bool AlphasAllSet(I p) { return _mm256_testc_si256(p, Set(0xFF)) != 0; }
    // Byte Low of each pixel in its low word, byte High in its high word (-1: zero).
    template <int Low, int High>
    static VECTOR_INLINE I Spread(I p) {
        return ShuffleBytes(p, SpreadOrder<Low, High>());
    }
    // The bytes of each 128-bit lane in the given order (0x80: zero).
    static VECTOR_INLINE I ShuffleBytes(I a, __m128i order) {
        return _mm256_shuffle_epi8(a, _mm256_broadcastsi128_si256(order));
    }
    // The even words of a, the odd words of b.
    static VECTOR_INLINE I BlendOddWords(I a, I b) { return _mm256_blend_epi16(a, b, 0xAA); }
    static VECTOR_INLINE void WeightedSums(I left, I right, I& red, I& green, I& blue, I& alphas) {
        ShuffledWeightedSums<Avx2Lanes>(left, right, red, green, blue, alphas);
    }
    // Luminance(a) - Luminance(b): the byte products' pairs of words (each
    // below 2^15) subtracted before their weighted sum.
    static VECTOR_INLINE I LuminanceDifference(I a, I b) {
        return _mm256_madd_epi16(_mm256_sub_epi16(LuminanceBytePairs(a), LuminanceBytePairs(b)),
                                 Set(LuminanceWordWeights));
    }

    static VECTOR_INLINE I Pack(I a, I r, I g, I b) {
        // In each 128-bit half: bytes a0 a1 a2 a3 r0 .. b3, then pixel by pixel.
        const __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(a, r), _mm256_packs_epi32(g, b));
        const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return _mm256_shuffle_epi8(planar, order);
    }
};

}  // namespace

const VectorRowSet VectorRowsAvx2 = MakeVectorRowSet<Avx2Lanes>();

VECTOR_TARGET_END
