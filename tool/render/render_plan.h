// What `vergiscope render` is asked to do, read from its options before
// anything is loaded: the input and output files (or frame patterns), the
// frames and times, the render scale and how files are written. The controls are
// set later, on the loaded module (render_command.cpp).
#ifndef VERGISCOPE_TOOL_RENDER_PLAN_H
#define VERGISCOPE_TOOL_RENDER_PLAN_H

#include <cstdint>
#include <string>

#include "tool/images/images.h"
#include "tool/cli/options.h"
#include "tool/cli/pattern.h"

namespace tool {

// One file-name option; in a sequence perhaps a pattern with a frame number.
struct FileOption {
    explicit FileOption(const char* name) : option(name) {}
    std::string option;  // "--left"
    bool given = false;
    FramePattern pattern;
    bool sequence = false;  // rendering frames, so that a frame number is read

    std::string path(int64_t frame) const { return pattern.name(frame); }
    // How a message names the file: "--left L_0007.png".
    std::string show(int64_t frame) const { return option + " " + path(frame); }
    bool perFrame() const { return sequence && pattern.hasFrame(); }
};

struct RenderPlan {
    FileOption left{"--left"}, right{"--right"}, sbs{"--sbs"}, mpo{"--mpo"}, input{"--input"}, output{"-o"};
    bool cross = false;
    bool keepOrientation = false;  // --keep-orientation: photos as stored, their EXIF Orientation not applied
    bool noLeft = false, noRight = false;
    bool sequence = false;
    Range frames;
    std::string framesText;
    int32_t time = 0, timeStep = 1, timeScale = 30;
    int32_t scaleNum = 1;
    uint32_t scaleDen = 1;
    WriteSettings write;
    bool quiet = false;
    int64_t jobs = 1;           // --jobs, chosen by the command
    bool skipExisting = false;  // --skip-existing
    bool worker = false;        // one worker of a --jobs render (a private option)
    int64_t interruptFrame = -1, interruptRow = -1;  // --debug-interrupt-at
    int64_t killFrame = -1;                          // --debug-kill-at
};

// The plan the options of `command` ask for; a usage error when they
// contradict each other or a value is out of range.
RenderPlan ReadRenderPlan(const std::string& command, const ParsedArgs& args);

}  // namespace tool

#endif
