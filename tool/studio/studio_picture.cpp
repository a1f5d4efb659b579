// The studio's picture: the frame at the size the page shows it, as a host
// renders at a reduced render scale; or one eye's view alone, for flicker.
#include <cmath>
#include <vector>

#include "tool/cli/interrupt.h"
#include "tool/images/image_files.h"
#include "tool/studio/answers.h"
#include "tool/studio/studio.h"

namespace tool {

using namespace studio;

namespace {

// The largest picture the page may ask for, each side.
constexpr int64_t MaxPictureSide = 16384;

StudioResponse Picture(const lumivex::Image& image, RenderScale scale) {
    std::vector<uint8_t> png;
    std::string why;
    if (!EncodeImageBytes(image, ImageFormat::Png, WriteSettings{}, &png, &why))
        return Answer(500, "cannot encode the picture: " + why);
    StudioResponse r;
    r.contentType = "image/png";
    r.body.assign(png.begin(), png.end());
    r.headers.emplace_back("X-Render-Scale", scale.text());
    r.headers.emplace_back("X-Render-Size", std::to_string(image.width()) + "x" + std::to_string(image.height()));
    return r;
}

}  // namespace

const std::shared_ptr<const lumivex::Image>& Studio::scaled(Layer& layer, RenderScale scale) {
    if (scale.full()) return layer.image;
    if (!layer.copy || layer.scale.num != scale.num || layer.scale.den != scale.den) {
        layer.copy = ScaledLayer(layer.image, scale, layer.name);
        layer.scale = scale;
    }
    return layer.copy;
}

// An eye's view as the effect places it: the layer the host hands over for
// that eye (the aligned right view with Align on; the other eye's with Swap),
// shifted by the offset at the render scale, the left eye's column x reading
// the view at x - offset and the right eye's at x + offset; columns outside
// the view are transparent black.
lumivex::Image Studio::eyeView(const std::string& eye, RenderScale scale) {
    bool right = eye == "right";
    if (session_->param(session_->swap()).value != 0) right = !right;
    Layer* layer = right ? (alignOn_ ? aligned_.get() : right_.get()) : left_.get();
    if (layer == nullptr) layer = input_layer_.get();
    const lumivex::Image& view = *scaled(*layer, scale);
    const int32_t fullOffset = session_->param(session_->offset()).value;
    const auto offset = static_cast<int32_t>(std::lround(static_cast<double>(fullOffset) * scale.num / scale.den));
    const int32_t shift = eye == "right" ? offset : -offset;
    lumivex::Image out(view.width(), view.height());
    for (int32_t y = 0; y < view.height(); ++y)
        for (int32_t x = 0; x < view.width(); ++x) {
            int32_t from = x + shift;
            if (from >= 0 && from < view.width()) out.set(x, y, view.at(from, y));
        }
    return out;
}

StudioResponse Studio::frame(const StudioRequest& request, uint64_t change) {
    std::string why, full, eye;
    bool oneEye = Param(request, "eye", &eye);
    if (oneEye && eye != "left" && eye != "right") return Answer(400, "parameter \"eye\" is \"left\" or \"right\"");
    RenderScale scale;
    const lumivex::Image& whole = *input_layer_->image;
    if (Param(request, "full", &full) && full == "1") {
        // full size
    } else {
        int64_t w = 0, h = 0;
        if (!IntParam(request, "w", 1, MaxPictureSide, &w, &why) || !IntParam(request, "h", 1, MaxPictureSide, &h, &why))
            return Answer(400, why + " (the picture's size in pixels, or full=1)");
        scale = FitScale(whole.width(), whole.height(), static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (changes_.load() != change) return Answer(409, "stale: a newer change came before this render started");
    if (oneEye) return Picture(eyeView(eye, scale), scale);
    lumivex::Host& host = session_->host();
    const std::shared_ptr<const lumivex::Image>& input = scaled(*input_layer_, scale);
    host.setLayer(ParamIndexInput, input);
    host.setLayer(session_->leftView(), leftChosen_ ? scaled(*left_, scale) : nullptr);
    Layer* right = alignOn_ ? aligned_.get() : right_.get();
    host.setLayer(session_->rightView(), rightChosen_ ? scaled(*right, scale) : nullptr);
    lumivex::RenderRequest render;
    render.scaleXNum = scale.num;
    render.scaleXDen = scale.den;
    lumivex::Image output(input->width(), input->height());
    rendering_ = change;
    rowsDone_ = 0;
    rows_ = output.height();
    if (scale.full()) fullRender_ = 1;
    int32_t result = host.Render(render, &output);
    fullRender_ = 0;
    if (result != ErrNone || !host.lastReply().message.empty()) note("render");
    session_->checkHostErrors("render");
    if (result == lumivex::HostErrCancelled)
        return Answer(409, InterruptRequested() ? "cancelled: the studio is stopping"
                                                : "cancelled: a newer change made this render stale");
    if (result != ErrNone) return Answer(500, "render failed: the module answered " + ResultText(result));
    return Picture(output, scale);
}

}  // namespace tool
