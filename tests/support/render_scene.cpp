/*
 * Stages a scene's images and parameter values in a scripted host, sends the render command, and
 * turns the calls the host recorded into short text entries that a test compares with an expected
 * list. Stage the scene and script the failures before sending. Build the trace afterwards, while
 * the staged output is still in place, because images are named by the addresses of their records.
 * Those addresses serve as lookup keys and are not dereferenced.
 */
#include "tests/support/render_scene.h"

#include <cstddef>
#include <map>
#include <memory>

namespace scripted {

// Coordinates repeat every 256 pixels: with tag 0x20, x = 257 and y = 3 give {255, 0x20, 1, 3}.
ArgbPixel PatternPixel(uint8_t tag, int32_t x, int32_t y) {
    return ArgbPixel{255, tag, static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(y & 0xFF)};
}

namespace {

std::unique_ptr<TestImage> PatternImage(Size size, uint8_t tag) {
    if (!size.chosen) return nullptr;
    // The stride is eight bytes longer than the pixels, 40 for a width of 8, so code that takes
    // rows to be packed touches the wrong bytes. The extra eight hold guard values.
    std::unique_ptr<TestImage> image(new TestImage(size.width, size.height, 4 * size.width + 8));
    image->Generate([tag](int32_t x, int32_t y) { return PatternPixel(tag, x, y); });
    return image;
}

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void StageScene(ScriptedHost& host, const RenderScene& scene) {
    host.SetLayer(ParamIndexInput, PatternImage(scene.input, InputTag));
    host.SetLayer(ParamIndexLeftView, PatternImage(scene.left, LeftTag));
    host.SetLayer(ParamIndexRightView, PatternImage(scene.right, RightTag));
    host.output = PatternImage(scene.output, OutputTag);
    host.SetViewMode(scene.viewMode);
    host.SetConvergence(scene.convergence);
    host.SetSwap(scene.swap);
    host.SetBalance(scene.balance);
}

void ScriptFailures(ScriptedHost& host, const std::vector<Failure>& failures) {
    for (const Failure& f : failures) host.FailCall(f.call, f.nth, f.code);
}

// Send runs global set-up first if the host has not had it, and drops the calls that set-up made
// before the frame starts.
int32_t SendRender(ScriptedHost& host) { return host.Send(CmdRender); }

std::vector<std::string> RenderTrace(const ScriptedHost& host) {
    // First pass: name every image record the frame's calls pass around.
    std::map<int64_t, std::string> images;
    std::map<int64_t, int64_t> viewSlots;  // slot address -> ParamIndex
    images[Address(&host.slots[ParamIndexInput].value.layer.image)] = "input";
    if (host.output) images[Address(&host.output->buffer)] = "output";
    // checkoutParam is given a slot, but the drawing calls are given the image inside it, so the
    // image's address is the slot's plus this offset.
    const int64_t imageInSlot = static_cast<int64_t>(offsetof(ParamSlot, value.layer.image));
    for (const Call& c : host.calls) {
        if (c.name == "checkoutParam") {
            viewSlots[c.args[4]] = c.args[0];
            images[c.args[4] + imageInSlot] = c.args[0] == ParamIndexLeftView    ? "leftView"
                                              : c.args[0] == ParamIndexRightView ? "rightView"
                                                                                 : "slot" + std::to_string(c.args[0]);
        } else if (c.name == "newBuffer") {
            images[c.args[3]] = "tmp";
        }
    }
    auto name = [&images](int64_t p) {
        auto found = images.find(p);
        return found != images.end() ? found->second : "@" + std::to_string(p);
    };
    // A temporary takes the name of the first image copied into it. After that its name is no
    // longer plain "tmp", so later copies leave it alone. The loop runs after the naming loop so
    // that sources already have their names.
    for (const Call& c : host.calls)
        if (c.name == "copyScaled" && name(c.args[1]) == "tmp") images[c.args[1]] = "tmp:" + name(c.args[0]);

    // Second pass: one entry per call.
    std::vector<std::string> trace;
    int progressRun = 0;
    auto endRun = [&]() {
        if (progressRun > 0) trace.push_back("rowProgress x" + std::to_string(progressRun));
        progressRun = 0;
    };
    for (const Call& c : host.calls) {
        // Skipped before endRun, so these calls do not split a run of rowProgress.
        if (c.name == "cosine" || c.name == "sine" || c.name == "absolute" || c.name == "squareRoot") continue;
        if (c.name == "rowProgress") {
            ++progressRun;
            continue;
        }
        endRun();
        if (c.name == "checkoutParam") {
            trace.push_back("checkoutParam(" + std::to_string(c.args[0]) + ")");
        } else if (c.name == "checkinParam") {
            auto slot = viewSlots.find(c.args[0]);
            trace.push_back("checkinParam(" +
                            (slot != viewSlots.end() ? std::to_string(slot->second) : "@" + std::to_string(c.args[0])) +
                            ")");
        } else if (c.name == "fillBuffer") {
            trace.push_back("fillBuffer(" + name(c.args[2]) + ")");
        } else if (c.name == "copyScaled") {
            trace.push_back("copyScaled(" + name(c.args[0]) + "->" + name(c.args[1]) + ")");
        } else if (c.name == "newBuffer") {
            trace.push_back("newBuffer(" + std::to_string(c.args[0]) + "x" + std::to_string(c.args[1]) + ")");
        } else if (c.name == "disposeBuffer") {
            trace.push_back("disposeBuffer(" + name(c.args[0]) + ")");
        } else {
            trace.push_back(c.name);
        }
    }
    // A run that ends the frame has no later call to flush it.
    endRun();
    return trace;
}

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& item : items) s += (s.empty() ? "" : " ") + item;
    return s;
}

std::vector<std::string> Expect(std::initializer_list<const char*> items) {
    std::vector<std::string> trace;
    for (const char* item : items) {
        const std::string s = item;
        if (s == "fetch") {
            trace.push_back("checkoutParam(1)");
            trace.push_back("checkoutParam(2)");
        } else if (s == "checkin") {
            trace.push_back("checkinParam(1)");
            trace.push_back("checkinParam(2)");
        } else {
            // Other strings must match RenderTrace's text exactly.
            trace.push_back(s);
        }
    }
    return trace;
}

}  // namespace scripted
