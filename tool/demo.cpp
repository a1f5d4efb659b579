// vergiscope demo [DIR]: the built-in stereo pair through every "3D View" mode.
#include <cstdio>
#include <memory>
#include <string>

#include "host/image_io.h"
#include "tool/commands.h"
#include "tool/scene.h"

namespace tool {

namespace {

// The one size for the stereo pair, the mode outputs and the preview.
constexpr int32_t DemoWidth = 320;
constexpr int32_t DemoHeight = 240;
// The preview command's help says the picture changes every 32 time units, so this is 640 / 32 =
// 20 changes after time 0.
constexpr int32_t PreviewTime = 640;  // a turned cube

bool Save(const std::string& path, const lumivex::Image& image, const std::string& what) {
    std::string error;
    if (!lumivex::SavePng(path, image, &error)) {
        fprintf(stderr, "vergiscope: %s\n", error.c_str());
        return false;
    }
    printf("wrote %s  (%s, %dx%d)\n", path.c_str(), what.c_str(), image.width(), image.height());
    return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 for a failure and 0 when all went well. Trouble before the first
// render ends the run; later trouble only clears ok, so one bad mode doesn't cost the remaining
// pictures.
int RunDemo(const std::vector<std::string>& args, const CommonOptions& options) {
    if (args.size() > 1) {
        fprintf(stderr, "usage: vergiscope demo [DIR]\n");
        return 2;
    }
    std::string dir = args.empty() ? "out/demo" : args[0];
    if (!MakeFolders(dir)) {
        fprintf(stderr, "vergiscope: cannot make the folder %s\n", dir.c_str());
        return 1;
    }
    std::unique_ptr<lumivex::Host> host = OpenHost(options);
    if (!host) return 1;

    StereoPair pair = MakeDemoPair(DemoWidth, DemoHeight);
    // Shared, constant copies, because the same left image serves as both the input layer and the
    // left view.
    auto left = std::make_shared<const lumivex::Image>(pair.left);
    auto right = std::make_shared<const lumivex::Image>(pair.right);
    bool ok = Save(dir + "/left.png", *left, "left view") && Save(dir + "/right.png", *right, "right view");

    int32_t result = host->GlobalSetup();
    if (result != ErrNone) {
        fprintf(stderr, "vergiscope: global set-up failed with %d: %s\n", result, host->lastReply().message.c_str());
        PrintHostErrors(*host);
        // Leaves without Teardown, as set-up did not succeed; the failure after it does call
        // Teardown.
        return 1;
    }
    result = host->DeclareParams();
    int32_t mode = host->findParam("3D View");
    // The test for a negative index must come before param(mode) is used.
    if (result != ErrNone || mode < 0 || host->param(mode)->type != ParamTypePopup) {
        if (result != ErrNone)
            fprintf(stderr, "vergiscope: parameter declaration failed with %d\n", result);
        else
            fprintf(stderr, "vergiscope: the module declared no \"3D View\" popup\n");
        host->Teardown();
        PrintHostErrors(*host);
        return 1;
    }

    host->setLayer(ParamIndexInput, left);
    // The position found by name is preferred; the fixed index stands in when the search gives 0
    // or less.
    host->setLayer(host->findParam("Left View") > 0 ? host->findParam("Left View") : ParamIndexLeftView, left);
    host->setLayer(host->findParam("Right View") > 0 ? host->findParam("Right View") : ParamIndexRightView, right);

    const std::vector<std::string> items = host->param(mode)->popupItems;
    lumivex::RenderRequest request;
    for (size_t i = 0; i < items.size(); ++i) {
        // Popup values count from 1 and separators use up a number too: with a separator second,
        // the third entry is still value 3, and no file is numbered 02.
        int32_t item = static_cast<int32_t>(i) + 1;
        if (items[i] == "(-") continue;  // a separator, not a mode
        std::string error;
        if (!host->setValue(mode, item, &error)) {
            fprintf(stderr, "vergiscope: %s\n", error.c_str());
            ok = false;
            continue;
        }
        lumivex::Image output(DemoWidth, DemoHeight);
        result = host->Render(request, &output);
        if (result != ErrNone) {
            fprintf(stderr, "vergiscope: rendering \"%s\" failed with %d\n", items[i].c_str(), result);
            ok = false;
        }
        char name[16];
        snprintf(name, sizeof name, "%02d-", item);
        // Save stands first so that it runs even when ok is already false; the other order would
        // skip all files after one failure. Item 3 named "Side by Side" is written as
        // 03-side-by-side.png.
        ok = Save(dir + "/" + name + Slug(items[i]) + ".png", output, "\"" + items[i] + "\"") && ok;
    }

    // With neither view chosen the module draws its wireframe preview.
    host->setLayer(ParamIndexLeftView, nullptr);
    host->setLayer(ParamIndexRightView, nullptr);
    lumivex::Image preview(DemoWidth, DemoHeight);
    // The request is reused from the modes above, which left its time at the default; only the
    // time changes here.
    request.time = PreviewTime;
    result = host->Render(request, &preview);
    if (result != ErrNone) {
        fprintf(stderr, "vergiscope: rendering the preview failed with %d\n", result);
        ok = false;
    }
    ok = Save(dir + "/preview.png", preview, "no view chosen: preview at time " + std::to_string(PreviewTime)) && ok;

    host->Teardown();
    // Printed after Teardown so that errors raised while closing also count against the exit code.
    if (PrintHostErrors(*host) > 0) ok = false;
    return ok ? 0 : 1;
}

}  // namespace tool
