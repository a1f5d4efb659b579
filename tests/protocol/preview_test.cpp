// The wireframe preview as the host meets it: a render command with neither
// view layer chosen, through the module's main.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scripted_host.h"

namespace {

using scripted::Call;
using scripted::ScriptedHost;
using scripted::TestImage;

// Neither view chosen (the slots' layers have no pixels); the input layer
// and the output may differ in size.
void Prepare(ScriptedHost& host, int32_t time, int32_t w = 640, int32_t h = 480, int32_t ow = 800, int32_t oh = 600) {
    host.SetLayer(ParamIndexInput, std::unique_ptr<TestImage>(new TestImage(w, h, 0, ArgbPixel{255, 9, 9, 9})));
    host.SetLayer(ParamIndexLeftView, nullptr);
    host.SetLayer(ParamIndexRightView, nullptr);
    host.output.reset(new TestImage(ow, oh, 0, ArgbPixel{200, 90, 80, 70}));
    host.in.currentTime = time;
}

TEST(PreviewThroughMain, NeitherViewChosenDrawsThePreview) {
    ScriptedHost host;
    Prepare(host, 1000);
    const int32_t result = host.Send(CmdRender);
    EXPECT_EQ(result, 0);

    const std::vector<Call>& calls = host.calls;
    ASSERT_GE(calls.size(), 2u + 1u + 6u + 2u) << host.Transcript();
    EXPECT_EQ(calls[0].name, "checkoutParam");
    EXPECT_EQ(calls[0].args[0], ParamIndexLeftView);
    EXPECT_EQ(calls[0].args[1], 1000);
    EXPECT_EQ(calls[1].name, "checkoutParam");
    EXPECT_EQ(calls[1].args[0], ParamIndexRightView);
    EXPECT_EQ(calls[2].name, "fillBuffer");
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{0, 0, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&host.output->buffer))}));
    const double q = 1000 / 32;
    const double angles[] = {q, q * 1.2, q * 1.5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[3 + i].name, i % 2 ? "sine" : "cosine");
        EXPECT_EQ(calls[3 + i].reals, std::vector<double>{angles[i / 2] * 0.017453292519943295});
    }
    // The line drawer's calls, then both views given back, "Left View" first.
    for (size_t i = 9; i + 2 < calls.size(); ++i)
        EXPECT_TRUE(calls[i].name == "squareRoot" || calls[i].name == "absolute") << i << " " << calls[i].ToString();
    EXPECT_EQ(host.Named("squareRoot").size(), 30u);
    ASSERT_EQ(calls[calls.size() - 2].name, "checkinParam");
    ASSERT_EQ(calls.back().name, "checkinParam");
    EXPECT_EQ(calls[calls.size() - 2].slot.id, ParamIndexLeftView);
    EXPECT_EQ(calls.back().slot.id, ParamIndexRightView);
    EXPECT_TRUE(host.Named("rowProgress").empty());
    EXPECT_TRUE(host.Named("newBuffer").empty());
    EXPECT_TRUE(host.Named("copyScaled").empty());
    EXPECT_TRUE(host.output->GuardsIntact());
}

// The cube is placed by the input layer's size: the same frame with another
// input layer size is another picture, and the same sizes give the same one.
TEST(PreviewThroughMain, PlacedByTheInputLayer) {
    uint64_t hashes[3];
    const int32_t sizes[3][2] = {{640, 480}, {640, 480}, {320, 480}};
    for (int i = 0; i < 3; ++i) {
        ScriptedHost host;
        Prepare(host, 0, sizes[i][0], sizes[i][1]);
        host.Send(CmdRender);
        hashes[i] = host.output->PixelHash();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[0], hashes[2]);
}

TEST(PreviewThroughMain, ModeOffsetSwapAndBalanceChangeNothing) {
    uint64_t reference = 0;
    std::vector<std::string> referenceNames;
    {
        ScriptedHost host;
        Prepare(host, 1000, 640, 480, 320, 240);
        EXPECT_EQ(host.Send(CmdRender), 0);
        reference = host.output->PixelHash();
        referenceNames = host.Names();
    }
    for (int32_t mode = 0; mode <= 11; ++mode)
        for (int32_t offset : {0, 15, -15})
            for (int32_t swap : {0, 1})
                for (int32_t balance : {0, 0x320000}) {
                    ScriptedHost host;
                    Prepare(host, 1000, 640, 480, 320, 240);
                    host.SetViewMode(mode);
                    host.SetConvergence(offset);
                    host.SetSwap(swap);
                    host.SetBalance(balance);
                    const std::string what = "mode " + std::to_string(mode) + " offset " + std::to_string(offset) +
                                             " swap " + std::to_string(swap) + " balance " + std::to_string(balance);
                    EXPECT_EQ(host.Send(CmdRender), 0) << what;
                    EXPECT_EQ(host.output->PixelHash(), reference) << what;
                    EXPECT_EQ(host.Names(), referenceNames) << what;
                }
}

// The fill's failure is the render command's result; the cube is drawn all
// the same and both views are still given back, "Left View" first. It wins
// over a failing check-in.
TEST(PreviewThroughMain, FailedFillIsTheResult) {
    uint64_t drawn = 0;
    {
        ScriptedHost host;
        Prepare(host, 1000);
        host.Send(CmdRender);
        drawn = host.output->PixelHash();
    }
    struct Case { int failCheckin; int32_t checkinCode; };
    const Case cases[] = {{0, 0}, {1, 5}, {2, 6}};
    for (const Case& k : cases) {
        ScriptedHost host;
        Prepare(host, 1000);
        host.FailCall("fillBuffer", 1, 7);
        if (k.failCheckin) host.FailCall("checkinParam", k.failCheckin, k.checkinCode);
        EXPECT_EQ(host.Send(CmdRender), 7) << k.failCheckin;
        EXPECT_EQ(host.output->PixelHash(), drawn);
        const std::vector<Call> checkins = host.Named("checkinParam");
        ASSERT_EQ(checkins.size(), 2u) << host.Transcript();
        EXPECT_EQ(checkins[0].slot.id, ParamIndexLeftView);
        EXPECT_EQ(checkins[1].slot.id, ParamIndexRightView);
        EXPECT_EQ(host.calls.back().name, "checkinParam");
    }
}

}  // namespace
