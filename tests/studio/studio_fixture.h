// What the studio's tests share: a pair of small views, a studio on them
// and requests as its page sends them.
#ifndef VERGISCOPE_TESTS_STUDIO_STUDIO_FIXTURE_H
#define VERGISCOPE_TESTS_STUDIO_STUDIO_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tool/tool_runner.h"
#include "tool/images/image_files.h"
#include "tool/studio/studio.h"

namespace studiotest {

using nlohmann::json;
using tool::Studio;
using tool::StudioRequest;
using tool::StudioResponse;
using tooltest::Gradient;

// The value must agree on both sides: MakeStudio hands it to the studio and Request() sends it
// back as the parameter "t".
inline const char* const Token = "0123456789abcdef0123456789abcdef";
inline constexpr int Port = 4242;
// Spells out Port by hand. Changing one without the other gets each Request() refused with 403 for
// its Host.
inline const char* const LoopbackHost = "127.0.0.1:4242";

// Views of 64 x 48 whose pixels all differ, so that any shift shows.
struct Fixture {
    std::string folder, left, right;
};

// The last argument of Gradient differs, 3 and 90, so that the left and the right view can be told
// apart in a rendered picture.
inline Fixture MakeInputs(int32_t width = 64, int32_t height = 48) {
    Fixture f;
    f.folder = tooltest::TestFolder();
    f.left = f.folder + "/L.png";
    f.right = f.folder + "/R.png";
    tooltest::WritePng(f.left, Gradient(width, height, 3));
    tooltest::WritePng(f.right, Gradient(width, height, 90));
    return f;
}

inline std::unique_ptr<Studio> MakeStudio(const Fixture& f) {
    Studio::Settings s;
    s.inputs.left = f.left;
    s.inputs.right = f.right;
    s.saveDir = f.folder;
    s.token = Token;
    s.port = Port;
    return std::make_unique<Studio>(s);
}

// emplace leaves a "t" already in params alone, so a caller may pass a token of its own.
inline StudioRequest Request(const std::string& method, const std::string& path, std::map<std::string, std::string> params = {}) {
    StudioRequest r;
    r.method = method;
    r.path = path;
    r.host = LoopbackHost;
    params.emplace("t", Token);
    r.params = std::move(params);
    return r;
}

// A status other than 200 is recorded, not thrown; a body that is not JSON then throws in parse.
inline json State(Studio& studio) {
    StudioResponse r = studio.handle(Request("GET", "/api/state"));
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
}

// The reference points into state, which must outlive it. An unknown name throws, which fails the
// calling test.
inline const json& Control(const json& state, const std::string& name) {
    for (const json& c : state["controls"])
        if (c["name"] == name) return c;
    throw std::runtime_error("no control " + name);
}

// An absent header and an empty one both give "".
inline std::string Header(const StudioResponse& r, const std::string& name) {
    for (const auto& h : r.headers)
        if (h.first == name) return h.second;
    return "";
}

inline lumivex::Image Decode(const StudioResponse& r) {
    lumivex::Image image;
    std::string why;
    EXPECT_TRUE(tool::DecodeImageBytes(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size(), tool::ReadWatch{}, &image, &why))
        << why;
    return image;
}

}  // namespace studiotest

#endif
