// Rendering at a reduced resolution, as the host does for a quick preview:
// the layers resampled to the scaled size, the render scale told to the
// module, the output made at the scaled size.
#include <map>
#include <memory>
#include <utility>

#include "host/state.h"

namespace lumivex {

int32_t ScaledSide(int32_t side, int32_t num, uint32_t den) {
    if (side <= 0) return 0;
    const uint64_t scaled = (static_cast<uint64_t>(side) * static_cast<uint64_t>(num) + den - 1) / den;
    return scaled < 1 ? 1 : static_cast<int32_t>(scaled);
}

namespace {

// Puts the layers' own sources back when the render is over, however it ends.
class RestoreLayers {
public:
    RestoreLayers(std::map<int32_t, LayerSource>* layers) : layers_(layers), saved_(*layers) {}
    ~RestoreLayers() { *layers_ = std::move(saved_); }
    RestoreLayers(const RestoreLayers&) = delete;
    RestoreLayers& operator=(const RestoreLayers&) = delete;

private:
    std::map<int32_t, LayerSource>* layers_;
    std::map<int32_t, LayerSource> saved_;
};

}  // namespace

int32_t Host::RenderScaled(const RenderRequest& request, Image* output) {
    if (!impl_->requireState("RenderScaled", output != nullptr, "no output image")) return HostErrBadArgument;
    const int32_t num = request.scaleXNum;
    const uint32_t den = request.scaleXDen;
    if (!impl_->requireState("RenderScaled", num >= 1 && den >= 1 && static_cast<uint32_t>(num) <= den,
                             "a render scale is 1/1 or below it, with NUM and DEN at least 1; not " +
                                 std::to_string(num) + "/" + std::to_string(den)))
        return HostErrBadArgument;
    const std::shared_ptr<const Image> input =
        impl_->layerAt(ParamIndexInput, request.time, request.timeStep, request.timeScale);
    if (!input) return Render(request, output);  // which reports the missing input layer
    *output = Image(ScaledSide(input->width(), num, den), ScaledSide(input->height(), num, den));
    if (static_cast<uint32_t>(num) == den) return Render(request, output);

    // Each image is resampled once however often the module fetches it; the
    // full-size image is held with its copy, so that its address stays its own.
    using Scaled = std::map<const Image*, std::pair<std::shared_ptr<const Image>, std::shared_ptr<const Image>>>;
    auto scaled = std::make_shared<Scaled>();
    RestoreLayers restore(&impl_->layers);
    for (auto& layer : impl_->layers) {
        if (!layer.second) continue;
        LayerSource original = layer.second;
        layer.second = [original, scaled, num, den](int32_t time, int32_t timeStep, int32_t timeScale) {
            std::shared_ptr<const Image> full = original(time, timeStep, timeScale);
            if (!full) return full;
            auto& entry = (*scaled)[full.get()];
            if (!entry.second) {
                entry.first = full;
                entry.second = std::make_shared<const Image>(ScaledImage(
                    *full, ScaledSide(full->width(), num, den), ScaledSide(full->height(), num, den)));
            }
            return entry.second;
        };
    }
    return Render(request, output);
}

}  // namespace lumivex
