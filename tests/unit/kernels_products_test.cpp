// Exhaustive sweeps over every distinct luminance x alpha product, which pin
// the integer divisions of the anaglyph modes and show that saturating the
// balanced channels changes no byte for a balance factor in the slider's
// declared range; and the balanced values that lie near whole numbers. Held
// to the transcription of kernels_reference.h.
#include "tests/unit/kernels_reference.h"

namespace {

using namespace kernelref;

// The two slowest cases run once for each kernel they cover, as tests of
// their own, so that the shards of a run share them out.
std::string KernelName(const testing::TestParamInfo<KernelUnderTest>& info) { return info.param.name; }

std::vector<KernelUnderTest> KernelsOf(std::initializer_list<Family> families, bool offsetToo) {
    std::vector<KernelUnderTest> chosen;
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.offset && !offsetToo) continue;
        for (Family f : families)
            if (kernel.family == f) chosen.push_back(kernel);
    }
    return chosen;
}

class BalancedEachKernel : public testing::TestWithParam<KernelUnderTest> {};
INSTANTIATE_TEST_SUITE_P(KernelReference, BalancedEachKernel,
                         testing::ValuesIn(KernelsOf({Family::BalancedRedGreen, Family::BalancedRedBlue,
                                                      Family::BalancedColored},
                                                     true)),
                         KernelName);

class BalancedSaturationEachKernel : public testing::TestWithParam<KernelUnderTest> {};
INSTANTIATE_TEST_SUITE_P(KernelReference, BalancedSaturationEachKernel,
                         testing::ValuesIn(KernelsOf({Family::BalancedRedGreen, Family::BalancedRedBlue}, false)),
                         KernelName);

// The vectorised balanced rows decide most steps in single precision and
// take the double rule where a value lies too near a whole number for that
// to settle the byte. Pairs whose values are whole numbers (black, white and
// transparent pixels, where a whole b gives whole values) and pairs drawn for
// values within 2^-9 of one, on either side of the screen's margin, for many
// b (among them b just below a whole number, whose float is that number),
// against the transcription, the opaque pairs together. Rows of 61 pixels
// end in a partial step.
TEST_P(BalancedEachKernel, NearWholeNumbers) {
    const KernelUnderTest& kernel = GetParam();
    std::mt19937 random(777);
    const double balances[] = {0.0,    1.0,     8.0,     12.0,    75.0,        0.5,    37.5,
                               176.0,  1100.0,  4096.0,  4097.0,  -3.0,        1e-300,
                               (static_cast<double>(491520 + 1) / 65536.0) * 1.5,
                               (static_cast<double>(3 * 65536 + 7) / 65536.0) * 22.0,
                               // Just below a whole number that is their nearest float.
                               12.0 - 0x1p-30, 176.0 - 0x1p-20};
    const Px specials[] = {{255, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0},     {0, 255, 255, 255},
                           {255, 255, 0, 0}, {255, 0, 255, 0},   {255, 0, 0, 255}, {128, 255, 255, 255}};
    const auto randomPixel = [&random]() {
        const uint32_t pick = random() % 4;
        const uint8_t alpha = pick == 0 ? static_cast<uint8_t>(random()) : pick == 1 ? 0 : 255;
        return Px{alpha, RandomChannel(random), RandomChannel(random), RandomChannel(random)};
    };
    const auto channels = [](const Px& p) { return Channels{p[0], p[1], p[2], p[3]}; };
    for (double b : balances) {
        std::vector<std::pair<Px, Px>> pairs;
        for (const Px& l : specials)
            for (const Px& r : specials) pairs.push_back({l, r});
        size_t nearest = 0;  // pairs with a value within 2^-12 of a whole number
        for (int i = 0; i < 60000; ++i) {
            const Px l = randomPixel(), r = randomPixel();
            const Values v = BalancedValues(kernel.family, kernel.offset, b, channels(l), channels(r));
            const double distance =
                std::min({FromWholeNumber(v.r), FromWholeNumber(v.g),
                          kernel.family == Family::BalancedRedGreen ? 1.0 : FromWholeNumber(v.b)});
            if (distance < 0x1p-9) pairs.push_back({l, r});
            if (distance < 0x1p-12) ++nearest;
        }
        if (b > 0.0 && b < 1e4) EXPECT_GT(nearest, 20u) << kernel.name << " b " << b;
        // Opaque pairs first, so that whole steps of them run (balanced colored has a path for those).
        std::stable_partition(pairs.begin(), pairs.end(),
                              [](const std::pair<Px, Px>& p) { return p.first[0] == 255 && p.second[0] == 255; });
        const int32_t width = 61;
        const int32_t rows = static_cast<int32_t>((pairs.size() + width - 1) / width);
        Image left(width, rows), right(width, rows), dest(width, rows);
        for (size_t i = 0; i < pairs.size(); ++i) {
            left.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].first);
            right.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), pairs[i].second);
        }
        KernelHost host;
        ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
        ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated, "b " + std::to_string(b));
    }
}

TEST(KernelReference, RepresentativesCoverEveryProduct) {
    // The distinct products of a luminance 0..98175 that some colour reaches and an alpha 0..255.
    EXPECT_EQ(ProductRepresentatives().size(), 9208228u);
}

// Each anaglyph channel depends on one pixel's product alone: left and right
// both run through every product at once.
TEST(KernelReference, AnaglyphEveryProduct) {
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::RedGreen && kernel.family != Family::RedBlue) continue;
        ForEachChunk(256, [&](const Image& chunk) {
            Image dest(chunk.width(), chunk.height());
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, 0.0, chunk.buffer(), chunk.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, 0.0, chunk, chunk, dest, Store::Low8, "product sweep");
        });
    }
}

// The balanced red-green and red-blue channels reach their bounds where one
// eye's product is at an end of its range (0 or 25034625): every product on
// one side against each end on the other, at b = 0, 12 and 75, compared with
// the unclamped low-8-bit store. The plain kernels run here; their offset
// kernels share the per-pixel rule and meet these pixels in the grid below,
// which also covers pairs away from the ends.
TEST_P(BalancedSaturationEachKernel, ExactInDeclaredRangeEveryProduct) {
    const Px partners[] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
    const KernelUnderTest& kernel = GetParam();
    ForEachChunk(512, [&](const Image& chunk) {
        Image other(chunk.width(), chunk.height());
        Image dest(chunk.width(), chunk.height());
        for (const Px& partner : partners) {
            other.Fill(partner);
            for (double b : {0.0, 12.0, 75.0}) {
                for (bool chunkOnLeft : {true, false}) {
                    const Image& left = chunkOnLeft ? chunk : other;
                    const Image& right = chunkOnLeft ? other : chunk;
                    KernelHost host;
                    ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                              ErrNone);
                    declaredRangeViolated = false;
                    ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Low8,
                                         "b " + std::to_string(b) + " partner " + ToString(partner));
                    ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
                }
            }
        }
    });
}

// All pairs from a set of products chosen at both ends of the range and spread
// through the middle.
TEST(KernelReference, BalancedSaturationExactInDeclaredRangeGrid) {
    const std::vector<Px>& all = ProductRepresentatives();
    // The 300 smallest and the 300 largest products, and 424 spread between.
    const size_t ends = 300, middle = 424;
    std::vector<std::pair<int32_t, size_t>> low, high, sample;
    for (size_t i = 0; i < all.size(); ++i) {
        const Px& p = all[i];
        const int32_t product = (117 * p[1] + 204 * p[2] + 64 * p[3]) * p[0];
        if (product < 5000) low.push_back({product, i});
        if (product > 25034625 - 500000) high.push_back({product, i});
        if (i % 1000 == 0) sample.push_back({product, i});
    }
    std::sort(low.begin(), low.end());
    std::sort(high.begin(), high.end());
    std::sort(sample.begin(), sample.end());
    ASSERT_GE(low.size(), ends);
    ASSERT_GE(high.size(), ends);
    ASSERT_EQ(low.front().first, 0);
    ASSERT_EQ(high.back().first, 25034625);
    std::vector<Px> set;
    for (size_t i = 0; i < ends; ++i) set.push_back(all[low[i].second]);
    for (size_t i = 0; i < ends; ++i) set.push_back(all[high[high.size() - 1 - i].second]);
    for (size_t i = 1; i <= middle; ++i) set.push_back(all[sample[i * (sample.size() - 1) / (middle + 1)].second]);
    const int32_t n = static_cast<int32_t>(set.size());
    Image left(n, n), right(n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            left.Set(x, y, set[x]);
            right.Set(x, y, set[y]);
        }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedRedGreen && kernel.family != Family::BalancedRedBlue) continue;
        // The three named factors, and some that the render command makes from
        // a 16.16 "Balance" with a fraction, whose products round.
        for (double b : {0.0, 12.0, 75.0, (0x5A3D7 / 65536.0) * 1.5, (0x1F0001 / 65536.0) * 1.5, 0.1, 33.3}) {
            Image dest(n, n);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            declaredRangeViolated = false;
            ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Low8, "grid b " + std::to_string(b));
            ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
        }
    }
}

}  // namespace
