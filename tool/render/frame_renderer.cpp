// The frame renderer of `render` and of the studio's Save: each frame's
// inputs read, the layers set at the render scale, the module's render, and
// the output written (by a worker beside the next frame's render).
#include "tool/render/frame_renderer.h"

#include <future>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tool/cli/command_line.h"
#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/progress.h"
#include "tool/cli/timings.h"
#include "tool/images/files.h"
#include "tool/images/images.h"
#include "tool/render/alignment.h"
#include "tool/render/render_files.h"
#include "tool/render/render_scale.h"
#include "tool/render/workers.h"

namespace tool {

namespace {

std::string RowsText(int32_t done, int32_t rows) {
    return std::to_string(done) + " of " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// "Stereo Pair" places its halves with the host's 16-bit rectangles.
constexpr int32_t MaxStereoPairSide = 32767;

bool PlacedWithHostRects(const Session& session) {
    const ModeHelp* mode = FindModeHelp(session.modeText());
    return mode != nullptr && mode->placedWithHostRects;
}

// Renders the plan's frames, one at a time, through the session's host, and
// writes each finished one.
class FrameRenderer {
public:
    FrameRenderer(const RenderPlan& plan, FrameInputs& inputs, Session& session, OutputGuard& guard, bool showProgress)
        : plan_(plan),
          guard_(guard),
          session_(session),
          host_(session.host()),
          bar_(showProgress),
          inputs_(inputs),
          first_(plan.sequence ? plan.frames.first : 0),
          last_(plan.sequence ? plan.frames.last : 0),
          hostRects_(PlacedWithHostRects(session)),
          scale_{plan.scaleNum, plan.scaleDen},
          converge_(ReadConvergePoint("render", plan.alignment.converge)) {
        frame_ = first_;
        if (!plan.alignment.figures.empty()) {
            // A worker aligns and converges as its parent measured.
            int32_t offset = 0;
            if (!ReadFigures(plan.alignment.figures, &measurement_, &offset))
                Fail("cannot align the views", "--align-figures " + plan.alignment.figures, "not a measurement");
            measured_ = true;
            if (plan.alignment.offsetAuto) session_.setControl("render", "--offset auto", session_.offset(), offset);
        }
        host_.setProgress([this](int32_t row, int32_t rows) -> int32_t {
            rowsDone_ = row + 1;
            rowsTotal_ = rows;
            bar_.row(row, rows);
            if (frame_ == plan_.interruptFrame && row == plan_.interruptRow) RequestInterrupt();
            return InterruptRequested() ? lumivex::HostErrCancelled : ErrNone;
        });
    }

    ~FrameRenderer() { host_.setProgress(nullptr); }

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
        FrameViews views;
        try {
            views = inputs_.load(frame_);
        } catch (Failure& f) {
            if (InterruptRequested()) f.notes.push_back(finishedText());  // stopped while it was decoded
            throw;
        }
        stopIfInterrupted(outPath);
        std::shared_ptr<const lumivex::Image> right = views.right.image;
        const align::Rect crop = prepareAlignment(views, &right);
        // The output must have the input layer's size (or the crop's) to count as written.
        const int32_t wholeWidth = plan_.alignment.crop ? crop.width : views.input.image->width();
        const int32_t wholeHeight = plan_.alignment.crop ? crop.height : views.input.image->height();
        if (plan_.skipExisting && WrittenWhole(outPath, wholeWidth, wholeHeight)) {
            written_.insert(frame_);
            ReportFrame(WorkerSkipped, frame_, plan_.quiet ? "" : "skipped " + outPath + "  (written whole before)");
            return;
        }
        checkPlacement(views);
        warnOfShapes(views);
        // As a host rendering at the scale: the layers at the scaled size.
        previousCopies_.clear();
        previousCopies_.swap(scaledCopies_);
        const std::shared_ptr<const lumivex::Image> input = scaled(views.input.image, views.input.which);
        host_.setLayer(ParamIndexInput, input);
        host_.setLayer(session_.leftView(), plan_.noLeft ? nullptr : scaled(views.left.image, views.left.which));
        host_.setLayer(session_.rightView(), plan_.noRight ? nullptr : scaled(right, views.right.which));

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
        if (plan_.alignment.crop) output = CropImage(output, crop);
        const std::string line = "wrote " + outPath + "  (" + session_.modeText() + ", " +
                                 std::to_string(output.width()) + "x" + std::to_string(output.height()) +
                                 (plan_.sequence ? ", time " + std::to_string(request.time) : std::string()) + ")";
        finishWriting();
        const ImageMetadata metadata = outputMetadata();
        if (writesBeside()) {
            auto image = std::make_shared<lumivex::Image>(std::move(output));
            const std::string which = plan_.output.show(frame_);
            const WriteSettings& settings = plan_.write;
            try {
                writing_.done = std::async(std::launch::async, [image, which, outPath, &settings, metadata]() {
                    SaveImageOrFail(which, outPath, *image, settings, metadata, OnStop::Finish);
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
            SaveImageOrFail(plan_.output.show(frame_), outPath, output, plan_.write, metadata);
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

    // What the output keeps of the left input's file: its ICC profile and
    // EXIF block (the encoder sets Orientation to 1, the turn being applied,
    // and drops the thumbnail); nothing with --strip, or when the left view
    // comes from no file of its own.
    ImageMetadata outputMetadata() const {
        if (plan_.strip || plan_.noLeft) return ImageMetadata();
        const FileOption* file = plan_.left.given  ? &plan_.left
                                 : plan_.sbs.given ? &plan_.sbs
                                 : plan_.mpo.given ? &plan_.mpo
                                                   : nullptr;
        if (file == nullptr) return ImageMetadata();
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadFileBytes(file->path(frame_), MaxImageBytes, &bytes, &why)) return ImageMetadata();
        return ReadImageMetadata(bytes.data(), bytes.size());
    }

    // --align, --offset auto and --crop for this frame: the pair measured
    // (on the first frame only, unless --align-each), the offset set, the
    // right view aligned into *right; the output's crop.
    align::Rect prepareAlignment(const FrameViews& views, std::shared_ptr<const lumivex::Image>* right) {
        const AlignPlan& a = plan_.alignment;
        if (a.align || a.offsetAuto) {
            if (!measured_ || a.each) measure(views);
            if (a.align) *right = alignedRight(views);
        }
        if (!a.crop) return align::Rect();
        const lumivex::Image& input = *views.input.image;
        const int32_t width = scale_.full() ? input.width() : ScaledSide(input.width(), scale_);
        const int32_t height = scale_.full() ? input.height() : ScaledSide(input.height(), scale_);
        const lumivex::Image& left = *views.left.image;
        // The aligned right view has the left view's size; the host scales
        // each layer and the module stretches it to the output, centre on
        // centre, which is one stretch from the layer to the output.
        const align::ViewMap rightMap =
            a.align ? align::ThroughStretch(align::AlignmentMap(measurement_), left.width(), left.height(), width, height)
                    : align::StretchMap(views.right.image->width(), views.right.image->height(), width, height);
        const int32_t offset = PixelOffset(session_.param(session_.offset()).value, scale_);
        const bool swap = session_.param(session_.swap()).value != 0;
        const align::Rect r = CropArea(width, height, left.width(), left.height(), rightMap, offset, swap);
        if (r.empty())
            Fail("nothing is left to crop to", plan_.output.show(frame_),
                 "no part of the output has real pixels of both eyes at pixel offset " + std::to_string(offset));
        return r;
    }

    void measure(const FrameViews& views) {
        {
            TimedStep step("measuring the pair");
            measurement_ = MeasureViewsOrFail(views, converge_);
        }
        measured_ = true;
        ++measurements_;
        std::string line = MeasuredLine(measurement_);
        if (plan_.alignment.offsetAuto) {
            const int32_t offset = SetSuggestedOffset("render", session_, measurement_, converge_,
                                                      views.input.image->width(), session_.param(session_.swap()).value != 0);
            line += "; --offset auto: " + std::to_string(offset);
        }
        if (!plan_.quiet && !plan_.worker)
            printf("%s%s\n", plan_.sequence ? ("frame " + std::to_string(frame_) + ": ").c_str() : "", line.c_str());
    }

    // The right view laid onto the left; made again only for another image or measurement.
    std::shared_ptr<const lumivex::Image> alignedRight(const FrameViews& views) {
        if (aligned_ && alignedFrom_ == views.right.image && alignedFor_ == measurements_) return aligned_;
        TimedStep step("aligning the right view");
        align::AlignedView a = align::AlignRightView(*views.right.image, measurement_);
        if (!a.ok) Fail("cannot align the right view", views.right.which, a.error);
        aligned_ = std::make_shared<lumivex::Image>(std::move(a.image));
        alignedFrom_ = views.right.image;
        alignedFor_ = measurements_;
        return aligned_;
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
    void checkPlacement(const FrameViews& views) const {
        const lumivex::Image& input = *views.input.image;
        const bool viewChosen = (!plan_.noLeft && views.left.image) || (!plan_.noRight && views.right.image);
        const int32_t width = scale_.full() ? input.width() : ScaledSide(input.width(), scale_);
        const int32_t height = scale_.full() ? input.height() : ScaledSide(input.height(), scale_);
        if (hostRects_ && viewChosen && (width > MaxStereoPairSide || height > MaxStereoPairSide))
            Fail("image too large for \"Stereo Pair\"", views.input.which,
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
    void warnOfShapes(const FrameViews& views) {
        const lumivex::Image& input = *views.input.image;
        struct {
            bool chosen;
            const lumivex::Image* image;
            const std::string& which;
        } const chosen[] = {{!plan_.noLeft, views.left.image.get(), views.left.which},
                            {!plan_.noRight, views.right.image.get(), views.right.which}};
        for (const auto& v : chosen) {
            if (!v.chosen || v.image == nullptr || v.image == &input) continue;
            const int64_t across = static_cast<int64_t>(v.image->width()) * input.height();
            const int64_t down = static_cast<int64_t>(input.width()) * v.image->height();
            if (across == down) continue;
            const std::string text = v.which + ": " + SizeText(*v.image) + " has another shape than the input layer (" +
                                     SizeText(input) + ", " + views.input.which +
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
    FrameInputs& inputs_;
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
    // The alignment: the measurement in force and how many were made; the
    // aligned right view, of which image and which measurement.
    const align::ConvergePoint converge_;
    bool measured_ = false;
    align::PairMeasurement measurement_;
    int64_t measurements_ = 0, alignedFor_ = -1;
    std::shared_ptr<const lumivex::Image> alignedFrom_, aligned_;
};


}  // namespace

void RenderFrames(const RenderPlan& plan, FrameInputs& inputs, Session& session, OutputGuard& guard, bool showProgress) {
    FrameRenderer renderer(plan, inputs, session, guard, showProgress);
    renderer.renderAll();
}

}  // namespace tool
