// Frames for the render command's protocol tests: a scene (sizes of the
// layers and the output, mode, offset, swap) staged into a ScriptedHost, and
// the host calls of a frame named by what they touched, so that a test can
// state a whole frame's call sequence in one line.
#ifndef VERGISCOPE_TESTS_SUPPORT_RENDER_SCENE_H
#define VERGISCOPE_TESTS_SUPPORT_RENDER_SCENE_H

#include <initializer_list>
#include <string>
#include <vector>

#include "kernels/modes.h"
#include "tests/support/scripted_host.h"

namespace scripted {

// A layer's size; NoLayer means "no layer chosen" (no pixels pointer). A
// chosen layer may be empty: Size{0, 0} has a pixels pointer and no pixels.
struct Size {
    int32_t width;
    int32_t height;
    bool chosen = true;
};

// Every staged image carries its tag in the red channel and the low bytes of
// x and y in green and blue, so a pixel tells where it came from.
constexpr uint8_t InputTag = 0x10;
constexpr uint8_t LeftTag = 0x20;
constexpr uint8_t RightTag = 0x30;
constexpr uint8_t OutputTag = 0x40;  // what the output holds before the frame
ArgbPixel PatternPixel(uint8_t tag, int32_t x, int32_t y);

constexpr Size NoLayer{0, 0, false};
// Two layer sizes for scenes in which a source is or is not the output's size.
constexpr Size Small{4, 2};
constexpr Size Large{16, 8};

struct RenderScene {
    int32_t viewMode = ViewModeInterlace;
    Size input{8, 4};
    Size left{8, 4};
    Size right{8, 4};
    Size output{8, 4};
    int32_t convergence = 0;
    int32_t swap = 0;  // the checkbox's whole i32; only its lowest byte counts
    int32_t balance = 0x80000;

    // Chainable setters, for tables of scenes.
    RenderScene& Mode(int32_t m) { viewMode = m; return *this; }
    RenderScene& Input(Size s) { input = s; return *this; }
    RenderScene& Left(Size s) { left = s; return *this; }
    RenderScene& Right(Size s) { right = s; return *this; }
    RenderScene& Output(Size s) { output = s; return *this; }
    RenderScene& Convergence(int32_t v) { convergence = v; return *this; }
    RenderScene& Swap(int32_t v) { swap = v; return *this; }
    RenderScene& Balance(int32_t v) { balance = v; return *this; }
};
inline RenderScene Scene(int32_t viewMode) { return RenderScene().Mode(viewMode); }

// Puts the scene's layers, output and parameter values into the host.
void StageScene(ScriptedHost& host, const RenderScene& scene);

// A host callback made to fail: the nth call (from 1) of that name answers code.
struct Failure {
    const char* call;
    int nth;
    int32_t code;
};
void ScriptFailures(ScriptedHost& host, const std::vector<Failure>& failures);

// Sends CmdRender with the host's records.
int32_t SendRender(ScriptedHost& host);

// The frame's host calls, one entry each, in order:
//   checkoutParam(1)  checkinParam(2)  fillBuffer(output)  newBuffer(8x4)
//   copyScaled(leftView->output)  copyScaled(rightView->tmp:rightView)
//   disposeBuffer(tmp:rightView)  rowProgress x4
// Images: input, output, leftView, rightView (the module's fetched slots),
// tmp:<what was copied into it> (a temporary), or a raw address. A run of
// rowProgress calls is one entry. The preview's cosine, sine, absolute and
// squareRoot calls are left out.
std::vector<std::string> RenderTrace(const ScriptedHost& host);

std::string Join(const std::vector<std::string>& items);

// An expected trace; "fetch" stands for checkoutParam(1) checkoutParam(2) and
// "checkin" for checkinParam(1) checkinParam(2).
std::vector<std::string> Expect(std::initializer_list<const char*> items);

}  // namespace scripted

#endif
