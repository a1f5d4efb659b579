// What the studio's request handlers (studio*.cpp) share: its answers, the
// parameters of its requests, and its layers; not for use elsewhere.
#ifndef VERGISCOPE_TOOL_STUDIO_ANSWERS_H
#define VERGISCOPE_TOOL_STUDIO_ANSWERS_H

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/image.h"
#include "tool/cli/options.h"
#include "tool/render/render_scale.h"
#include "tool/studio/studio.h"

namespace tool {

// An image the host can hand over as a layer, with its copy at the last
// reduced scale asked for (a slider drag asks for the same scale again and
// again).
struct Studio::Layer {
    std::string name;  // how the page names it: "L.png", "the left half of pair.jps"
    std::shared_ptr<const lumivex::Image> image;
    RenderScale scale;
    std::shared_ptr<const lumivex::Image> copy;
};

namespace studio {

using nlohmann::json;

inline StudioResponse Answer(int status, const std::string& message) {
    StudioResponse r;
    r.status = status;
    r.body = message;
    return r;
}

// Text that is not UTF-8 (a module's strings, say) is sent with U+FFFD in
// its place rather than failing the answer; file names come as PageText.
inline std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

inline StudioResponse Json(const json& value) {
    StudioResponse r;
    r.contentType = "application/json";
    r.body = JsonText(value);
    return r;
}

// A parameter that must be there; *value unchanged and false otherwise.
inline bool Param(const StudioRequest& request, const char* name, std::string* value) {
    auto it = request.params.find(name);
    if (it == request.params.end()) return false;
    *value = it->second;
    return true;
}

// A whole number parameter within [low, high].
inline bool IntParam(const StudioRequest& request, const char* name, int64_t low, int64_t high, int64_t* value,
              std::string* why) {
    std::string text;
    if (!Param(request, name, &text)) {
        *why = std::string("missing parameter \"") + name + "\"";
        return false;
    }
    if (!ParseInt64Text(text, value) || *value < low || *value > high) {
        *why = std::string("parameter \"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + text.substr(0, 40) + "\"";
        return false;
    }
    return true;
}

}  // namespace studio
}  // namespace tool

#endif
