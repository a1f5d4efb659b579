// The instruction-set choice, and the exhaustive checks of the quantities the
// vectorised rows compute differently from the per-pixel rule: the balanced
// modes' fraction of white (a product with a correction step instead of a
// division, with AVX2) for every numerator on every set this processor runs,
// and the balanced colored mode's integer mean for every weighted channel sum
// on the set in use. The other rewritten quantities (the anaglyph quotients,
// the red-blue green) are covered for every product in kernels_reference_test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/rows.h"
#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::Px;
using kerneltest::ToString;

// Puts back the set the run was started with.
class KeepInstructionSet {
public:
    KeepInstructionSet() : set_(KernelInstructionSet()) {}
    ~KeepInstructionSet() { ChooseKernelInstructionSet(set_); }

private:
    InstructionSet set_;
};

TEST(KernelPaths, EverySetUpToTheProcessorsCanBeChosen) {
    KeepInstructionSet keep;
    const InstructionSet best = ProcessorInstructionSet();
    EXPECT_GE(best, InstructionSetSse2);  // the module is built for SSE2
    for (int s = InstructionSetScalar; s <= best; ++s) {
        EXPECT_EQ(ChooseKernelInstructionSet(static_cast<InstructionSet>(s)), s);
        EXPECT_EQ(KernelInstructionSet(), s);
        EXPECT_EQ(VectorRowsFor(static_cast<InstructionSet>(s)) == nullptr, s == InstructionSetScalar);
    }
    for (int s = best + 1; s < InstructionSetCount; ++s) {
        EXPECT_EQ(ChooseKernelInstructionSet(static_cast<InstructionSet>(s)), best) << "set " << s;
    }
}

// The scalar rule divides; every set must give the same double for every
// numerator from 0 to 25034625 (a superset of the luminance x alpha products).
TEST(KernelPaths, FractionOfWhiteEveryNumeratorOnEverySet) {
    const int32_t last = 25034625;
    const int32_t chunk = 1 << 20;
    std::vector<int32_t> numerators(chunk);
    std::vector<double> fractions(chunk);
    for (int s = InstructionSetSse2; s <= ProcessorInstructionSet(); ++s) {
        const VectorRowSet* rows = VectorRowsFor(static_cast<InstructionSet>(s));
        ASSERT_NE(rows, nullptr);
        int reported = 0;
        for (int32_t start = 0; start <= last; start += chunk) {
            const int32_t count = last - start + 1 < chunk ? last - start + 1 : chunk;
            for (int32_t i = 0; i < count; ++i) numerators[i] = start + i;
            rows->fractionsOfWhite(numerators.data(), fractions.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const double expected = static_cast<double>(start + i) / 25034625.0;
                if (std::memcmp(&fractions[i], &expected, sizeof expected) != 0 && reported++ < 5) {
                    ADD_FAILURE() << "set " << s << " numerator " << start + i << ": got " << fractions[i]
                                  << ", expected " << expected;
                }
            }
        }
    }
}

// Why the plain balanced colored rows need no separate scale for an opaque
// pair: 255 x luminance / 25034625 and luminance / 98175 are one real number,
// so their correctly rounded quotients are one double.
TEST(KernelPaths, OpaqueFractionOfWhiteIsLuminanceOver98175) {
    for (int32_t lum = 0; lum <= 98175; ++lum) {
        const double weighted = static_cast<double>(lum * 255) / 25034625.0;
        const double opaque = static_cast<double>(lum) / 98175.0;
        ASSERT_EQ(std::memcmp(&weighted, &opaque, sizeof opaque), 0) << lum;
    }
}

// Every sum m = right channel x right alpha + left channel x left alpha that
// two pixels (not both opaque) can make, through the balanced
// colored kernels at b = 0, where each channel is the integer mean m / 510.
TEST(KernelReference, BalancedColoredEveryWeightedChannelSum) {
    // One channel, alpha pair for each product, preferring a translucent alpha.
    struct Factors {
        int32_t channel = -1, alpha = -1;
    };
    std::vector<Factors> byProduct(255 * 255 + 1);
    for (int32_t a = 0; a <= 255; ++a)
        for (int32_t c = 0; c <= 255; ++c) {
            Factors& f = byProduct[c * a];
            if (f.alpha < 0 || (f.alpha == 255 && a != 255)) f = Factors{c, a};
        }
    std::vector<std::pair<Px, Px>> pairs;  // left, right
    std::vector<int32_t> sums;
    for (int32_t m = 0; m <= 2 * 255 * 255; ++m) {
        for (int32_t p = m < 255 * 255 ? m : 255 * 255; p >= 0 && m - p <= 255 * 255; --p) {
            const Factors& l = byProduct[p];
            const Factors& r = byProduct[m - p];
            if (l.alpha < 0 || r.alpha < 0 || (l.alpha == 255 && r.alpha == 255)) continue;
            const auto u = [](int32_t v) { return static_cast<uint8_t>(v); };
            pairs.push_back({Px{u(l.alpha), u(l.channel), u(l.channel), u(l.channel)},
                             Px{u(r.alpha), u(r.channel), u(r.channel), u(r.channel)}});
            sums.push_back(m);
            break;
        }
    }
    // Of 0..130050, the sums two pixels not both opaque can make; the
    // largest is 255 x 254 + 255 x 255.
    EXPECT_EQ(sums.size(), 124264u);
    EXPECT_EQ(sums.back(), 255 * 254 + 255 * 255);
    const int32_t width = 1024;
    const int32_t rows = static_cast<int32_t>((pairs.size() + width - 1) / width);
    Image left(width, rows), right(width, rows);
    for (size_t i = 0; i < pairs.size(); ++i) {
        left.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].first);
        right.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].second);
    }
    for (const kerneltest::KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != kerneltest::Family::BalancedColored) continue;
        Image dest(width, rows);
        KernelHost host;
        ASSERT_EQ(kerneltest::CallKernel(kernel, host.in(), 0, 0.0, left.buffer(), right.buffer(), dest.buffer()),
                  ErrNone);
        int reported = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const uint8_t q = static_cast<uint8_t>(sums[i] / 510);
            const Px expected{255, q, q, q};
            const Px got = dest.Get(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
            if (got != expected && reported++ < 5) {
                ADD_FAILURE() << kernel.name << " sum " << sums[i] << ": got " << ToString(got) << ", expected "
                              << ToString(expected);
            }
        }
    }
}

}  // namespace
