// Every kernel against a deliberately plain per-pixel transcription of its
// formulas (kernels_reference.h): any change that alters one output bit
// fails. Random images, offsets and balances, and sweeps of the balanced
// colored rule. The exhaustive sweeps over every product are in
// kernels_products_test.cpp.
#include "tests/unit/kernels_reference.h"

namespace {

using namespace kernelref;

TEST(KernelReference, RandomImages) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 40);
        const int32_t h = 1 + static_cast<int32_t>(random() % 5);
        Image left(w, h, 4 * w + static_cast<int32_t>(random() % 9));
        Image right(w, h, 4 * w + static_cast<int32_t>(random() % 9));
        left.FillRandom(random);
        right.FillRandom(random);
        // Many opaque pairs, for the balanced colored mode's opaque path, and
        // many pixels at the ends of the luminance x alpha range, where the
        // exact channel values are whole numbers and the last bit decides.
        const Px ends[] = {{255, 255, 255, 255}, {255, 0, 0, 0}, {0, 255, 255, 255}};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (random() % 3 == 0) left.At(x, y)[0] = right.At(x, y)[0] = 255;
                if (random() % 5 == 0) left.Set(x, y, ends[random() % 3]);
                if (random() % 5 == 0) right.Set(x, y, ends[random() % 3]);
            }
        const int32_t o = RandomOffset(random, w);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            const double b = kerneltest::TakesBalance(kernel.family) ? RandomBalance(kernel.family, random) : 0.0;
            Image dest(w, h, 4 * w + static_cast<int32_t>(random() % 9), 0x3C);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            declaredRangeViolated = false;
            const std::vector<Px> expected = ExpectedImage(kernel, o, b, left, right, w, h, Store::Low8);
            ASSERT_FALSE(declaredRangeViolated) << kernel.name << " b " << b;
            ExpectMatches(kernel, dest, expected,
                          "round " + std::to_string(round) + " o " + std::to_string(o) + " b " + std::to_string(b));
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name;
        }
    }
}

// Sources narrower and wider than the destination, around the sizes of a
// vector step (4 and 8 pixels), at every offset that reaches past them: the
// columns where one eye is read in place while the other clamps, and the
// steps that straddle the two.
TEST(KernelReference, OffsetRowsOverSourcesOfOtherWidths) {
    std::mt19937 random(31);
    const int32_t sourceWidths[] = {1, 3, 7, 8, 9, 16, 17};
    const int32_t destWidths[] = {5, 8, 13, 24};
    for (int32_t lw : sourceWidths) {
        for (int32_t rw : sourceWidths) {
            Image left(lw, 2), right(rw, 2);
            left.FillRandom(random);
            right.FillRandom(random);
            for (int32_t w : destWidths) {
                for (int32_t o = -26; o <= 26; ++o) {
                    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
                        if (!kernel.offset) continue;
                        const double b = kerneltest::DefaultBalance(kernel.family);
                        Image dest(w, 2);
                        KernelHost host;
                        ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()),
                                  ErrNone);
                        ExpectMatches(kernel, dest, ExpectedImage(kernel, o, b, left, right, w, 2, Store::Low8),
                                      "widths " + std::to_string(lw) + "/" + std::to_string(rw) + "/" +
                                          std::to_string(w) + " o " + std::to_string(o));
                    }
                }
            }
        }
    }
}

// Long runs of clamped columns, longer than the run of edge pixels a vector
// row copies at once (so that it takes them in several pieces): offsets of a
// few hundred pixels, one eye or both past the edge, sources of the
// destination's width and of others.
TEST(KernelReference, OffsetRowsWithLongClampedRuns) {
    std::mt19937 random(47);
    struct Case {
        int32_t leftWidth, rightWidth, destWidth, o;
    };
    const Case cases[] = {
        {600, 600, 600, 300}, {600, 600, 600, -300}, {600, 600, 600, 257}, {600, 600, 600, 599},
        {600, 600, 600, -1000}, {700, 450, 600, 280}, {450, 700, 600, -280}, {333, 333, 1100, 9},
    };
    for (const Case& c : cases) {
        Image left(c.leftWidth, 2), right(c.rightWidth, 2);
        left.FillRandom(random);
        right.FillRandom(random);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            if (!kernel.offset) continue;
            const double b = kerneltest::DefaultBalance(kernel.family);
            Image dest(c.destWidth, 2);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), c.o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, c.o, b, left, right, c.destWidth, 2, Store::Low8),
                          "widths " + std::to_string(c.leftWidth) + "/" + std::to_string(c.rightWidth) + "/" +
                              std::to_string(c.destWidth) + " o " + std::to_string(c.o));
            EXPECT_TRUE(dest.PaddingIntact()) << kernel.name;
        }
    }
}

// Balance factors a host may send outside the declared range: the kernels
// store the saturated value.
TEST(KernelReference, RandomImagesOutOfRangeBalance) {
    std::mt19937 random(777);
    const double balances[] = {-1.0, -75.0, 75.5, 127.5, 200.0, 1101.0, 49151.0, -49152.0, 1e12};
    for (double b : balances) {
        const int32_t w = 17, h = 3;
        Image left(w, h), right(w, h);
        left.FillRandom(random);
        right.FillRandom(random);
        for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
            if (!kerneltest::TakesBalance(kernel.family)) continue;
            Image dest(w, h);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 3, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, 3, b, left, right, w, h, Store::Saturated),
                          "b " + std::to_string(b));
        }
    }
}

// The balanced colored mode, where the offset kernel's reciprocal scale for
// opaque pairs rounds apart from the plain kernel's division only now and
// then: every luminance, opaque, against a set of opaque partners on either
// side; and every channel value x alpha (the integer mean of the translucent
// path) against translucent partners.
TEST(KernelReference, BalancedColoredSweeps) {
    std::mt19937 random(4242);
    std::vector<Px> partners = {{255, 0, 0, 0}, {255, 255, 255, 255}, {255, 128, 128, 128}, {255, 59, 210, 45}};
    for (int i = 0; i < 4; ++i) partners.push_back(Px{255, RandomChannel(random), RandomChannel(random), RandomChannel(random)});
    // One opaque pixel per reachable luminance.
    std::vector<Px> opaque;
    {
        std::vector<uint8_t> has(98176, 0);
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const int lum = 117 * r + 204 * g + 64 * b;
                    if (!has[lum]) {
                        has[lum] = 1;
                        opaque.push_back(Make(255, r, g, b));
                    }
                }
    }
    // Every channel value with every alpha, grey so that all three channels take it.
    std::vector<Px> translucent;
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) translucent.push_back(Make(a, c, c, c));
    std::vector<Px> translucentPartners = {{0, 0, 0, 0}, {1, 255, 255, 255}, {254, 255, 255, 255}, {128, 77, 3, 250}};
    struct Sweep {
        const std::vector<Px>* pixels;
        const std::vector<Px>* partners;
    };
    const Sweep sweeps[] = {{&opaque, &partners}, {&translucent, &translucentPartners}};
    for (const Sweep& sweep : sweeps) {
        const int32_t width = 1024;
        const int32_t rows = static_cast<int32_t>((sweep.pixels->size() + width - 1) / width);
        Image chunk(width, rows, -1, 255);
        for (size_t i = 0; i < sweep.pixels->size(); ++i)
            chunk.Set(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width), (*sweep.pixels)[i]);
        Image other(width, rows), dest(width, rows);
        for (const Px& partner : *sweep.partners) {
            other.Fill(partner);
            for (double b : {176.0, 1100.0, 0.5 + static_cast<double>(random() % 1000)}) {
                for (bool chunkOnLeft : {true, false}) {
                    const Image& left = chunkOnLeft ? chunk : other;
                    const Image& right = chunkOnLeft ? other : chunk;
                    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
                        if (kernel.family != Family::BalancedColored) continue;
                        KernelHost host;
                        ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()),
                                  ErrNone);
                        ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated,
                                             "b " + std::to_string(b) + " partner " + ToString(partner));
                    }
                }
            }
        }
    }
}

// Balanced colored where both eyes have the same luminance x alpha: the
// difference is exactly 0, the value is the start value itself (often a whole
// number), and the vectorised rows settle such a lane without a margin. Both
// views the same picture, as where a stereo pair agrees; and different
// colours of the same luminance (a red step of 64 against a blue one of 117),
// opaque and at a shared alpha. And, where only the luminance agrees and the
// margin is still needed, the same colours at another alpha. Rows of 61
// pixels end in a partial step.
TEST(KernelReference, BalancedColoredEqualEyes) {
    std::mt19937 random(4242);
    const double balances[] = {0.0, 0.5, 12.0, 176.0, 440.0, 1100.0, 4096.0, -3.0};
    const int32_t width = 61, rows = 40;
    Image same(width, rows), otherAlpha(width, rows), shiftedLeft(width, rows), shiftedRight(width, rows);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pick = random() % 4;
            const uint8_t alpha = pick == 0 ? static_cast<uint8_t>(random()) : pick == 1 ? 0 : 255;
            same.Set(x, y, Px{alpha, RandomChannel(random), RandomChannel(random), RandomChannel(random)});
            Px other = same.Get(x, y);
            other[0] = static_cast<uint8_t>(alpha + 1 + random() % 255);
            otherAlpha.Set(x, y, other);
            const uint8_t red = static_cast<uint8_t>(random() % 192), blue = static_cast<uint8_t>(117 + random() % 139);
            const uint8_t green = RandomChannel(random);
            // The lower rows opaque only, so that whole steps of opaque pairs run.
            const uint8_t shared = y >= rows / 2 ? 255 : alpha;
            shiftedLeft.Set(x, y, Px{shared, red, green, blue});
            shiftedRight.Set(x, y, Px{shared, static_cast<uint8_t>(red + 64), green, static_cast<uint8_t>(blue - 117)});
        }
    }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        for (double b : balances) {
            Image dest(width, rows);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, same.buffer(), same.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, same, same, dest, Store::Saturated, "same views, b " + std::to_string(b));
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, same.buffer(), otherAlpha.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, same, otherAlpha, dest, Store::Saturated, "other alpha, b " + std::to_string(b));
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, shiftedLeft.buffer(), shiftedRight.buffer(), dest.buffer()),
                      ErrNone);
            ExpectMatchesInPlace(kernel, b, shiftedLeft, shiftedRight, dest, Store::Saturated,
                                 "equal luminance, b " + std::to_string(b));
        }
    }
}

// An opaque pair whose blue sum is odd starts blue at a half; with b chosen
// so that blue's move (the luminance difference x b / 98175) is a half plus
// a whole number, as nearly as b's rounding allows, its value lies on a whole
// number and the last bits of the double rule decide the byte, while the move
// alone is as far from a whole number as it can be. Each pair fills every
// other lane of a step, beside a translucent pair (no move: both eyes
// transparent), so that every step mixes opaque and translucent pairs.
TEST(KernelReference, BalancedColoredHalfStartsOnWholeNumbersBesideTranslucentPairs) {
    std::mt19937 random(4242);
    const Px companion{0, 40, 80, 120};
    const int32_t width = 8;  // one step of the widest set, and two of the others
    Image left(width, 1), right(width, 1), dest(width, 1);
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        std::mt19937 draw(random());
        int32_t cases = 0;
        while (cases < 3000) {
            Px l{255, RandomChannel(draw), RandomChannel(draw), RandomChannel(draw)};
            Px r{255, RandomChannel(draw), RandomChannel(draw), RandomChannel(draw)};
            if ((l[3] + r[3]) % 2 == 0) r[3] = static_cast<uint8_t>(r[3] ^ 1);
            const int32_t difference = (117 * l[1] + 204 * l[2] + 64 * l[3]) - (117 * r[1] + 204 * r[2] + 64 * r[3]);
            const double b = 98175.0 * (0.5 + static_cast<double>(cases % 3)) / static_cast<double>(difference);
            if (difference == 0 || b < -4096.0 || b > 4096.0) continue;  // outside the screen
            ++cases;
            for (int32_t x = 0; x < width; ++x) {
                left.Set(x, 0, x % 2 == 0 ? l : companion);
                right.Set(x, 0, x % 2 == 0 ? r : companion);
            }
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), 0, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatchesInPlace(kernel, b, left, right, dest, Store::Saturated,
                                 ToString(l) + " " + ToString(r) + " b " + std::to_string(b));
        }
    }
}

// Balanced colored looks for steps of opaque pairs only in runs of steps
// (4096 pixels with AVX-512, 2048 with AVX2, 1024 with SSE) whose first
// eight steps are mostly such steps. These rows alternate, 4096 pixels at a
// time, between translucent pairs with a group of opaque pairs every third
// group of 16 (the widest step) and opaque pairs with a translucent one in
// every third group. The first 128 pixels after each multiple of 1024 (where
// some set's run begins) have no opaque group in the translucent stretches,
// so that every set's sample finds few steps of opaque pairs there and many
// in the opaque stretches: steps of opaque pairs go through both screens on
// every set. Runs end inside the rows and at their ends, straight and offset
// by 8 columns.
TEST(KernelReference, BalancedColoredRunsOfEitherKind) {
    std::mt19937 random(2048);
    const int32_t w = 3 * 4096 + 45, h = 2;
    Image left(w, h), right(w, h);
    left.FillRandom(random);
    right.FillRandom(random);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool thirdGroup = (x / 16) % 3 == 0;
            const bool opaque =
                (x / 4096) % 2 == 1 ? !(thirdGroup && x % 16 == 5) : thirdGroup && x % 1024 >= 128;
            left.At(x, y)[0] = opaque ? 255 : static_cast<uint8_t>(random() % 255);
            right.At(x, y)[0] = opaque ? 255 : static_cast<uint8_t>(random() % 256);
        }
    }
    for (const KernelUnderTest& kernel : kerneltest::AllKernels()) {
        if (kernel.family != Family::BalancedColored) continue;
        const int32_t o = kernel.offset ? 8 : 0;
        for (const double b : {kerneltest::DefaultBalance(kernel.family), 1100.0}) {
            Image dest(w, h);
            KernelHost host;
            ASSERT_EQ(CallKernel(kernel, host.in(), o, b, left.buffer(), right.buffer(), dest.buffer()), ErrNone);
            ExpectMatches(kernel, dest, ExpectedImage(kernel, o, b, left, right, w, h, Store::Saturated),
                          "b " + std::to_string(b));
        }
    }
}

}  // namespace
