// What `vergiscope render` is asked to do, read from its options once,
// before anything is loaded: the input and output files (or frame patterns),
// the frames and times, the controls to set, the render scale, how files are
// written and by how many processes. Everything after takes the plan.
#ifndef VERGISCOPE_TOOL_RENDER_PLAN_H
#define VERGISCOPE_TOOL_RENDER_PLAN_H

#include <cstdint>
#include <string>

#include "tool/images/images.h"
#include "tool/cli/options.h"
#include "tool/cli/pattern.h"
#include "tool/render/controls.h"
#include "tool/render/frame_inputs.h"

namespace tool {

// --align and its companions: before the effect runs, the right view is
// rotated, scaled and shifted vertically onto the left (never horizontally:
// that is the effect's own offset), as a compositor prepares two layers.
struct AlignPlan {
    bool align = false;       // --align
    bool each = false;        // --align-each: measured on every frame, not once on the first
    bool offsetAuto = false;  // --offset auto: the measured suggestion sets "Convergence Offset"
    bool crop = false;        // --crop: the output cut to where both eyes have real pixels
    std::string converge = "near";  // --converge near|far|median|P%
    // A worker's figures, measured by the --jobs parent (FiguresText), so
    // that every worker aligns and converges as one process would.
    std::string figures;
};

// The frame's input files, and the rest of what the command line asks for.
struct RenderPlan : InputFiles {
    FileOption output{"-o"};
    bool sequence = false;
    Range frames;
    std::string framesText;
    int32_t time = 0, timeStep = 1, timeScale = 30;
    int32_t scaleNum = 1;
    uint32_t scaleDen = 1;
    ControlsToSet controls;
    AlignPlan alignment;
    WriteSettings write;
    bool strip = false;         // --strip: the output without the left input's ICC profile and EXIF block
    std::string qualityShown;   // "--quality 50" when given, for the warning that it changes nothing
    bool quiet = false;
    bool timings = false;       // --timings
    bool dryRun = false;        // --dry-run
    int64_t jobs = 1;           // --jobs, or one per processor (1 with --trace), never more than the frames
    bool skipExisting = false;  // --skip-existing
    bool worker = false;        // one worker of a --jobs render (a private option)
    int64_t interruptFrame = -1, interruptRow = -1;  // --debug-interrupt-at
    int64_t killFrame = -1;                          // --debug-kill-at
};

// The input files of `command` (--left, --right, --sbs, --cross, --mpo,
// --input, --keep-orientation, --no-left, --no-right), read as frame
// patterns when `sequence`; a usage error when they contradict each other.
void ReadInputFiles(const std::string& command, const ParsedArgs& args, bool sequence, InputFiles& files);

// The plan the options of `command` ask for; a usage error when they
// contradict each other or a value is out of range. `trace`: --trace is
// given, which keeps to one process.
RenderPlan ReadRenderPlan(const std::string& command, const ParsedArgs& args, bool trace = false);

}  // namespace tool

#endif
