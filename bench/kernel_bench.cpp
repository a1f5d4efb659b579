// Time per frame of every compositing kernel, plain and offset, on each
// instruction set this processor runs, at 1920x1080 and 3840x2160, each
// beside a streaming pass that reads the same two source frames and writes
// the same destination frame (a per-byte average, 16 bytes at a time): the
// speed of memory alone. The "x_stream" counter is a kernel's time per frame
// divided by that pass's, both measured in wall-clock time, frame by frame in
// turn within the kernel's own benchmark, so that a change in the machine's
// load touches both alike. An offset kernel's "x_plain" is its time divided
// by its mode's plain kernel's, the two run in turn in the same way.
//
// Frames come from memory, not from the last-level cache: each size has as
// many frame sets (left, right, destination) as it takes to fill three times
// the largest cache, and every pass, the streaming one included, takes the
// next set in turn. The exception is 1920x64: one frame set, used again and
// again, which the cache holds (1.5 MB), so that a kernel's own cost shows
// apart from memory's; its offset kernels' "x_plain" is the clearest view of
// what the offset itself costs.
//
// At 3840x2160 every kernel runs on footage at each offset of SweptOffsets,
// as the render command takes it (offset 0: the plain kernel, any other: the
// offset kernel); the other contents, and the other sizes, at 0 and 24, to
// keep a whole run's time down. After
// the run the program prints, per size, the worst "x_stream" of each kernel
// on each instruction set over the offsets and contents it ran, and the
// offset and content that gave it (the median of the repetitions, where
// --benchmark_repetitions asks for several).
//
// "Render" runs the whole render command through `main` in the host stand-in
// (the module file beside this program, layers of the output's size, so no
// conforming), for each mode at 3840x2160 at each offset of SweptOffsets
// that "Convergence Offset" takes (within 128 pixels either way), on
// the module's own choice of rows; "x_kernel" is its time divided by the
// time of the kernel alone on the same images and instruction set, and
// "x_stream" by the streaming pass's, the three run in turn, frame by frame,
// within the render's benchmark.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/host.h"
#include "tool/commands/scene.h"
#include "kernels/rows.h"
#include "kernels/kernels.h"
#include "render/render.h"

namespace {

// Pixels as camera footage has them (mostly opaque, some translucent and
// transparent), all opaque, or with alpha drawn at random, each with colours
// drawn at random; or the demo's stereo scene, opaque, whose two views are
// mostly smooth and mostly alike, as photographs of one scene are.
enum class Content { Footage, Opaque, RandomAlpha, Scene };

const char* ContentName(Content c) {
    switch (c) {
        case Content::Footage: return "footage";
        case Content::Opaque: return "opaque";
        case Content::RandomAlpha: return "random_alpha";
        case Content::Scene: return "scene";
    }
    return "";
}

constexpr size_t PageBytes = 4096;

struct Frame {
    std::vector<uint8_t> storage;
    PixelBuffer buffer;
};

uint8_t AlphaFor(Content content, std::mt19937& random) {
    if (content == Content::Opaque || content == Content::Scene) return 255;
    if (content == Content::RandomAlpha) return static_cast<uint8_t>(random());
    const uint32_t pick = random() % 16;
    return pick == 0 ? 0 : pick == 1 ? static_cast<uint8_t>(random()) : 255;
}

void MakeFrame(Frame& frame, int32_t width, int32_t height, Content content, uint32_t seed) {
    // The host's large images start on a page of their own, and so does a
    // frame here: where a frame lies within its page changes how fast a
    // kernel streams it (before the balanced kernels asked for their
    // destination's lines ahead, a balanced colored plain row took a fifth
    // less time 64 bytes into a page than at its start), so the frames lie
    // where the host's do.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    frame.storage.resize(bytes + PageBytes);
    const size_t misalignment = reinterpret_cast<uintptr_t>(frame.storage.data()) % PageBytes;
    uint8_t* data = frame.storage.data() + (misalignment == 0 ? 0 : PageBytes - misalignment);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; i += 4) {
        data[i] = AlphaFor(content, random);
        data[i + 1] = static_cast<uint8_t>(random());
        data[i + 2] = static_cast<uint8_t>(random());
        data[i + 3] = static_cast<uint8_t>(random());
    }
    std::memset(&frame.buffer, 0, sizeof frame.buffer);
    frame.buffer.data = data;
    frame.buffer.rowBytes = width * 4;
    frame.buffer.width = width;
    frame.buffer.height = height;
}

struct Frames {
    Frame left, right, dest;
};

size_t LargestCacheBytes() {
    size_t largest = 0;
    for (const auto& cache : benchmark::CPUInfo::Get().caches)
        if (static_cast<size_t>(cache.size) > largest) largest = static_cast<size_t>(cache.size);
    return largest > 0 ? largest : size_t{32} << 20;
}

// `frame` holding a copy of `image`'s pixels.
void CopyInto(Frame& frame, const lumivex::Image& image) {
    for (int32_t y = 0; y < frame.buffer.height; ++y)
        std::memcpy(frame.buffer.data + static_cast<size_t>(y) * frame.buffer.rowBytes, image.row(y),
                    static_cast<size_t>(frame.buffer.width) * 4);
}

// The frame sets of one size and content, taken in turn.
struct Rotation {
    std::vector<std::unique_ptr<Frames>> sets;
    size_t next = 0;
    Frames& Next() {
        Frames& f = *sets[next];
        next = (next + 1) % sets.size();
        return f;
    }
};

// The size whose frames stay in the cache.
constexpr int32_t CachedWidth = 1920, CachedHeight = 64;

Rotation& RotationFor(int32_t width, int32_t height, Content content) {
    static std::map<std::tuple<int32_t, int32_t, Content>, Rotation> all;
    Rotation& rotation = all[{width, height, content}];
    if (rotation.sets.empty()) {
        const size_t setBytes = static_cast<size_t>(width) * height * 4 * 3;
        const bool inCache = width == CachedWidth && height == CachedHeight;
        const size_t count = inCache ? 1 : (3 * LargestCacheBytes() + setBytes - 1) / setBytes;
        std::unique_ptr<tool::StereoPair> scene;
        if (content == Content::Scene) scene = std::make_unique<tool::StereoPair>(tool::MakeDemoPair(width, height));
        for (size_t i = 0; i < count; ++i) {
            auto f = std::make_unique<Frames>();
            const uint32_t seed = static_cast<uint32_t>(3 * i + 1);
            MakeFrame(f->left, width, height, content, seed);
            MakeFrame(f->right, width, height, content, seed + 1);
            MakeFrame(f->dest, width, height, content, seed + 2);
            if (scene) {
                CopyInto(f->left, scene->left);
                CopyInto(f->right, scene->right);
            }
            rotation.sets.push_back(std::move(f));
        }
    }
    return rotation;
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds per frame of the streaming pass, by size, as measured so far in
// this run.
std::map<std::string, double>& FrameSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

std::string SizeName(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

template <typename Pass>
double TimePerFrame(benchmark::State& state, Pass pass) {
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    return Seconds(Clock::now() - start) / static_cast<double>(state.iterations());
}

double MeasureStream(int32_t width, int32_t height) {
    Rotation& rotation = RotationFor(width, height, Content::Footage);
    const int repeats = 20;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        Frames& f = rotation.Next();
        StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
        benchmark::ClobberMemory();
    }
    return Seconds(Clock::now() - start) / repeats;
}

double StreamSeconds(int32_t width, int32_t height) {
    const std::string key = "stream/" + SizeName(width, height);
    if (FrameSeconds().count(key) == 0) FrameSeconds()[key] = MeasureStream(width, height);
    return FrameSeconds()[key];
}

void SetCounters(benchmark::State& state, int32_t width, int32_t height, double seconds) {
    const double megapixels = static_cast<double>(width) * height / 1e6;
    state.counters["MP/s"] = megapixels / seconds;
    state.counters["ns/px"] = seconds * 1e3 / megapixels;
    state.counters["x_stream"] = seconds / StreamSeconds(width, height);
}

void BM_Stream(benchmark::State& state, int32_t width, int32_t height) {
    Rotation& rotation = RotationFor(width, height, Content::Footage);
    const double seconds = TimePerFrame(state, [&] {
        Frames& f = rotation.Next();
        StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
    });
    FrameSeconds()["stream/" + SizeName(width, height)] = seconds;
    SetCounters(state, width, height, seconds);
}

// The offsets every kernel runs at on footage at 3840x2160:
// none, odd and even, less than a step and more, both signs, and one that
// clamps a quarter of a 4K row. The others run at 0 and BenchOffset.
constexpr int32_t SweptOffsets[] = {0, 1, 7, 24, -9, 1000};
constexpr int32_t BenchOffset = 24;
// The "Convergence Offset" values the module takes; the render command runs
// at the swept offsets within them.
constexpr int32_t ConvergenceLimit = 128;
// "Balance" 8.0, the declared default.
constexpr int32_t DefaultBalance = 0x80000;

// The kernel the render command runs at `offset`: the plain one at 0.
int32_t Run(const ViewModeEntry* mode, int32_t offset, const InvocationIn* in, const PixelBuffer* left,
            const PixelBuffer* right, PixelBuffer* dest) {
    const double b = BalanceFactor(mode, DefaultBalance);
    return CompositeMode(in, mode, offset, b, left, right, dest);
}

int32_t Run(const ViewModeEntry* mode, int32_t offset, const InvocationIn* in, Frames& f) {
    return Run(mode, offset, in, &f.left.buffer, &f.right.buffer, &f.dest.buffer);
}

struct KernelCase {
    const ViewModeEntry* mode;
    int32_t offset;
    InstructionSet set;
    Content content;
    int32_t width, height;
};

template <typename Pass>
Clock::duration Timed(Pass pass) {
    const Clock::time_point start = Clock::now();
    pass();
    benchmark::ClobberMemory();
    return Clock::now() - start;
}

// Each iteration runs the kernel on one frame set and then the streaming
// pass on the next, so that both see the same load on a shared machine:
// "x_stream" here is the kernel's total time over the interleaved passes'.
// An offset kernel's iteration also runs the plain kernel of its mode on a
// frame set between the two: "x_plain" is the offset kernel's total time
// over the plain kernel's. The reported time is the kernel's alone.
void BM_Kernel(benchmark::State& state, KernelCase k) {
    ChooseKernelInstructionSet(k.set);
    Rotation& rotation = RotationFor(k.width, k.height, k.content);
    Rotation& streamRotation = RotationFor(k.width, k.height, Content::Footage);
    const InvocationIn in = MakeInvocation();
    Clock::duration kernel{}, plain{}, stream{};
    for (auto _ : state) {
        const Clock::duration once =
            Timed([&] { benchmark::DoNotOptimize(Run(k.mode, k.offset, &in, rotation.Next())); });
        if (k.offset != 0) plain += Timed([&] { benchmark::DoNotOptimize(Run(k.mode, 0, &in, rotation.Next())); });
        stream += Timed([&] {
            Frames& f = streamRotation.Next();
            StreamingPass(&f.left.buffer, &f.right.buffer, &f.dest.buffer);
        });
        kernel += once;
        state.SetIterationTime(Seconds(once));
    }
    const double seconds = Seconds(kernel) / static_cast<double>(state.iterations());
    SetCounters(state, k.width, k.height, seconds);
    state.counters["x_stream"] = Seconds(kernel) / Seconds(stream);
    if (k.offset != 0) state.counters["x_plain"] = Seconds(kernel) / Seconds(plain);
}

// ---- The whole render command through main --------------------------------------

std::shared_ptr<lumivex::Image> HostImage(int32_t width, int32_t height, uint32_t seed) {
    auto image = std::make_shared<lumivex::Image>(width, height);
    std::mt19937 random(seed);
    for (size_t i = 0; i < image->byteSize(); i += 4) {
        image->data()[i] = AlphaFor(Content::Footage, random);
        image->data()[i + 1] = static_cast<uint8_t>(random());
        image->data()[i + 2] = static_cast<uint8_t>(random());
        image->data()[i + 3] = static_cast<uint8_t>(random());
    }
    return image;
}

// A record of `image`'s pixels, its other bytes 0.
PixelBuffer BufferOf(const lumivex::Image& image) {
    PixelBuffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    image.describe(&buffer);
    return buffer;
}

void BM_Render(benchmark::State& state, const ViewModeEntry* mode, int32_t offset, int32_t width, int32_t height) {
    ChooseKernelInstructionSet(ProcessorInstructionSet());
    std::string error;
    std::unique_ptr<lumivex::Host> host = lumivex::Host::Load(lumivex::DefaultModulePath(), &error);
    if (!host) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto left = HostImage(width, height, 1);
    const auto right = HostImage(width, height, 2);
    lumivex::Image output(width, height);
    if (host->GlobalSetup() != ErrNone || host->DeclareParams() != ErrNone) {
        state.SkipWithError("set-up or declaration failed");
        return;
    }
    host->setLayer(ParamIndexInput, left);
    host->setLayer(ParamIndexLeftView, left);
    host->setLayer(ParamIndexRightView, right);
    if (!host->setValue(ParamIndexViewMode, mode->item, &error) ||
        !host->setValue(ParamIndexConvergence, offset, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The kernel alone on the same images, in the host's own blocks, and the
    // streaming pass on the same images, run after each render, so that all
    // three see the same memory and the same load.
    const PixelBuffer leftBuffer = BufferOf(*left), rightBuffer = BufferOf(*right);
    PixelBuffer outputBuffer = BufferOf(output);
    const InvocationIn in = MakeInvocation();
    Clock::duration render{}, kernel{}, stream{};
    for (auto _ : state) {
        const Clock::duration once = Timed([&] {
            if (host->Render(lumivex::RenderRequest{}, &output) != ErrNone) state.SkipWithError("render failed");
        });
        kernel += Timed([&] {
            benchmark::DoNotOptimize(Run(mode, offset, &in, &leftBuffer, &rightBuffer, &outputBuffer));
        });
        stream += Timed([&] { StreamingPass(&leftBuffer, &rightBuffer, &outputBuffer); });
        render += once;
        state.SetIterationTime(Seconds(once));
    }
    if (!host->errors().empty()) state.SkipWithError(host->errors().front().c_str());
    host->Teardown();
    const double seconds = Seconds(render) / static_cast<double>(state.iterations());
    SetCounters(state, width, height, seconds);
    state.counters["x_kernel"] = Seconds(render) / Seconds(kernel);
    state.counters["x_stream"] = Seconds(render) / Seconds(stream);
}

// ---- The worst ratio of each kernel, printed after the run ----------------------

// What a registered benchmark measured, by its name: the row of the summary
// it belongs to, and the case it ran.
struct SummaryEntry {
    std::string kernel;  // the mode's kernel name
    std::string set;     // the instruction set, or "main" for the render command
    std::string size;
    int32_t offset;
    std::string content;
};

std::map<std::string, SummaryEntry>& SummaryEntries() {
    static std::map<std::string, SummaryEntry> entries;
    return entries;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Passes every report on to the reporter the command line asked for, and
// keeps each benchmark's "x_stream" for the table printed at the end: to the
// standard output beside the console's report, to the error output beside
// any other format, so that a JSON or CSV report stays whole.
class SummaryReporter : public benchmark::BenchmarkReporter {
  public:
    explicit SummaryReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto counter = run.counters.find("x_stream");
            if (counter != run.counters.end()) ratios_[run.run_name.function_name].push_back(counter->second.value);
        }
        display_->ReportRuns(runs);
    }

    void Finalize() override {
        display_->Finalize();
        std::ostream& out =
            dynamic_cast<benchmark::ConsoleReporter*>(display_) != nullptr ? std::cout : std::cerr;
        PrintWorst(out);
    }

  private:
    struct Worst {
        double ratio = 0.0;
        const SummaryEntry* entry = nullptr;
    };

    void PrintWorst(std::ostream& out) const {
        // size -> kernel -> set -> the worst case.
        std::map<std::string, std::map<std::string, std::map<std::string, Worst>>> worst;
        std::vector<std::string> sets;
        for (const auto& [name, values] : ratios_) {
            const auto found = SummaryEntries().find(name);
            if (found == SummaryEntries().end() || values.empty()) continue;
            const SummaryEntry& e = found->second;
            const double ratio = Median(values);
            Worst& w = worst[e.size][e.kernel][e.set];
            if (w.entry == nullptr || ratio > w.ratio) w = Worst{ratio, &e};
        }
        for (int s = InstructionSetScalar; s < InstructionSetCount; ++s) sets.push_back(InstructionSetNames[s]);
        sets.push_back("main");
        for (const auto& [size, kernels] : worst) {
            const auto stream = FrameSeconds().find("stream/" + size);
            out << "\nWorst x_stream per kernel and instruction set at " << size;
            if (stream != FrameSeconds().end()) {
                const double megapixels = static_cast<double>(StreamPixels(size)) / 1e6;
                out << " (streaming pass " << std::fixed << std::setprecision(3)
                    << stream->second * 1e3 / megapixels << " ns/px)";
            }
            out << ", with the offset and content that gave it"
                << " (main: the render command on the module's own rows):\n";
            out << std::left << std::setw(20) << "kernel";
            for (const std::string& set : sets) out << std::setw(26) << set;
            out << "\n";
            for (const auto& [kernel, bySet] : kernels) {
                out << std::setw(20) << kernel;
                for (const std::string& set : sets) {
                    const auto w = bySet.find(set);
                    std::ostringstream cell;
                    if (w != bySet.end()) {
                        cell << std::fixed << std::setprecision(3) << w->second.ratio << " @" << w->second.entry->offset
                             << " " << w->second.entry->content;
                    } else {
                        cell << "-";
                    }
                    out << std::setw(26) << cell.str();
                }
                out << "\n";
            }
        }
        out << std::right;
    }

    static int64_t StreamPixels(const std::string& size) {
        const size_t x = size.find('x');
        return std::stoll(size.substr(0, x)) * std::stoll(size.substr(x + 1));
    }

    benchmark::BenchmarkReporter* display_;  // the library's, which keeps it
    std::map<std::string, std::vector<double>> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{1920, 1080}, {3840, 2160}, {CachedWidth, CachedHeight}};
    const InstructionSet best = ProcessorInstructionSet();
    for (const Size& size : sizes) {
        const std::string sizeName = SizeName(size.width, size.height);
        benchmark::RegisterBenchmark(("StreamingPass/" + sizeName).c_str(), BM_Stream, size.width, size.height)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        const bool sweep = size.width == 3840;
        for (int s = InstructionSetScalar; s <= best; ++s) {
            for (const ViewModeEntry& mode : ViewModeTable) {
                if (mode.composition != CompositionKernel) continue;
                std::vector<Content> contents = {Content::Footage};
                if (mode.item == ViewModeBalancedColored) {
                    contents.push_back(Content::Opaque);
                    contents.push_back(Content::RandomAlpha);
                }
                if (BalanceFactor(&mode, DefaultBalance) != 0.0) contents.push_back(Content::Scene);
                for (Content content : contents) {
                    std::vector<int32_t> offsets = {0, BenchOffset};
                    if (sweep && content == Content::Footage)
                        offsets.assign(std::begin(SweptOffsets), std::end(SweptOffsets));
                    for (int32_t offset : offsets) {
                        const std::string name = std::string("Composite") + mode.kernels->name +
                                                 (offset != 0 ? "Offset" : "") + "/" + InstructionSetNames[s] +
                                                 "/" + ContentName(content) + "/offset:" + std::to_string(offset) +
                                                 "/" + sizeName;
                        const KernelCase c{&mode, offset, static_cast<InstructionSet>(s), content, size.width,
                                           size.height};
                        SummaryEntries()[name] =
                            SummaryEntry{mode.kernels->name, InstructionSetNames[s], sizeName, offset, ContentName(content)};
                        benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, c)
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond);
                    }
                }
            }
        }
    }
    for (const ViewModeEntry& mode : ViewModeTable) {
        if (mode.composition != CompositionKernel) continue;
        for (int32_t offset : SweptOffsets) {
            if (offset < -ConvergenceLimit || offset > ConvergenceLimit) continue;
            const std::string name = std::string("Render") + mode.kernels->name + (offset != 0 ? "Offset" : "") +
                                     "/offset:" + std::to_string(offset) + "/3840x2160";
            SummaryEntries()[name] = SummaryEntry{mode.kernels->name, "main", "3840x2160", offset, "footage"};
            benchmark::RegisterBenchmark(name.c_str(), BM_Render, &mode, offset, 3840, 2160)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
