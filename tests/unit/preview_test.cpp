// The wireframe preview scene, driven directly on the scripted host's records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preview/line.h"
#include "preview/preview.h"
#include "tests/support/scripted_host.h"
#include "tool/images/image_files.h"


namespace {

using scripted::Call;
using scripted::ScriptedHost;
using scripted::TestImage;

int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The host's layers for one preview: an input layer of w × h and an output
// of ow × oh that starts out with a pattern (the fill must replace it).
void Prepare(ScriptedHost& host, int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t time) {
    host.SetLayer(ParamIndexInput, std::unique_ptr<TestImage>(new TestImage(w, h, 0, ArgbPixel{255, 1, 2, 3})));
    host.output.reset(new TestImage(ow, oh, ow > 0 ? 4 * ow + 8 : 0, ArgbPixel{200, 90, 80, 70}));
    host.in.currentTime = time;
}

int32_t Draw(ScriptedHost& host) {
    return DrawWireframePreview(&host.in, &host.output->buffer, &host.slots[ParamIndexInput].value.layer.image);
}

// Where the preview's vertex i lands at time 0 (identity orientation).
StereoPoints VertexAtTimeZero(int32_t i, int32_t w, int32_t h) {
    return ProjectStereo(ScaleVector(CubePath[i], static_cast<double>(h)), w, h);
}

TEST(CubePath, OnePathOverAllTwelveEdges) {
    std::map<std::pair<int, int>, int> drawn;  // unordered edge (corner codes) -> times drawn
    auto code = [](const Vector3& v) {
        return (v.x > 0 ? 4 : 0) + (v.y > 0 ? 2 : 0) + (v.z > 0 ? 1 : 0);
    };
    for (int i = 0; i < CubePathLength; ++i)
        for (double c : {CubePath[i].x, CubePath[i].y, CubePath[i].z}) EXPECT_TRUE(c == 1.0 || c == -1.0) << i;
    for (int i = 1; i < CubePathLength; ++i) {
        const Vector3 a = CubePath[i - 1], b = CubePath[i];
        EXPECT_EQ((a.x != b.x) + (a.y != b.y) + (a.z != b.z), 1) << "segment " << i - 1 << "-" << i << " is not an edge";
        const int ca = code(a), cb = code(b);
        ++drawn[{std::min(ca, cb), std::max(ca, cb)}];
    }
    EXPECT_EQ(drawn.size(), 12u);
    int twice = 0;
    for (const auto& e : drawn) twice += e.second == 2;
    EXPECT_EQ(twice, 3);
    EXPECT_EQ(code(CubePath[0]), 7);
    EXPECT_EQ(code(CubePath[4]), 7);
    EXPECT_EQ(WireColour.alpha, 255);
    EXPECT_EQ(WireColour.red, 127);
    EXPECT_EQ(WireColour.green, 127);
    EXPECT_EQ(WireColour.blue, 255);
}

TEST(DrawWireframePreview, VerticesAtTimeZero) {
    struct Case { int32_t vertex; double xL, yL, xR, yR; };
    const Case cases[] = {
        {0, 246.36328125, 292.1484375, 497.93359375, 292.1484375},
        {1, 266.6015625, 310.546875, 514.4921875, 310.546875},
        {2, 125.5078125, 310.546875, 373.3984375, 310.546875},
    };
    for (const Case& k : cases) {
        const StereoPoints p = VertexAtTimeZero(k.vertex, 640, 480);
        EXPECT_TRUE(p.visible);
        EXPECT_EQ(p.xL, k.xL) << k.vertex;
        EXPECT_EQ(p.yL, k.yL) << k.vertex;
        EXPECT_EQ(p.xR, k.xR) << k.vertex;
        EXPECT_EQ(p.yR, k.yR) << k.vertex;
    }
}

// The whole conversation with the host for one frame: the fill, the six
// calls of the rotation, then per segment (left eye, right eye, left, …) the
// square root of its squared length and the absolute values of its spans.
// The segments run between consecutive vertices of the path.
TEST(DrawWireframePreview, HostCallsOfOneFrame) {
    ScriptedHost host;
    Prepare(host, 640, 480, 640, 480, 0);
    EXPECT_EQ(Draw(host), 0);

    const std::vector<Call>& calls = host.calls;
    ASSERT_EQ(calls.size(), 1u + 6u + 30u * 3u) << host.Transcript();
    EXPECT_EQ(calls[0].name, "fillBuffer");
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 0, P(&host.output->buffer)}));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[1 + i].name, i % 2 ? "sine" : "cosine");
        EXPECT_EQ(calls[1 + i].reals, std::vector<double>{0.0});
    }
    size_t n = 7;
    for (int i = 1; i < CubePathLength; ++i) {
        const StereoPoints a = VertexAtTimeZero(i - 1, 640, 480), b = VertexAtTimeZero(i, 640, 480);
        const double ends[2][4] = {{a.xL, a.yL, b.xL, b.yL}, {a.xR, a.yR, b.xR, b.yR}};
        for (const auto& e : ends) {
            const double A = -(e[1] - e[3]), B = e[0] - e[2];
            EXPECT_EQ(calls[n].name, "squareRoot");
            EXPECT_EQ(calls[n].reals, std::vector<double>{B * B + A * A}) << "segment " << i - 1 << "-" << i;
            EXPECT_EQ(calls[n + 1].reals, std::vector<double>{std::floor(e[2] + 0.5) - std::floor(e[0] + 0.5)});
            EXPECT_EQ(calls[n + 2].reals, std::vector<double>{std::floor(e[3] + 0.5) - std::floor(e[1] + 0.5)});
            n += 3;
        }
    }
    // Spelled out for the first segment of each eye, from vertex 0 to vertex 1.
    EXPECT_EQ(calls[7].reals[0], 20.23828125 * 20.23828125 + 18.3984375 * 18.3984375);
    EXPECT_EQ(calls[10].reals[0], 16.55859375 * 16.55859375 + 18.3984375 * 18.3984375);
}

// q = time / 32 in integers; the angles are q, q × 1.2 and q × 1.5 degrees.
TEST(DrawWireframePreview, OrientationFollowsTime) {
    struct Case { int32_t time, q; };
    const Case cases[] = {{0, 0},     {31, 0},     {-31, 0},    {32, 1},
                          {1000, 31}, {-33, -1},   {INT32_MAX, 67108863}, {INT32_MIN, -67108864}};
    for (const Case& k : cases) {
        ScriptedHost host;
        Prepare(host, 64, 48, 64, 48, k.time);
        Draw(host);
        ASSERT_GE(host.calls.size(), 7u);
        const double q = k.q;
        const double angles[] = {q, q * 1.2, q * 1.5};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(host.calls[1 + i].name, i % 2 ? "sine" : "cosine") << k.time;
            EXPECT_EQ(host.calls[1 + i].reals, std::vector<double>{angles[i / 2] * RadiansPerDegree}) << k.time << " " << i;
        }
    }
}

TEST(DrawWireframePreview, FailedFillIsReportedAfterTheCubeIsDrawn) {
    uint64_t drawn = 0;
    {
        ScriptedHost host;
        Prepare(host, 640, 480, 640, 480, 1000);
        EXPECT_EQ(Draw(host), 0);
        drawn = host.output->PixelHash();
    }
    ScriptedHost host;
    Prepare(host, 640, 480, 640, 480, 1000);
    host.FailCall("fillBuffer", 1, 7);
    EXPECT_EQ(Draw(host), 7);
    EXPECT_EQ(host.Named("fillBuffer").size(), 1u);
    EXPECT_EQ(host.Named("squareRoot").size(), 30u);
    EXPECT_EQ(host.output->PixelHash(), drawn);
}

// Only the input layer's width and height are read: a layer without pixels
// places the cube the same way.
TEST(DrawWireframePreview, InputLayerPixelsAreNeverRead) {
    ScriptedHost host;
    Prepare(host, 640, 480, 640, 480, 0);
    const uint64_t expected = (Draw(host), host.output->PixelHash());
    host.output->Fill(ArgbPixel{1, 2, 3, 4});
    PixelBuffer layer;
    memset(&layer, 0xA5, sizeof layer);
    layer.data = nullptr;
    layer.rowBytes = 0;
    layer.width = 640;
    layer.height = 480;
    EXPECT_EQ(DrawWireframePreview(&host.in, &host.output->buffer, &layer), 0);
    EXPECT_EQ(host.output->PixelHash(), expected);
}

// Positions come from the input layer; the segments are clipped to the
// output, whatever its size.
TEST(DrawWireframePreview, OutputsOfAnySize) {
    struct Case { int32_t ow, oh; bool somethingDrawn; };
    const Case cases[] = {{640, 480, true}, {320, 240, true}, {300, 200, true}, {100, 60, false},
                          {3, 3, false},    {2, 480, false},  {640, 2, false},  {0, 0, false},
                          {-4, 10, false}};
    for (const Case& k : cases) {
        ScriptedHost host;
        Prepare(host, 640, 480, k.ow, k.oh, 1000);
        EXPECT_EQ(Draw(host), 0);
        EXPECT_TRUE(host.output->GuardsIntact()) << k.ow << "x" << k.oh;
        bool drawn = false;
        for (int32_t y = 0; y < k.oh; ++y)
            for (int32_t x = 0; x < k.ow; ++x) drawn = drawn || host.output->Get(x, y).alpha != 0;
        EXPECT_EQ(drawn, k.somethingDrawn) << k.ow << "x" << k.oh;
        EXPECT_TRUE(host.Named("rowProgress").empty());
    }
}

// A layer more than about 2.9 times as tall as it is wide puts the cube's
// near face level with or behind the viewer. Those corners have no image:
// only the segments between far corners (3-4, 4-5, 12-13, 13-14, 14-15) are
// drawn.
TEST(DrawWireframePreview, CornersBehindTheViewerAreSkipped) {
    const int32_t w = 100, h = 600;
    for (int i = 0; i < CubePathLength; ++i)
        ASSERT_EQ(VertexAtTimeZero(i, w, h).visible, CubePath[i].z > 0) << i;

    TestImage expected(200, 600, 4 * 200 + 8);
    {
        ScriptedHost host;
        const std::pair<int, int> segments[] = {{3, 4}, {4, 5}, {12, 13}, {13, 14}, {14, 15}};
        for (const auto& s : segments) {
            const StereoPoints a = VertexAtTimeZero(s.first, w, h), b = VertexAtTimeZero(s.second, w, h);
            DrawLine(&host.in, a.xL, a.yL, b.xL, b.yL, &expected.buffer, WireColour, 1);
            DrawLine(&host.in, a.xR, a.yR, b.xR, b.yR, &expected.buffer, WireColour, 1);
        }
    }
    ScriptedHost host;
    Prepare(host, w, h, 200, 600, 0);
    EXPECT_EQ(Draw(host), 0);
    EXPECT_TRUE(host.output->SamePixels(expected));
    EXPECT_TRUE(host.output->GuardsIntact());
}

TEST(DrawWireframePreview, NoCornerVisibleNothingDrawn) {
    // Taller still, or a layer of no width or of negative width: only the fill.
    for (const auto& size : {std::make_pair(10, 6000), std::make_pair(0, 480), std::make_pair(-640, 480)}) {
        ScriptedHost other;
        Prepare(other, size.first, size.second, 64, 48, 0);
        EXPECT_EQ(Draw(other), 0);
        EXPECT_TRUE(other.Named("squareRoot").empty()) << size.first << "x" << size.second << "\n" << other.Transcript();
    }
}

// The host's cosine and sine at time 1000 (31°, 37.2° and 46.5°), fixed here
// so that the pictures below do not depend on the C library's last bit.
void AnswerTrigForTime1000(ScriptedHost& host) {
    struct Answer { double radians, cosine, sine; };
    static const Answer answers[] = {
        {0x1.1504c6d40084fp-1, 0x1.b6dea1e76eadep-1, 0x1.07b3120fddf13p-1},
        {0x1.4c6c21cb33d2bp-1, 0x1.97d2c4f86622dp-1, 0x1.358e03e30c845p-1},
        {0x1.9f872a3e00c77p-1, 0x1.607002cd5031dp-1, 0x1.73644501b56cdp-1},
    };
    auto find = [](double v) -> const Answer& {
        for (const Answer& a : answers)
            if (a.radians == v) return a;
        ADD_FAILURE() << "unexpected angle " << v;
        return answers[0];
    };
    host.onCosine = [find](double v) { return find(v).cosine; };
    host.onSine = [find](double v) { return find(v).sine; };
}

void WritePng(const TestImage& image, const std::string& name) {
    const char* dir = getenv("VERGISCOPE_PREVIEW_PNG_DIR");
    if (dir == nullptr) return;
    // Premultiplied over black, so that the anti-aliasing shows.
    lumivex::Image shown(image.width(), image.height());
    shown.generate([&](int32_t x, int32_t y) {
        const ArgbPixel p = image.Get(x, y);
        auto over = [&](uint8_t c) { return static_cast<uint8_t>(c * p.alpha / 255); };
        return lumivex::Argb(255, over(p.red), over(p.green), over(p.blue));
    });
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tool::EncodeImageBytes(shown, tool::ImageFormat::Png, tool::WriteSettings(), &bytes, &error)) << error;
    const std::string path = std::string(dir) + "/" + name + ".png";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
    EXPECT_EQ(fclose(f), 0) << path;
}

// Whole frames, reviewed by eye once (VERGISCOPE_PREVIEW_PNG_DIR=dir writes
// them as PNG files) and kept as hashes of their pixels.
TEST(DrawWireframePreview, Pictures) {
    struct Case { const char* name; int32_t time, w, h, ow, oh; uint64_t hash; };
    const Case cases[] = {
        {"t0_640x480", 0, 640, 480, 640, 480, 0x3a050b02614b3714ULL},
        {"t0_640x480_into_320x240", 0, 640, 480, 320, 240, 0xabe64e2ff7b9d74bULL},
        {"t1000_640x480", 1000, 640, 480, 640, 480, 0xfda5195ae4c20028ULL},
        {"t1000_640x480_into_300x200", 1000, 640, 480, 300, 200, 0xfed45e5aaef99117ULL},
        {"t0_100x600_into_200x600", 0, 100, 600, 200, 600, 0x57df3621a7be8b51ULL},
    };
    for (const Case& k : cases) {
        ScriptedHost host;
        Prepare(host, k.w, k.h, k.ow, k.oh, k.time);
        if (k.time == 1000) AnswerTrigForTime1000(host);
        EXPECT_EQ(Draw(host), 0);
        WritePng(*host.output, k.name);
        char hex[32];
        snprintf(hex, sizeof hex, "0x%016llxULL", static_cast<unsigned long long>(host.output->PixelHash()));
        EXPECT_EQ(host.output->PixelHash(), k.hash) << k.name << " hashes to " << hex;
    }
}

}  // namespace
