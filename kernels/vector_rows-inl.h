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
// This header and its parts (each "-inl.h": included once per instruction
// set) have no include guard: a row file includes it once, after its
// instruction set's VECTOR_TARGET_BEGIN (kernels/vector_target.h), so that
// every function here is compiled for that set. Everything is in an anonymous namespace, so no
// function compiled for one set can stand in for another at link time.
//
// Every double step is the scalar rule's, in its order and grouping; the
// integer steps are exact rewritings whose every input is covered by the
// exhaustive tests (the quotients of each luminance x alpha product, each
// alpha-weighted channel sum, each blue).

// The parts, each after those it needs: the lanes' shared steps, each mode's
// rule (balanced colored's holds the single-precision screen that balanced
// red-green and red-blue's own screen refers to), and the row walks with the
// row set.
#include "kernels/vector_steps-inl.h"
#include "kernels/vector_anaglyph-inl.h"
#include "kernels/vector_colored-inl.h"
#include "kernels/vector_balanced-inl.h"
#include "kernels/vector_walks-inl.h"
