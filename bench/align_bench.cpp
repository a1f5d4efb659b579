// Time of measuring a 24-megapixel photo pair (6000x4000), of warping its
// right view onto the left, and of finding the common area, on the
// machine's default threads. The pair is the tests' synthetic scene made at
// 1500x1000 and enlarged four times (bicubic), with a sensor's grain added to
// each view on its own: soft like a photo at full size, detailed at the
// size features are found on. The counters give each figure's error against
// the scene's own, in pixels and degrees.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

#include "tests/align/synthetic_pair.h"
#include "tool/align/align.h"

namespace {

constexpr int Enlarge = 4;

aligntest::Scene PairScene() {
    aligntest::Scene s;
    s.width = 1500;
    s.height = 1000;
    s.verticalPx = 1.6;
    s.rotationDeg = 0.7;
    s.scale = 1.01;
    s.nearDisparity = -6;
    s.farDisparity = 3;
    return s;
}

lumivex::Image Enlarged(const lumivex::Image& small, uint64_t seed) {
    const cv::Mat from(small.height(), small.width(), CV_8UC4, const_cast<uint8_t*>(small.data()),
                       static_cast<size_t>(small.rowBytes()));
    lumivex::Image big(small.width() * Enlarge, small.height() * Enlarge);
    cv::Mat to(big.height(), big.width(), CV_8UC4, big.data(), static_cast<size_t>(big.rowBytes()));
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(to.size(), CV_16SC4);
    cv::RNG random(seed);
    random.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(0, 2, 2, 2));
    cv::Mat noisy;
    cv::add(to, grain, noisy, cv::noArray(), CV_8UC4);
    noisy.copyTo(to);
    return big;
}

struct Pair {
    aligntest::Scene scene = PairScene();
    lumivex::Image left = Enlarged(aligntest::LeftView(scene), 1);
    lumivex::Image right = Enlarged(aligntest::RightView(scene), 2);
};

const Pair& ThePair() {
    static const Pair pair;
    return pair;
}

void BM_MeasurePair24MP(benchmark::State& state) {
    const Pair& p = ThePair();
    align::PairMeasurement m;
    for (auto _ : state) {
        m = align::MeasurePair(p.left, p.right);
        benchmark::DoNotOptimize(m.matches);
    }
    if (!m.applicable()) {
        state.SkipWithError(m.message.c_str());
        return;
    }
    // Figures of the enlarged pair: pixels four times the scene's.
    state.counters["matches"] = m.matches;
    state.counters["vertical_err_px"] = m.verticalPx - Enlarge * p.scene.verticalPx;
    state.counters["rotation_err_deg"] = m.rotationDeg - p.scene.rotationDeg;
    state.counters["near_err_px"] = m.disparityNearPx - Enlarge * p.scene.nearDisparity;
    state.counters["far_err_px"] = m.disparityFarPx - Enlarge * p.scene.farDisparity;
}
BENCHMARK(BM_MeasurePair24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_AlignRightView24MP(benchmark::State& state) {
    const Pair& p = ThePair();
    const align::PairMeasurement m = align::MeasurePair(p.left, p.right);
    if (!m.applicable()) {
        state.SkipWithError(m.message.c_str());
        return;
    }
    for (auto _ : state) {
        align::AlignedView a = align::AlignRightView(p.right, m);
        benchmark::DoNotOptimize(a.image.data());
    }
}
BENCHMARK(BM_AlignRightView24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommonArea24MP(benchmark::State& state) {
    const Pair& p = ThePair();
    const align::PairMeasurement m = align::MeasurePair(p.left, p.right);
    const align::ViewMap left = align::StretchMap(m.width, m.height, m.width, m.height);
    const align::ViewMap right = align::AlignmentMap(m);
    for (auto _ : state) {
        align::Rect r = align::CommonArea(m.width, m.height, left, right, m.suggestedOffset);
        benchmark::DoNotOptimize(r.width);
    }
}
BENCHMARK(BM_CommonArea24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
