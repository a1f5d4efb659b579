// Megapixels per second of every compositing kernel, plain and offset, at
// 1920x1080 and 3840x2160, each beside a streaming pass that reads the same
// two source frames and writes the same destination frame (a per-byte
// average, 16 bytes at a time): the speed of memory alone. The
// "of_stream" counter is a kernel's rate divided by that pass's rate in the
// same run, both measured in wall-clock time.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "render/render.h"

namespace {

struct Frame {
    std::vector<uint8_t> storage;
    PixelBuffer buffer;
};

void MakeFrame(Frame& frame, int32_t width, int32_t height, uint32_t seed) {
    frame.storage.resize(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (size_t i = 0; i < frame.storage.size(); i += 4) {
        // Mostly opaque, as camera footage is, with some translucent and transparent pixels.
        const uint32_t pick = random() % 16;
        frame.storage[i] = pick == 0 ? 0 : pick == 1 ? static_cast<uint8_t>(random()) : 255;
        frame.storage[i + 1] = static_cast<uint8_t>(random());
        frame.storage[i + 2] = static_cast<uint8_t>(random());
        frame.storage[i + 3] = static_cast<uint8_t>(random());
    }
    std::memset(&frame.buffer, 0, sizeof frame.buffer);
    frame.buffer.data = frame.storage.data();
    frame.buffer.rowBytes = width * 4;
    frame.buffer.width = width;
    frame.buffer.height = height;
}

struct Frames {
    Frame left, right, dest;
};

Frames& FramesFor(int32_t width, int32_t height) {
    static std::map<std::pair<int32_t, int32_t>, Frames> all;
    Frames& frames = all[{width, height}];
    if (frames.left.storage.empty()) {
        MakeFrame(frames.left, width, height, 1);
        MakeFrame(frames.right, width, height, 2);
        MakeFrame(frames.dest, width, height, 3);
    }
    return frames;
}

int32_t LVX_CALL GoOn(EffectRef, int32_t, int32_t) { return ErrNone; }

InvocationIn MakeInvocation() {
    InvocationIn in;
    std::memset(&in, 0, sizeof in);
    in.rowProgress = GoOn;
    in.effectRef = 1;
    return in;
}

// The same bytes a kernel touches: two frames read, one written, row by row,
// 16 bytes at a time (SSE2 rounding average), so that memory sets the pace.
void StreamingPass(const PixelBuffer* left, const PixelBuffer* right, PixelBuffer* dest) {
    const size_t rowLength = static_cast<size_t>(dest->width) * 4;
    for (int32_t y = 0; y < dest->height; ++y) {
        const uint8_t* l = left->data + static_cast<size_t>(y) * left->rowBytes;
        const uint8_t* r = right->data + static_cast<size_t>(y) * right->rowBytes;
        uint8_t* d = dest->data + static_cast<size_t>(y) * dest->rowBytes;
        size_t i = 0;
        for (; i + 16 <= rowLength; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_avg_epu8(a, b));
        }
        for (; i < rowLength; ++i) d[i] = static_cast<uint8_t>((l[i] + r[i] + 1) >> 1);
    }
}

// Megapixels per second of each streaming pass, by frame height.
std::map<int32_t, double>& StreamRates() {
    static std::map<int32_t, double> rates;
    return rates;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double MeasureStreamRate(int32_t width, int32_t height) {
    Frames& f = FramesFor(width, height);
    const int repeats = 20;
    StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
        benchmark::ClobberMemory();
    }
    return repeats * (static_cast<double>(width) * height / 1e6) / Seconds(Clock::now() - start);
}

void BM_Stream(benchmark::State& state, int32_t width, int32_t height) {
    Frames& f = FramesFor(width, height);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
        benchmark::ClobberMemory();
    }
    const double seconds = Seconds(Clock::now() - start);
    const double megapixels = static_cast<double>(width) * height / 1e6;
    StreamRates()[height] = static_cast<double>(state.iterations()) * megapixels / seconds;
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["of_stream"] = 1.0;
}

// "Balance" 8.0, the declared default.
constexpr int32_t DefaultBalance = 0x80000;

int32_t Run(const ViewModeEntry* mode, bool offset, const InvocationIn* in, Frames& f) {
    const double b = BalanceFactor(mode, DefaultBalance);
    return RunModeKernel(in, mode, offset ? AddressingOffset : AddressingPlain, 24, b, &f.left.buffer,
                         &f.right.buffer, &f.dest.buffer);
}

void BM_Kernel(benchmark::State& state, const ViewModeEntry* mode, bool offset, int32_t width, int32_t height) {
    Frames& f = FramesFor(width, height);
    const InvocationIn in = MakeInvocation();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Run(mode, offset, &in, f));
        benchmark::ClobberMemory();
    }
    const double seconds = Seconds(Clock::now() - start);
    const double megapixels = static_cast<double>(width) * height / 1e6;
    const double rate = static_cast<double>(state.iterations()) * megapixels / seconds;
    if (StreamRates().count(height) == 0) StreamRates()[height] = MeasureStreamRate(width, height);
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["of_stream"] = rate / StreamRates()[height];
}

}  // namespace

int main(int argc, char** argv) {
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const Size& size : sizes) {
        const std::string suffix = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        benchmark::RegisterBenchmark(("StreamingPass" + suffix).c_str(), BM_Stream, size.width, size.height)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        for (const ViewModeEntry& mode : ViewModeTable) {
            if (mode.composition != CompositionKernel) continue;
            for (bool offset : {false, true}) {
                const std::string name =
                    std::string("Composite") + mode.kernels->name + (offset ? "Offset" : "") + suffix;
                benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, &mode, offset, size.width, size.height)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
