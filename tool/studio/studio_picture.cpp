// The studio's picture: the frame at the size the page shows it, as a host
// renders at a reduced render scale.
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

}  // namespace

const std::shared_ptr<const lumivex::Image>& Studio::scaled(Layer& layer, RenderScale scale) {
    if (scale.full()) return layer.image;
    if (!layer.copy || layer.scale.num != scale.num || layer.scale.den != scale.den) {
        layer.copy = ScaledLayer(layer.image, scale, layer.name);
        layer.scale = scale;
    }
    return layer.copy;
}

StudioResponse Studio::frame(const StudioRequest& request, uint64_t change) {
    std::string why, full;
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
    lumivex::Host& host = session_->host();
    const std::shared_ptr<const lumivex::Image>& input = scaled(*input_layer_, scale);
    host.setLayer(ParamIndexInput, input);
    host.setLayer(session_->leftView(), leftChosen_ ? scaled(*left_, scale) : nullptr);
    host.setLayer(session_->rightView(), rightChosen_ ? scaled(*right_, scale) : nullptr);
    lumivex::RenderRequest render;
    render.scaleXNum = scale.num;
    render.scaleXDen = scale.den;
    lumivex::Image output(input->width(), input->height());
    rendering_ = change;
    int32_t result = host.Render(render, &output);
    if (result != ErrNone || !host.lastReply().message.empty()) note("render");
    session_->checkHostErrors("render");
    if (result == lumivex::HostErrCancelled)
        return Answer(409, InterruptRequested() ? "cancelled: the studio is stopping"
                                                : "cancelled: a newer change made this render stale");
    if (result != ErrNone) return Answer(500, "render failed: the module answered " + ResultText(result));
    std::vector<uint8_t> png;
    if (!EncodeImageBytes(output, ImageFormat::Png, WriteSettings{}, &png, &why))
        return Answer(500, "cannot encode the picture: " + why);
    StudioResponse r;
    r.contentType = "image/png";
    r.body.assign(png.begin(), png.end());
    r.headers.emplace_back("X-Render-Scale", scale.text());
    r.headers.emplace_back("X-Render-Size", std::to_string(output.width()) + "x" + std::to_string(output.height()));
    return r;
}

}  // namespace tool
