// vergiscope render: stereo photos or sequences through the effect. The
// command line is read into the plan (render_plan.*), the controls set on
// the loaded module (controls.*), and the frames rendered and written by the
// frame renderer (frame_renderer.*), in this process or in --jobs workers.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/timings.h"
#include "tool/images/files.h"
#include "tool/images/images.h"
#include "tool/images/quality.h"
#include "tool/render/alignment.h"
#include "tool/render/batch.h"
#include "tool/render/controls.h"
#include "tool/render/frame_inputs.h"
#include "tool/render/frame_renderer.h"
#include "tool/render/render_files.h"
#include "tool/render/render_help.h"
#include "tool/render/render_plan.h"
#include "tool/render/session.h"
#include "tool/render/workers.h"

namespace tool {

namespace {

// Usage errors and the worker run are both given this name, so it is spelled in one place.
const char* const Name = "render";

// For tests: the process ends at once, as if killed, once it has created
// the temporary file of one output (--debug-kill-at FRAME).
std::string g_killTarget;
// Run hands this to WatchTemporaries when --debug-kill-at is set. TellTemporary comes first, so it
// has the path even of the file at which the process then ends.
void KillAtTemporary(const std::string& path) {
    TellTemporary(path);
    TemporaryName name;
    // The temporary's own base name is longer than the output's, so the target is read back out of
    // it and compared with the wanted base name. The folders are compared apart, so an output of
    // the same name in another folder does not end the process.
    if (ReadTemporaryName(BaseName(path), &name) && FolderOf(path) == FolderOf(g_killTarget) &&
        name.target == BaseName(g_killTarget))
        KillThisProcess();
}


// The first frame's measurement, and the offset it suggests set on the
// session, as the figures every worker is handed.
std::string MeasureForWorkers(const RenderPlan& plan, Session& session) {
    SetReadProgress(false);
    // These inputs last only as long as the measurement: they are destroyed when the function
    // returns, before Run starts the workers.
    FrameInputs inputs(plan);
    const FrameViews views = inputs.load(plan.frames.first);
    // ReadAlignment has already put the same text through this reader, so a bad point stops the
    // command before any image is read here.
    const align::ConvergePoint point = ReadConvergePoint(Name, plan.alignment.converge);
    const align::PairMeasurement m = MeasureViewsOrFail(views, point);
    std::string line = "frame " + std::to_string(plan.frames.first) + ": " + MeasuredLine(m);
    // The offset as SetControls left it. It goes into the figures unchanged when only --align
    // asked for the measurement, so a worker gets an offset in either case.
    int32_t offset = session.param(session.offset()).value;
    if (plan.alignment.offsetAuto) {
        // The suggestion depends on more than the measurement: the width is that of the input
        // layer, and the swap control counts because exchanging the eyes turns the offset's
        // direction round.
        offset = SetSuggestedOffset(Name, session, m, point, views.input.image->width(),
                                    session.param(session.swap()).value != 0);
        line += "; --offset auto: " + std::to_string(offset);
    }
    if (!plan.quiet) printf("%s\n", line.c_str());
    // Sent out before RunInWorkers starts other processes. When stdout is a pipe or a file, the
    // line would otherwise stay in this process's buffer.
    fflush(stdout);
    return FiguresText(m, offset);
}

// The order of the steps matters. The plan is read before the session loads the module, so a usage
// error costs no load. The controls are set before the alignment check and the default output
// name, which both depend on the mode in the session. The guard comes after the output name is
// settled. A dry run leaves after these checks, and only then are the frames rendered, by workers
// or in this process.
int Run(const ParsedArgs& args, const CommonOptions& common) {
    // A worker reports even a failure of its command line to the process
    // that started it, so it says it is one before the plan is read.
    if (args.has("--worker")) BecomeWorker();
    // Taken before the plan is read, because a batch finds its views in a folder: with no view
    // named on the command line, ReadRenderPlan would refuse it as having nothing to render.
    if (args.has("--batch")) return RunBatch(Name, args, common);
    // Reached only without --batch, so the option would have no outputs to act on.
    if (args.has("--batch-format"))
        UsageFail(Name, "--batch-format", "names the outputs of --batch; give --batch IN_DIR too");
    RenderPlan plan = ReadRenderPlan(Name, args, common.trace);
    if (plan.timings) EnableTimings();
    Session session(common);
    SetControls(Name, session, plan.controls, plan.previewDrawn());
    // Needs the controls already set, since the mode it checks against is the session's. It is
    // told of the automatic offset and the crop because not every mode takes them: --crop, for
    // one, is not for "Stereo Pair".
    CheckAlignmentForMode(Name, session, plan.alignment.offsetAuto, plan.alignment.crop);
    // Only a single picture gets here without an output, as CheckOutput refuses a sequence that
    // has none. The name takes the stem of the first input and the mode's text, so it has to wait
    // for the session: L.jpg in the "Stereo Pair" mode gives L-stereo-pair.png. The quality
    // warning below goes by this name too and so comes after it.
    if (!plan.output.given) plan.output = DefaultOutputName(Stem(plan.first().pattern.text()), session.modeText());
    WarnIfQualityUnused(plan.qualityShown, "-o", plan.output.pattern.text());
    // Each worker checks its own outputs as it goes; the files every frame
    // needs, and the first outputs, are checked here once.
    if (plan.sequence && !plan.worker) CheckSequenceFiles(plan);
    // The guard keeps a reference to the plan and works out the output's base name while it is
    // built. The plan's output must be final by here, and the plan must outlive the guard.
    OutputGuard guard(Name, plan);
    if (!plan.worker) guard.checkAhead();
    // A negative frame means that no kill was asked for. The target is stored before the watcher
    // is installed, and both before any frame is rendered, so the first temporary file is already
    // watched.
    if (plan.killFrame >= 0) {
        g_killTarget = plan.output.path(plan.killFrame);
        WatchTemporaries(KillAtTemporary);
    }
    // Placed after the checks above and before the first step that removes temporaries, measures
    // or renders. A new check belongs above this line if a dry run is to make it, and a new step
    // that changes files belongs below.
    if (plan.dryRun) {
        // The text built for a sequence is a temporary string. It lives until the printf call is
        // over, so its c_str() can be passed here but could not be stored in a pointer first.
        if (!plan.quiet)
            printf("dry run: the options are good; %s would be written\n",
                   plan.sequence ? ("frames " + std::to_string(plan.frames.first) + " to " +
                                    std::to_string(plan.frames.last) + " of " + plan.output.pattern.text())
                                       .c_str()
                                 : plan.output.pattern.text().c_str());
        return ExitOk;
    }
    if (plan.sequence && plan.jobs > 1) {
        // A folder that all frames share is cleaned here, once, before the workers start, because
        // the guard in a worker declines to do it. When the frame number is in the folder's name
        // this reaches the first frame's folder only, and the guard lets the workers clean the
        // folders of their own frames.
        guard.removeDeadTemporaries(plan.frames.first);
        WorkerRun run;
        run.first = plan.frames.first;
        run.last = plan.frames.last;
        run.jobs = plan.jobs;
        run.quiet = plan.quiet;
        run.command = Name;
        // Handed on to each worker as it was given; an alignment measured
        // once is measured here, and every worker takes its figures.
        ParsedArgs workerArgs = args;
        const AlignPlan& a = plan.alignment;
        // Measured here only when one measurement serves the whole sequence. With --align-each the
        // frames have figures of their own, so that work stays with the workers, and figures given
        // on the command line are passed on as they are. The measurement may also set the
        // suggested offset on this session, but the workers learn of it through the figures.
        if ((a.align || a.offsetAuto) && !a.each && a.figures.empty())
            workerArgs.set("--align-figures", MeasureForWorkers(plan, session));
        // The run holds a pointer, not a copy. The arguments are declared in the same block, so
        // they stay alive until RunInWorkers has returned.
        run.args = &workerArgs;
        // This table is built without loading a module. Only help texts depend on the module, so
        // the option names and the values they take are the same as in the table the command line
        // was read with.
        run.options = RenderCommand().options;
        run.common = common;
        return RunInWorkers(run);
    }
    // Only the path that renders in this process gets here; the path with workers has returned
    // above. RenderFrames relies on its caller for the handler.
    InstallInterruptHandler();
    // The reading progress and the frame renderer's bar go by the same condition, so neither is
    // drawn with --quiet or with a trace.
    SetReadProgress(!plan.quiet && !common.trace);
    FrameInputs inputs(plan);
    RenderFrames(plan, inputs, session, guard, !plan.quiet && !common.trace);
    // Reached only when every frame went through. A Failure from RenderFrames passes over it, and
    // the session is then left to its destructor.
    session.finish();
    return ExitOk;
}

// A text that lives as long as the program.
const char* Kept(const std::string& text) {
    // The option table holds bare character pointers, so a text built at run time needs an owner
    // that outlasts every copy of the table. The vector holds pointers to the strings rather than
    // the strings themselves: when it grows, only the pointers move, so a c_str() handed out
    // earlier stays valid even for a short text stored inside its string object. Each call adds an
    // entry and none is removed.
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
}

// Declared ahead because the two functions need each other: DescribeModule builds a command with
// RenderCommandWith, and that command carries DescribeModule as its callback.
Command RenderCommandWith(const RenderModuleHelp& module);

// The help as the module `common` names declares its controls.
void DescribeModule(Command* c, const CommonOptions& common) { *c = RenderCommandWith(DescribeRenderModule(&common)); }

// Joins the fixed texts with the four from `module`: the modes paragraph goes into the long help,
// the other three into the rows of --mode, --offset and --balance. Everything else is the same
// whether or not a module was loaded, so reading the command line does not depend on one.
Command RenderCommandWith(const RenderModuleHelp& module) {
    Command c;
    c.name = Name;
    c.usage = "(--left FILE --right FILE | --sbs FILE | --mpo FILE | --batch IN_DIR)\n"
              "       [--mode MODE] [controls] [-o OUT]";
    c.summary = "render a stereo pair, or a sequence of them, through the effect";
    // The sentences put together at run time are wrapped to 86 columns, the width render_help.cpp
    // gives the modes paragraph; the literals are broken by hand. The per-cent signs stand as the
    // reader should see them, so the text has to be printed as plain text and never used as a
    // format.
    c.help =
        "Gives the module the two views as its \"Left View\" and \"Right View\" layers and the\n"
        "effect's own input layer (the left view unless --input says otherwise), sets the\n"
        "controls as a user would in the host, renders and writes the output, which has the\n"
        "input layer's size (times --scale). Views of different sizes are fine: the module\n"
        "stretches them to the input layer's size (with a warning when the shape differs).\n" +
        Wrap("Give both views, or say which one is left unchosen (--no-left, --no-right): " +
                 std::string(UnchosenViewEffect) + "; " + NoViewEffect + ".",
             86, "") +
        "\n\n" + module.modes +
        "\n"
        "Sequences: with --frames A-B every file name may hold one frame number, %d or %0Nd\n"
        "(%% for a per-cent sign); frame F is rendered at host time F x --time-step, in units\n"
        "of 1/--time-scale second (by default 30 units a second and 1 unit a frame, so time =\n"
        "frame). Names without a frame number are the same file in every frame. Every frame file\n"
        "must be there before anything is rendered. The frames are rendered by --jobs processes\n"
        "at once, each with its own host and module, into the same files as one process would\n"
        "write. Ctrl-C (or SIGTERM, SIGHUP) stops every frame in progress: frames already\n"
        "written stay, those in progress are not written, and the message says which are\n"
        "written. With --skip-existing a sequence can be resumed: frames written whole are kept.\n"
        "\n"
        "Photo pairs: --align lays the right view onto the left before the effect runs (turned,\n"
        "scaled and shifted vertically as measured, never horizontally). --offset auto sets\n"
        "\"Convergence Offset\" to the measured suggestion, within its valid range (with --swap the\n"
        "other way round); without --align the pair is measured for the offset alone and\n"
        "rendered as it is. --crop cuts the output to where both eyes have real pixels. In a\n"
        "sequence the pair is measured once, on its first frame (by this process, for every\n"
        "worker), unless --align-each. " + Wrap(AlignmentRefusals() + ", as vergiscope analyse refuses it.", 86, "") + "\n"
        "\n"
        "A file is written through a temporary file in the same folder and renamed, so a\n"
        "failure never leaves a partial file under the output name. A process killed while it\n"
        "writes leaves its temporary file (.NAME.HOST.PID-...tmp); the next render to the same\n"
        "outputs removes those whose process, on this host, has ended.\n"
        "\n"
        "Folders: --batch IN_DIR -o OUT_DIR renders each pair in IN_DIR with the other options:\n"
        "NAME_L and NAME_R, NAME-left and NAME-right (.png, .jpg, .jpeg; the suffixes in any\n"
        "case), and each .jps and .mpo file, one pair after another, into OUT_DIR/NAME.png (or\n"
        ".jpg, --batch-format). A pair that fails does not stop the others; the summary at the\n"
        "end lists what was written, what was skipped and why, and what failed (then exit 1).\n"
        "\n"
        "Exit codes: 0 done, 1 a file, the module or the host failed, 2 a usage error,\n"
        "130 stopped by Ctrl-C (143 by SIGTERM, 129 by SIGHUP).";
    // A row holds the option, its other spelling, the name of its value and its help. A null value
    // name marks a flag, and the rows with a null help serve workers and tests. The longer help
    // texts are broken by hand, except the three from the module, which arrive already wrapped. An
    // option added here has no effect until Run or ReadRenderPlan reads it.
    c.options = {
        {"--left", nullptr, "FILE", "the left eye's view (\"Left View\")"},
        {"--right", nullptr, "FILE", "the right eye's view (\"Right View\")"},
        {"--sbs", nullptr, "FILE", "one side-by-side image: left half the left eye (a .jps file is read\nas cross-eyed)"},
        {"--cross", nullptr, nullptr, "the --sbs image is cross-eyed: its left half is the right eye"},
        {"--mpo", nullptr, "FILE", "a stereo camera's multi-picture file (its first two views)"},
        {"--batch", nullptr, "IN_DIR", "render every pair in the folder IN_DIR into the folder -o OUT_DIR\n"
                                       "(see Folders above)"},
        {"--batch-format", nullptr, "png|jpg", "with --batch: the outputs' format (default png)"},
        {"--input", nullptr, "FILE", "the effect's own input layer; it sets the output size and stands in\n"
                                     "for an unchosen view (default: the left view)"},
        {"--keep-orientation", nullptr, nullptr, "load JPEG photos as stored: by default each is turned upright by its\n"
                                                 "EXIF Orientation, as the host imports it (a side-by-side file before\n"
                                                 "it is split, each view of an MPO file by its own)"},
        {"--strip", nullptr, nullptr, "write the output without the left input's ICC profile and EXIF block\n"
                                      "(by default it keeps them, Orientation set to 1, thumbnail dropped)"},
        {"--no-left", nullptr, nullptr, "leave \"Left View\" unchosen: the input layer stands in for it"},
        {"--no-right", nullptr, nullptr, "leave \"Right View\" unchosen: the input layer stands in for it;\n"
                                         "with --no-left too, the module draws its wireframe preview"},
        {"--mode", nullptr, "MODE", Kept(module.mode)},
        {"--offset", nullptr, "N", Kept(module.offset)},
        {"--swap", nullptr, nullptr, "\"Swap Left-Right\": exchange the eyes (and so the offset's direction)"},
        {"--balance", nullptr, "X", Kept(module.balance)},
        {"--scale", nullptr, "NUM/DEN", "render as the host does at a reduced resolution (default 1/1): the\n"
                                        "input layer and both views are resampled to NUM/DEN of their size with\n"
                                        "the host's scaled copy, the module is told the render scale, and the\n"
                                        "output has the scaled size"},
        {"--time", nullptr, "T", "the host time of a single frame (default 0)"},
        {"--frames", nullptr, "A-B", "render frames A to B; file names hold the frame number"},
        {"--time-step", nullptr, "N", "host time units per frame (default 1)"},
        {"--time-scale", nullptr, "N", "host time units per second (default 30)"},
        {"--fps", nullptr, "F", "frames per second, whole or a fraction such as 24000/1001 (for 23.976):\n"
                                "the same as --time-scale NUM --time-step DEN"},
        {"-o", "--output", "OUT", "the output file, .png or .jpg (default for one frame: the first\n"
                                  "input's name and the mode, as L-stereo-pair.png)"},
        JpegQualityOption(),
        JpegChromaOption(),
        PngSmallestOption(),
        {"--quiet", "-q", nullptr, "print no progress and no \"wrote\" lines"},
        {"--jobs", "-j", "N", "render the frames of a sequence in N processes at once (default: one\n"
                              "per processor; 1 with --trace)"},
        {"--timings", nullptr, nullptr, "print on stderr how long each step of each frame took: reading,\n"
                                        "decoding, the module's main and the host's checks within it,\n"
                                        "encoding, writing"},
        {"--skip-existing", nullptr, nullptr, "leave out every frame whose output file is already written\n"
                                              "whole (it decodes fully, at the input layer's size)"},
        {"--dry-run", nullptr, nullptr, "check the options, the module's controls, every input frame file and\n"
                                        "the first outputs as a render would, then stop: nothing is rendered\n"
                                        "or written (exit 0, or the render's own error and exit code)"},
        {"--align", nullptr, nullptr, "photo alignment: before the effect runs, the right view is turned,\n"
                                      "scaled and shifted vertically onto the left as measured (see\n"
                                      "vergiscope analyse), never horizontally: that is the offset's part;\n"
                                      "in a sequence measured once, on its first frame"},
        {"--align-each", nullptr, nullptr, "with --align or --offset auto: measure every frame of the sequence"},
        {"--converge", nullptr, "POINT", "with --offset auto: the depth put at the screen plane, near (default),\n"
                                         "far, median or a percentile P% of the measured disparities"},
        {"--crop", nullptr, nullptr, "cut the output to the largest rectangle in which both eyes have real\n"
                                     "pixels after the alignment and the offset (no repeated edge pixels);\n"
                                     "not for \"Stereo Pair\""},
        // One worker of a --jobs render: the alignment its parent measured.
        {"--align-figures", nullptr, "FIGURES", nullptr},
        // One worker of a --jobs render: reports to the process that started it.
        {"--worker", nullptr, nullptr, nullptr},
        // For tests: behaves as if Ctrl-C were pressed as row ROW of frame FRAME finished.
        {"--debug-interrupt-at", nullptr, "FRAME:ROW", nullptr},
        // For tests: ends at once, as if killed, once the temporary file of frame FRAME's output is created.
        {"--debug-kill-at", nullptr, "FRAME", nullptr},
    };
    c.examples =
        "  vergiscope render --left L.jpg --right R.jpg --mode balanced-red-blue -o anaglyph.png\n"
        "  vergiscope render --mpo DSCF0001.MPO --mode interlace --offset -6 -o lines.jpg\n"
        "  vergiscope render --sbs pair.jps --mode \"Red Green LR\" -o rg.png\n"
        "  vergiscope render --left 'L_%04d.png' --right 'R_%04d.png' --frames 1-120 \\\n"
        "      --mode red-blue -o 'out_%04d.png'\n"
        "  vergiscope render --left 'L_%04d.png' --right 'R_%04d.png' --frames 1-120 --jobs 4 \\\n"
        "      --skip-existing --mode red-blue -o 'out_%04d.png'";
    c.run = Run;
    // Lets the help be built again once the common options say which module to load. Run itself
    // does not use it.
    c.describeModule = DescribeModule;
    return c;
}

}  // namespace

// A null pointer means that no module is loaded, so the command can be listed, and its options
// taken by Run, without the cost of a session.
Command RenderCommand() { return RenderCommandWith(DescribeRenderModule(nullptr)); }

}  // namespace tool
