// vergiscope render: stereo photos or sequences through the effect.
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kernels/modes.h"
#include "tool/cli/commands.h"
#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/images/images.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/pattern.h"
#include "tool/cli/progress.h"
#include "tool/images/quality.h"
#include "tool/render/render_files.h"
#include "tool/render/render_plan.h"
#include "tool/render/render_scale.h"
#include "tool/render/session.h"
#include "tool/cli/timings.h"
#include "tool/render/workers.h"

namespace tool {

namespace {

const char* const Name = "render";

// The images of one frame.
struct Views {
    std::shared_ptr<const lumivex::Image> left, right, input;
    std::string leftWhich, rightWhich, inputWhich;  // how messages name each image's file
};

// Images of inputs that are the same in every frame are read once.
class Loader {
public:
    explicit Loader(const RenderPlan& plan) : plan_(plan) {}

    Views load(int64_t frame) {
        Views v;
        // The images the frame holds are checked together, those read once included.
        budget_.used = constantBytes_;
        if (plan_.sbs.given) {
            auto pair = cached(plan_.sbs, frame, [&](const std::string& which, const std::string& path) {
                // Turned upright as a whole, then split: the pair is side by side as it stands.
                std::shared_ptr<const lumivex::Image> both =
                    LoadImageOrFail(which, path, &budget_, CountTwice, plan_.keepOrientation);
                auto first = std::make_shared<lumivex::Image>(), second = std::make_shared<lumivex::Image>();
                SplitSideBySide(which, *both, first.get(), second.get());
                if (both->width() % 2 != 0)
                    Warn(which + ": " + std::to_string(both->width()) +
                         " pixels wide, an odd width: each view is " + std::to_string(both->width() / 2) +
                         " wide and the last column is dropped");
                // A .jps file is a cross-eyed pair: the right eye's view comes first.
                bool cross = plan_.cross || LowerExtension(path) == "jps";
                return cross ? Pair{second, first} : Pair{first, second};
            });
            v.left = pair.first;
            v.right = pair.second;
        } else if (plan_.mpo.given) {
            auto pair = cached(plan_.mpo, frame, [&](const std::string& which, const std::string& path) {
                Pair p;
                LoadMpoOrFail(which, path, &p.first, &p.second, &budget_, plan_.keepOrientation);
                return p;
            });
            v.left = pair.first;
            v.right = pair.second;
        } else {
            // Without --input the first view given is the input layer.
            const int leftCopies = plan_.input.given ? CountOnce : CountTwice;
            const int rightCopies = plan_.input.given || plan_.left.given ? CountOnce : CountTwice;
            if (plan_.left.given && plan_.right.given && !held(plan_.left, frame) && !held(plan_.right, frame)) {
                // Both views are decoded at once.
                LoadImagePairOrFail(
                    {plan_.left.show(frame), plan_.left.path(frame), leftCopies, plan_.keepOrientation},
                    {plan_.right.show(frame), plan_.right.path(frame), rightCopies, plan_.keepOrientation}, &budget_,
                    &v.left, &v.right);
                keep(plan_.left, frame, {v.left, nullptr}, leftCopies);
                keep(plan_.right, frame, {v.right, nullptr}, rightCopies);
            } else {
                if (plan_.left.given) v.left = single(plan_.left, frame, leftCopies);
                if (plan_.right.given) v.right = single(plan_.right, frame, rightCopies);
            }
        }
        v.leftWhich = viewWhich(plan_.left, "the left view", frame);
        v.rightWhich = viewWhich(plan_.right, "the right view", frame);
        if (plan_.input.given) {
            v.input = single(plan_.input, frame, CountTwice);
            v.inputWhich = plan_.input.show(frame);
        } else if (v.left) {
            v.input = v.left;
            v.inputWhich = "the left view (" + source(frame) + ")";
        } else {
            v.input = v.right;
            v.inputWhich = "the right view (" + source(frame) + ")";
        }
        return v;
    }

private:
    using Pair = std::pair<std::shared_ptr<const lumivex::Image>, std::shared_ptr<const lumivex::Image>>;

    std::string source(int64_t frame) const {
        if (plan_.sbs.given) return plan_.sbs.show(frame);
        if (plan_.mpo.given) return plan_.mpo.show(frame);
        return plan_.left.given ? plan_.left.show(frame) : plan_.right.show(frame);
    }

    // "--left L.png", or "the left view of --sbs pair.jpg".
    std::string viewWhich(const FileOption& own, const std::string& which, int64_t frame) const {
        return own.given ? own.show(frame) : which + " of " + source(frame);
    }

    // Whether the file's images are read already.
    bool held(const FileOption& f, int64_t frame) const {
        auto it = pairs_.find(f.option);
        return it != pairs_.end() && it->second.first == f.path(frame);
    }

    // Keeps the image of a file that is the same in every frame, read with
    // LoadImagePairOrFail.
    void keep(const FileOption& f, int64_t frame, const Pair& p, int copies) {
        if (f.perFrame()) return;
        pairs_[f.option] = {f.path(frame), p};
        constantBytes_ += static_cast<uint64_t>(copies) * 4 * static_cast<uint64_t>(p.first->width()) *
                          static_cast<uint64_t>(p.first->height());
    }

    template <typename Make>
    Pair cached(const FileOption& f, int64_t frame, Make make) {
        std::string path = f.path(frame);
        auto it = pairs_.find(f.option);
        if (it != pairs_.end() && it->second.first == path) return it->second.second;
        uint64_t before = budget_.used;
        Pair p = make(f.show(frame), path);
        if (!f.perFrame()) {
            pairs_[f.option] = {path, p};
            constantBytes_ += budget_.used - before;
        }
        return p;
    }

    std::shared_ptr<const lumivex::Image> single(const FileOption& f, int64_t frame, int copies) {
        return cached(f, frame, [&](const std::string& which, const std::string& path) {
                   return Pair{LoadImageOrFail(which, path, &budget_, copies, plan_.keepOrientation), nullptr};
               })
            .first;
    }

    const RenderPlan& plan_;
    std::map<std::string, std::pair<std::string, Pair>> pairs_;
    FrameBudget budget_;
    uint64_t constantBytes_ = 0;  // of the images read once
};

// Sets the controls the command line names, as a user would in the host.
void SetControls(Session& session, const ParsedArgs& args, bool previewDrawn) {
    if (args.has("--mode")) {
        session.chooseMode(Name, args.show("--mode"), args.value("--mode"));
        const ViewModeEntry* mode = FindViewMode(session.param(session.mode()).value);
        if (mode != nullptr && mode->separator)
            UsageFail(Name, args.show("--mode"),
                      "item " + std::to_string(mode->item) +
                          " of the \"3D View\" menu is a separator, which a host's menu cannot choose; choose a mode",
                      session.modeNotes());
    }
    if (args.has("--offset")) {
        const lumivex::ParamInfo& p = session.param(session.offset());
        int64_t v = 0;
        if (!ParseInt64Text(args.value("--offset"), &v)) UsageFail(Name, args.show("--offset"), "not a whole number");
        if (v < INT32_MIN || v > INT32_MAX)
            UsageFail(Name, args.show("--offset"),
                      "\"" + p.name + "\": outside the valid range " + std::to_string(p.validMin) + " to " +
                          std::to_string(p.validMax));
        session.setControl(Name, args.show("--offset"), session.offset(), static_cast<int32_t>(v));
    }
    if (args.has("--swap")) session.setControl(Name, "--swap", session.swap(), 1);
    if (args.has("--balance")) {
        const lumivex::ParamInfo& p = session.param(session.balance());
        double v = 0;
        if (!ParseDecimalText(args.value("--balance"), &v))
            UsageFail(Name, args.show("--balance"), "not a decimal number (as 8.5)");
        double stored = std::floor(v * 65536.0 + 0.5);
        if (stored < INT32_MIN || stored > INT32_MAX)
            UsageFail(Name, args.show("--balance"),
                      "\"" + p.name + "\": outside the valid range " + lumivex::FixedText(p.validMin, p.precision) +
                          " to " + lumivex::FixedText(p.validMax, p.precision));
        session.setControl(Name, args.show("--balance"), session.balance(), static_cast<int32_t>(stored));
    }
    // A control the mode leaves disabled still takes its value, but the user
    // should know that it changes nothing.
    struct {
        const char* option;
        int32_t index;
    } const controls[] = {{"--offset", session.offset()}, {"--balance", session.balance()}};
    if (previewDrawn) {
        for (const char* option : {"--mode", "--offset", "--swap", "--balance"})
            if (args.has(option))
                Warn(std::string(option) +
                     ": changes nothing: with neither view chosen the module draws its wireframe preview");
        return;
    }
    for (const auto& c : controls)
        if (args.has(c.option) && !session.param(c.index).enabled())
            Warn(std::string(c.option) + ": \"" + session.param(c.index).name + "\" is disabled in \"" +
                 session.modeText() + "\", so it changes nothing");
}

std::string DefaultOutputName(const RenderPlan& plan, const Session& session) {
    const FileOption* first = plan.sbs.given   ? &plan.sbs
                              : plan.mpo.given ? &plan.mpo
                              : plan.left.given ? &plan.left
                              : plan.right.given ? &plan.right
                                                 : &plan.input;
    return Stem(first->pattern.text()) + "-" + Slug(session.modeText()) + ".png";
}

// For tests: the process ends at once, as if killed, once it has created
// the temporary file of one output (--debug-kill-at FRAME).
std::string g_killTarget;
void KillAtTemporary(const std::string& path) {
    TellTemporary(path);
    TemporaryName name;
    if (ReadTemporaryName(BaseName(path), &name) && FolderOf(path) == FolderOf(g_killTarget) &&
        name.target == BaseName(g_killTarget))
        KillThisProcess();
}

std::string RowsText(int32_t done, int32_t rows) {
    return std::to_string(done) + " of " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// "Stereo Pair" places its halves with the host's 16-bit rectangles.
constexpr int32_t MaxStereoPairSide = 32767;

bool PlacedWithHostRects(const Session& session) {
    const ViewModeEntry* mode = FindViewMode(session.param(session.mode()).value);
    return mode != nullptr && mode->composition == CompositionHostCopy;
}

// Renders the plan's frames, one at a time, through the session's host, and
// writes each finished one.
class FrameRenderer {
public:
    FrameRenderer(const RenderPlan& plan, Session& session, OutputGuard& guard, bool showProgress)
        : plan_(plan),
          guard_(guard),
          session_(session),
          host_(session.host()),
          bar_(showProgress),
          loader_(plan),
          first_(plan.sequence ? plan.frames.first : 0),
          last_(plan.sequence ? plan.frames.last : 0),
          hostRects_(PlacedWithHostRects(session)),
          scale_{plan.scaleNum, plan.scaleDen} {
        frame_ = first_;
        host_.setProgress([this](int32_t row, int32_t rows) -> int32_t {
            rowsDone_ = row + 1;
            rowsTotal_ = rows;
            bar_.row(row, rows);
            if (frame_ == plan_.interruptFrame && row == plan_.interruptRow) RequestInterrupt();
            return InterruptRequested() ? lumivex::HostErrCancelled : ErrNone;
        });
    }

    void renderAll() {
        for (frame_ = first_; frame_ <= last_; ++frame_) render();
        finishWriting();
    }

private:
    void render() {
        try {
            render1();
        } catch (...) {
            // The frame before is written (or fails) first, and is reported
            // before this frame's failure.
            finishWriting();
            throw;
        }
        PrintTimings();
    }

    // A worker encodes and writes a frame on a thread of its own while it
    // reads and renders the next one. A worker's messages name no written
    // frames (its parent counts them from the reports), so a frame finished
    // a little later changes no text; one frame at a time is written. A
    // frame rendered before a stop is written whole, as it would have been
    // before the next frame began.
    bool writesBeside() const { return plan_.worker && frame_ < last_; }

    struct Writing {
        int64_t frame;
        std::string label, line;
        std::future<void> done;
    };

    // Waits for the frame being written beside the render, and reports it.
    void finishWriting() {
        if (!writing_.done.valid()) return;
        Writing w = std::move(writing_);
        writing_ = Writing{};
        try {
            w.done.get();
        } catch (const Failure&) {
            if (!InterruptRequested()) throw;
            throw Stopped(w.label, "while it was written; the frame was not written");
        }
        written_.insert(w.frame);
        ReportFrame(WorkerWrote, w.frame, w.line);
    }

    void render1() {
        TimedStep whole("the whole frame");
        const std::string outPath = plan_.output.path(frame_);
        const std::string label =
            plan_.sequence ? "frame " + std::to_string(frame_) + " (" + outPath + ")" : outPath;
        stopIfInterrupted(outPath);
        try {
            guard_.check(frame_);
        } catch (Failure& f) {
            if (plan_.sequence && !finishedText().empty()) f.notes.push_back(finishedText());
            throw;
        }
        guard_.removeDeadTemporaries(frame_);
        Views views;
        try {
            views = loader_.load(frame_);
        } catch (Failure& f) {
            if (InterruptRequested()) f.notes.push_back(finishedText());  // stopped while it was decoded
            throw;
        }
        stopIfInterrupted(outPath);
        // The output must have the input layer's size to count as written.
        if (plan_.skipExisting && WrittenWhole(outPath, views.input->width(), views.input->height())) {
            written_.insert(frame_);
            ReportFrame(WorkerSkipped, frame_, plan_.quiet ? "" : "skipped " + outPath + "  (written whole before)");
            return;
        }
        checkPlacement(views);
        warnOfShapes(views);
        // As a host rendering at the scale: the layers at the scaled size.
        previousCopies_.clear();
        previousCopies_.swap(scaledCopies_);
        const std::shared_ptr<const lumivex::Image> input = scaled(views.input, views.inputWhich);
        host_.setLayer(ParamIndexInput, input);
        host_.setLayer(session_.leftView(), plan_.noLeft ? nullptr : scaled(views.left, views.leftWhich));
        host_.setLayer(session_.rightView(), plan_.noRight ? nullptr : scaled(views.right, views.rightWhich));

        lumivex::RenderRequest request;
        request.time = plan_.sequence ? static_cast<int32_t>(frame_ * plan_.timeStep) : plan_.time;
        request.timeStep = plan_.timeStep;
        request.timeScale = plan_.timeScale;
        request.scaleXNum = scale_.num;
        request.scaleXDen = scale_.den;
        std::unique_ptr<TimedStep> made(new TimedStep("the output image"));
        lumivex::Image output(input->width(), input->height());
        made.reset();
        rowsDone_ = 0;
        rowsTotal_ = 0;
        bar_.start(plan_.sequence ? "frame " + std::to_string(frame_) + " (" + std::to_string(frame_ - first_ + 1) +
                                        "/" + std::to_string(last_ - first_ + 1) + ")"
                                  : "rendering");
        std::unique_ptr<TimedStep> rendering(new TimedStep("render"));
        const int32_t result = host_.Render(request, &output);
        rendering.reset();
        recordRenderTimes();
        if (result == ErrNone) bar_.status("writing " + outPath);
        session_.checkHostErrors("render of " + label);
        if (result != ErrNone) failRender(result, label);
        const std::string line = "wrote " + outPath + "  (" + session_.modeText() + ", " +
                                 std::to_string(output.width()) + "x" + std::to_string(output.height()) +
                                 (plan_.sequence ? ", time " + std::to_string(request.time) : std::string()) + ")";
        finishWriting();
        if (writesBeside()) {
            auto image = std::make_shared<lumivex::Image>(std::move(output));
            const std::string which = plan_.output.show(frame_);
            const WriteSettings& settings = plan_.write;
            try {
                writing_.done = std::async(std::launch::async, [image, which, outPath, &settings]() {
                    SaveImageOrFail(which, outPath, *image, settings, OnStop::Finish);
                });
                writing_.frame = frame_;
                writing_.label = label;
                writing_.line = plan_.quiet ? "" : line;
                bar_.clear();
                return;
            } catch (const std::system_error&) {
                output = std::move(*image);  // no thread to be had: written here
            }
        }
        try {
            SaveImageOrFail(plan_.output.show(frame_), outPath, output, plan_.write);
        } catch (const Failure&) {
            bar_.clear();
            if (!InterruptRequested()) throw;
            throw Stopped(label, plan_.sequence ? joined("while it was written; the frame was not written", finishedText())
                                                : "while it was written; nothing was written");
        }
        bar_.clear();
        written_.insert(frame_);
        ReportFrame(WorkerWrote, frame_, plan_.quiet ? "" : line);
    }

    // How the host's render went, from its reply.
    void recordRenderTimes() const {
        if (!TimingsEnabled()) return;
        const lumivex::Reply& r = host_.lastReply();
        RecordStep("render: the module's main", r.mainSeconds);
        RecordStep("render: the module's own work (main less the host's callbacks)", r.mainSeconds - r.serviceSeconds);
        RecordStep("render: the host's callbacks", r.serviceSeconds);
        RecordStep("render: the host's checks of image memory", r.checkSeconds);
    }

    static std::string joined(const std::string& a, const std::string& b) { return b.empty() ? a : a + "; " + b; }

    void stopIfInterrupted(const std::string& outPath) {
        if (!InterruptRequested()) return;
        bar_.clear();
        throw Stopped(plan_.sequence ? "before frame " + std::to_string(frame_) : outPath, finishedText());
    }

    // With neither view chosen the module draws its preview, which places no rectangles.
    void checkPlacement(const Views& views) const {
        const lumivex::Image& input = *views.input;
        const bool viewChosen = (!plan_.noLeft && views.left) || (!plan_.noRight && views.right);
        const int32_t width = scale_.full() ? input.width() : ScaledSide(input.width(), scale_);
        const int32_t height = scale_.full() ? input.height() : ScaledSide(input.height(), scale_);
        if (hostRects_ && viewChosen && (width > MaxStereoPairSide || height > MaxStereoPairSide))
            Fail("image too large for \"Stereo Pair\"", views.inputWhich,
                 std::to_string(width) + "x" + std::to_string(height) +
                     " pixels; its halves are placed with 16-bit rectangles, at most " +
                     std::to_string(MaxStereoPairSide) + " pixels across and down");
    }

    // The layer at the render scale. An image the same in every frame is
    // scaled once; a copy not asked for in a frame is let go.
    std::shared_ptr<const lumivex::Image> scaled(const std::shared_ptr<const lumivex::Image>& image,
                                                 const std::string& which) {
        if (!image || scale_.full()) return image;
        for (const Copies* copies : {&scaledCopies_, &previousCopies_})
            for (const auto& kept : *copies)
                if (kept.first == image) {
                    if (copies != &scaledCopies_) scaledCopies_.push_back(kept);
                    return kept.second;
                }
        scaledCopies_.emplace_back(image, ScaledLayer(image, scale_, which));
        return scaledCopies_.back().second;
    }

    // The module stretches a view of another shape than the input layer to
    // fit; the host would say nothing, the user should know (once: Warn).
    void warnOfShapes(const Views& views) {
        const lumivex::Image& input = *views.input;
        struct {
            bool chosen;
            const lumivex::Image* image;
            const std::string& which;
        } const chosen[] = {{!plan_.noLeft, views.left.get(), views.leftWhich},
                            {!plan_.noRight, views.right.get(), views.rightWhich}};
        for (const auto& v : chosen) {
            if (!v.chosen || v.image == nullptr || v.image == &input) continue;
            const int64_t across = static_cast<int64_t>(v.image->width()) * input.height();
            const int64_t down = static_cast<int64_t>(input.width()) * v.image->height();
            if (across == down) continue;
            const std::string text = v.which + ": " + SizeText(*v.image) + " has another shape than the input layer (" +
                                     SizeText(input) + ", " + views.inputWhich +
                                     "); the module stretches it to fit, distorting it";
            Warn(text);
        }
    }

    static std::string SizeText(const lumivex::Image& image) {
        return std::to_string(image.width()) + "x" + std::to_string(image.height());
    }

    [[noreturn]] void failRender(int32_t result, const std::string& label) const {
        if (result == lumivex::HostErrCancelled && InterruptRequested()) {
            const std::string where =
                rowsTotal_ > 0 ? "after " + RowsText(rowsDone_, rowsTotal_) : "before its first row";
            throw Stopped(label, plan_.sequence ? joined(where + "; the frame was not written", finishedText())
                                                : where + "; nothing was written");
        }
        Failure f = MakeFailure(ExitFailed, "render failed", label, "the module answered " + ResultText(result));
        if (plan_.sequence && !finishedText().empty()) f.notes.push_back(finishedText());
        throw f;
    }

    // A worker leaves saying which frames are written to the process that started it.
    std::string finishedText() const {
        if (!plan_.sequence) return "nothing was written";
        return plan_.worker ? std::string() : WrittenFramesText(written_);
    }

    const RenderPlan& plan_;
    OutputGuard& guard_;
    Session& session_;
    lumivex::Host& host_;
    ProgressBar bar_;
    Loader loader_;
    const int64_t first_, last_;
    const bool hostRects_;  // the mode places the views with 16-bit rectangles
    int64_t frame_ = 0;
    std::set<int64_t> written_;  // or skipped, being whole already
    Writing writing_;            // the frame a worker writes beside the next one's render
    int32_t rowsDone_ = 0, rowsTotal_ = 0;
    const RenderScale scale_;
    // Full-size images and their copies at the scale, of this frame and the one before.
    using Copies = std::vector<std::pair<std::shared_ptr<const lumivex::Image>, std::shared_ptr<const lumivex::Image>>>;
    Copies scaledCopies_, previousCopies_;
};

int Run(const ParsedArgs& args, const CommonOptions& common) {
    // A worker reports even a failure of its command line to the process that started it.
    if (args.has("--worker")) BecomeWorker();
    RenderPlan plan = ReadRenderPlan(Name, args);
    if (args.has("--timings")) EnableTimings();
    plan.jobs = ReadJobs(Name, args, common.trace, plan.sequence ? plan.frames.last - plan.frames.first + 1 : 1);
    Session session(common);
    const bool pair = plan.sbs.given || plan.mpo.given;
    const bool previewDrawn = (plan.noLeft || !(plan.left.given || pair)) && (plan.noRight || !(plan.right.given || pair));
    SetControls(session, args, previewDrawn);
    if (!plan.output.given) {
        plan.output.pattern = FramePattern::Literal(DefaultOutputName(plan, session));
        plan.output.given = true;
    }
    WarnIfQualityUnused(args, "-o", plan.output.pattern.text());
    // Each worker checks its own outputs as it goes; the files every frame
    // needs, and the first outputs, are checked here once.
    if (plan.sequence && !plan.worker) CheckSequenceFiles(plan);
    OutputGuard guard(Name, plan);
    if (!plan.worker) guard.checkAhead();
    if (plan.killFrame >= 0) {
        g_killTarget = plan.output.path(plan.killFrame);
        WatchTemporaries(KillAtTemporary);
    }
    if (args.has("--dry-run")) {
        if (!plan.quiet)
            printf("dry run: the options are good; %s would be written\n",
                   plan.sequence ? ("frames " + std::to_string(plan.frames.first) + " to " +
                                    std::to_string(plan.frames.last) + " of " + plan.output.pattern.text())
                                       .c_str()
                                 : plan.output.pattern.text().c_str());
        return ExitOk;
    }
    if (plan.sequence && plan.jobs > 1) {
        guard.removeDeadTemporaries(plan.frames.first);
        WorkerRun run;
        run.first = plan.frames.first;
        run.last = plan.frames.last;
        run.jobs = plan.jobs;
        run.quiet = plan.quiet;
        run.command = Name;
        run.args = &args;
        run.options = RenderCommand().options;
        run.common = common;
        return RunInWorkers(run);
    }
    InstallInterruptHandler();
    SetReadProgress(!plan.quiet && !common.trace);
    FrameRenderer renderer(plan, session, guard, !plan.quiet && !common.trace);
    renderer.renderAll();
    session.finish();
    return ExitOk;
}

// An option's help: what it sets, then its effect, in one text that lives
// as long as the program.
const char* OptionHelp(const char* head, const char* effect) {
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(Wrap(std::string(head) + effect, 68, "")));
    return texts.back()->c_str();
}

const char* ModeOptionHelp() {
    static const std::string help =
        "\"3D View\": the item's text, a short name (interlace, red-green,\n"
        "balanced-red-blue, ...) or its number 1 to " + std::to_string(ViewModeCount) +
        "; default \"" + FindViewMode(ViewModeStereoPair)->label + "\"\n"
        "(vergiscope params lists them)";
    return help.c_str();
}

}  // namespace

Command RenderCommand() {
    Command c;
    c.name = Name;
    c.usage = "(--left FILE --right FILE | --sbs FILE | --mpo FILE) [--mode MODE] [controls] [-o OUT]";
    c.summary = "render a stereo pair, or a sequence of them, through the effect";
    c.help =
        "Gives the module the two views as its \"Left View\" and \"Right View\" layers and the\n"
        "effect's own input layer (the left view unless --input says otherwise), sets the\n"
        "controls as a user would in the host, renders and writes the output, which has the\n"
        "input layer's size (times --scale). Views of different sizes are fine: the module\n"
        "stretches them to the input layer's size (with a warning when the shape differs).\n" +
        Wrap("Give both views, or say which one is left unchosen (--no-left, --no-right): " +
                 std::string(UnchosenViewEffect) + "; " + NoViewEffect + ".",
             86, "") +
        "\n\n"
        "What each \"3D View\" mode makes; " + Wrap(LrEffect, 60, "") + ":\n" + ModeEffectLines() +
        "\n"
        "Sequences: with --frames A-B every file name may hold one frame number, %d or %0Nd\n"
        "(%% for a per-cent sign); frame F is rendered at host time F x --time-step, in units\n"
        "of 1/--time-scale second (by default 30 units a second and 1 unit a frame, so time =\n"
        "frame). Names without a frame number are the same file in every frame. Every frame file\n"
        "must be there before anything is rendered. The frames are rendered by --jobs processes\n"
        "at once, each with its own host and module, into the same files as one process would\n"
        "write. Ctrl-C (or SIGTERM, SIGHUP) stops every frame in progress: frames already\n"
        "written stay, those in progress are not written, and the message says which are\n"
        "written. With --skip-existing a sequence can be resumed: frames written whole are kept.\n"
        "\n"
        "A file is written through a temporary file in the same folder and renamed, so a\n"
        "failure never leaves a partial file under the output name. A process killed while it\n"
        "writes leaves its temporary file (.NAME.HOST.PID-...tmp); the next render to the same\n"
        "outputs removes those whose process, on this host, has ended.\n"
        "\n"
        "Exit codes: 0 done, 1 a file, the module or the host failed, 2 a usage error,\n"
        "130 stopped by Ctrl-C (143 by SIGTERM, 129 by SIGHUP).";
    c.options = {
        {"--left", nullptr, "FILE", "the left eye's view (\"Left View\")"},
        {"--right", nullptr, "FILE", "the right eye's view (\"Right View\")"},
        {"--sbs", nullptr, "FILE", "one side-by-side image: left half the left eye (a .jps file is read\nas cross-eyed)"},
        {"--cross", nullptr, nullptr, "the --sbs image is cross-eyed: its left half is the right eye"},
        {"--mpo", nullptr, "FILE", "a stereo camera's multi-picture file (its first two views)"},
        {"--input", nullptr, "FILE", "the effect's own input layer; it sets the output size and stands in\n"
                                     "for an unchosen view (default: the left view)"},
        {"--keep-orientation", nullptr, nullptr, "load JPEG photos as stored: by default each is turned upright by its\n"
                                                 "EXIF Orientation, as the host imports it (a side-by-side file before\n"
                                                 "it is split, each view of an MPO file by its own)"},
        {"--no-left", nullptr, nullptr, "leave \"Left View\" unchosen: the input layer stands in for it"},
        {"--no-right", nullptr, nullptr, "leave \"Right View\" unchosen: the input layer stands in for it;\n"
                                         "with --no-left too, the module draws its wireframe preview"},
        {"--mode", nullptr, "MODE", ModeOptionHelp()},
        {"--offset", nullptr, "N", OptionHelp("\"Convergence Offset\", -128 to 128, in ", OffsetEffect)},
        {"--swap", nullptr, nullptr, "\"Swap Left-Right\": exchange the eyes (and so the offset's direction)"},
        {"--balance", nullptr, "X", OptionHelp("\"Balance\", a decimal, ", BalanceEffect)},
        {"--scale", nullptr, "NUM/DEN", "render as the host does at a reduced resolution (default 1/1): the\n"
                                        "input layer and both views are resampled to NUM/DEN of their size with\n"
                                        "the host's scaled copy, the module is told the render scale, and the\n"
                                        "output has the scaled size"},
        {"--time", nullptr, "T", "the host time of a single frame (default 0)"},
        {"--frames", nullptr, "A-B", "render frames A to B; file names hold the frame number"},
        {"--time-step", nullptr, "N", "host time units per frame (default 1)"},
        {"--time-scale", nullptr, "N", "host time units per second (default 30)"},
        {"--fps", nullptr, "F", "frames per second, whole or a fraction such as 24000/1001 (for 23.976):\n"
                                "the same as --time-scale NUM --time-step DEN"},
        {"-o", "--output", "OUT", "the output file, .png or .jpg (default for one frame: the first\n"
                                  "input's name and the mode, as L-stereo-pair.png)"},
        JpegQualityOption(),
        JpegChromaOption(),
        PngSmallestOption(),
        {"--quiet", "-q", nullptr, "print no progress and no \"wrote\" lines"},
        {"--jobs", "-j", "N", "render the frames of a sequence in N processes at once (default: one\n"
                              "per processor; 1 with --trace)"},
        {"--timings", nullptr, nullptr, "print on stderr how long each step of each frame took: reading,\n"
                                        "decoding, the module's main and the host's checks within it,\n"
                                        "encoding, writing"},
        {"--skip-existing", nullptr, nullptr, "leave out every frame whose output file is already written\n"
                                              "whole (it decodes fully, at the input layer's size)"},
        {"--dry-run", nullptr, nullptr, "check the options, the module's controls, every input frame file and\n"
                                        "the first outputs as a render would, then stop: nothing is rendered\n"
                                        "or written (exit 0, or the render's own error and exit code)"},
        // One worker of a --jobs render: reports to the process that started it.
        {"--worker", nullptr, nullptr, nullptr},
        // For tests: behaves as if Ctrl-C were pressed as row ROW of frame FRAME finished.
        {"--debug-interrupt-at", nullptr, "FRAME:ROW", nullptr},
        // For tests: ends at once, as if killed, once the temporary file of frame FRAME's output is created.
        {"--debug-kill-at", nullptr, "FRAME", nullptr},
    };
    c.examples =
        "  vergiscope render --left L.jpg --right R.jpg --mode balanced-red-blue -o anaglyph.png\n"
        "  vergiscope render --mpo DSCF0001.MPO --mode interlace --offset -6 -o lines.jpg\n"
        "  vergiscope render --sbs pair.jps --mode \"Red Green LR\" -o rg.png\n"
        "  vergiscope render --left 'L_%04d.png' --right 'R_%04d.png' --frames 1-120 \\\n"
        "      --mode red-blue -o 'out_%04d.png'\n"
        "  vergiscope render --left 'L_%04d.png' --right 'R_%04d.png' --frames 1-120 --jobs 4 \\\n"
        "      --skip-existing --mode red-blue -o 'out_%04d.png'";
    c.run = Run;
    return c;
}

}  // namespace tool
