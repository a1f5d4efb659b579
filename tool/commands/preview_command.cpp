// vergiscope preview: the wireframe cube the module draws when no view is chosen.
#include <cstdio>
#include <memory>
#include <string>

#include "tool/cli/commands.h"
#include "tool/cli/failure.h"
#include "tool/images/images.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/pattern.h"
#include "tool/images/quality.h"
#include "tool/render/session.h"

namespace tool {

namespace {

// The name is passed to UsageFail and the option readers as well as to the command's entry, so
// messages and the command table can't disagree.
const char* const Name = "preview";

// Checks the size, times, output name and format before the Session is built, so a bad option ends
// the run before any rendering. The UsageFail calls have no return after them; the code below
// counts on their not coming back.
int Run(const ParsedArgs& args, const CommonOptions& common) {
    if (!args.positional().empty()) UsageFail(Name, args.positional()[0], "unexpected word");
    int32_t width = 640, height = 480;
    std::string why;
    if (args.has("--size") && !ParseSizeText(args.value("--size"), &width, &height, &why))
        UsageFail(Name, args.show("--size"), why);
    if (args.has("--time") && args.has("--times"))
        UsageFail(Name, "--times", "give one time (--time) or a range of them (--times), not both");
    Range times;
    // A single time becomes a range whose two ends are equal, so the loop below serves both
    // options.
    if (args.has("--time")) times.first = times.last = ParseInt32(Name, args, "--time");
    bool several = false;
    if (args.has("--times")) {
        if (!ParseRangeText(args.value("--times"), true, true, &times, &why)) UsageFail(Name, args.show("--times"), why);
        // Depends on the ends, not on which option was given: --times 5-5 is one time, so -o may
        // then be a plain name and the default stays preview.png.
        several = times.last > times.first;
    }
    const WriteSettings write = ReadWriteSettings(Name, args);
    FramePattern out = FramePattern::Literal("preview.png");
    if (args.has("-o")) {
        std::string text = args.value("-o");
        if (several) {
            if (!FramePattern::Parse(text, &out, &why)) UsageFail(Name, args.show("-o"), why);
            // Without the time in the name, each render would be saved over the one before it.
            if (!out.hasFrame())
                UsageFail(Name, args.show("-o"),
                          "several times need a name with the time in it, as -o cube_%04d.png");
        } else {
            out = FramePattern::Literal(text);
        }
    } else if (several) {
        out = FramePattern::Literal("");
        FramePattern::Parse("preview_%04d.png", &out, &why);
    }
    // Looks at the pattern's text instead of a finished name, so an unsuitable format is refused
    // once, ahead of the first render.
    OutputFormatOrFail(Name, "-o", out.text());
    WarnIfQualityUnused(args.has("--quality") ? args.show("--quality") : "", "-o", out.text());
    bool quiet = args.has("--quiet");

    Session session(common);
    lumivex::Host& host = session.host();
    // Neither view is chosen: the module draws its preview over the input layer's size.
    auto input = std::make_shared<const lumivex::Image>(width, height);
    host.setLayer(ParamIndexInput, input);
    host.setLayer(session.leftView(), nullptr);
    host.setLayer(session.rightView(), nullptr);
    InstallInterruptHandler();
    // Counts in 64 bits and narrows only when the request is filled. By the option's rule,
    // 0-3168:32 gives 3168 / 32 + 1 = 100 times, each with its own file.
    for (int64_t n = 0; n < times.count(); ++n) {
        const int64_t t = times.at(n);
        std::string path = out.name(t);
        // Asked between times only, before the render begins. Each earlier pass has saved its file
        // by then, which is what the message tells the user.
        if (InterruptRequested())
            throw Stopped("before time " + std::to_string(t), "the files of the earlier times are written");
        lumivex::RenderRequest request;
        request.time = static_cast<int32_t>(t);
        request.timeStep = static_cast<int32_t>(times.step);
        // A new image for each time, so no pixels carry over from the previous picture.
        lumivex::Image output(width, height);
        int32_t result = host.Render(request, &output);
        std::string label = "time " + std::to_string(t) + " (" + path + ")";
        // Comes before the result is looked at, so errors the host has noted are dealt with even
        // when the module answers ErrNone.
        session.checkHostErrors("preview at " + label);
        // Must stay ahead of the save, so that a failed render leaves no picture under this time's
        // name.
        if (result != ErrNone) Fail("render failed", label, "the module answered " + ResultText(result));
        SaveImageOrFail("-o " + path, path, output, write);
        if (!quiet) printf("wrote %s  (preview at time %s, %dx%d)\n", path.c_str(), std::to_string(t).c_str(), width, height);
        // Standard output is usually buffered when it goes to a pipe or a file; flushing shows
        // each line as its picture is done.
        fflush(stdout);
    }
    // Reached only once the loop has run through; the throw for an interrupt skips it.
    session.finish();
    return ExitOk;
}

}  // namespace

Command PreviewCommand() {
    Command c;
    c.name = Name;
    c.usage = "[--size WxH] [--time T | --times A-B[:STEP]] [-o OUT]";
    c.summary = "write the wireframe preview the module draws when no view layer is chosen";
    c.help =
        "Renders with neither \"Left View\" nor \"Right View\" chosen, over an input layer of the\n"
        "given size: the module then draws a turning wireframe cube as a side-by-side stereo\n"
        "pair (its picture changes every 32 time units). With --times, one file per time; the\n"
        "time takes the place of the frame number (%d or %0Nd) in OUT.";
    // Run looks options up by the first name of an entry ("-o", not "--output"), so renaming one
    // here needs the same change there. The defaults quoted in these texts are set in Run and must
    // be kept in step by hand.
    c.options = {
        {"--size", nullptr, "WxH", "the input layer's size and the output's (default 640x480)"},
        {"--time", nullptr, "T", "the host time (default 0)"},
        {"--times", nullptr, "A-B[:STEP]", "every STEP-th time from A to B (STEP default 1), as 0-3200:32"},
        {"-o", "--output", "OUT", "the output file, .png or .jpg (default preview.png, or\npreview_%04d.png for several times)"},
        JpegQualityOption(),
        JpegChromaOption(),
        PngSmallestOption(),
        {"--quiet", "-q", nullptr, "print no \"wrote\" lines"},
    };
    c.examples =
        "  vergiscope preview --size 640x480 --time 640 -o cube.png\n"
        "  vergiscope preview --size 320x240 --times 0-3168:32 -o 'cube_%04d.png'";
    c.run = Run;
    return c;
}

}  // namespace tool
