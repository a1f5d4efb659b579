// vergiscope render: stereo photos or sequences through the effect.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "tool/commands.h"
#include "tool/failure.h"
#include "tool/files.h"
#include "tool/images.h"
#include "tool/interrupt.h"
#include "tool/pattern.h"
#include "tool/progress.h"
#include "tool/session.h"

namespace tool {

namespace {

// Turns the `render` command line into written image files. Run has ReadPlan check the options
// into a Plan, opens a Session, sets the controls and then goes through the frames one by one:
// Loader supplies the images, the host gets them as layers and renders, and the output is saved.
// The order matters, because the default output name and the Stereo Pair check both read the mode
// that SetControls has chosen. The frame number and row counts in Run are shared with the progress
// callback, through which Ctrl-C cancels a render. Failures leave as exceptions, with notes on
// which frames are already written.
const char* const Name = "render";

// The popup item whose rectangles are 16-bit.
const char* const StereoPairItem = "Stereo Pair";
// The largest signed 16-bit value. Run compares both sides of the input layer with it, so 32767
// pixels pass and 32768 fail.
constexpr int32_t MaxStereoPairSide = 32767;

// One file-name option; in a sequence perhaps a pattern with a frame number.
struct FileOption {
    explicit FileOption(const char* name) : option(name) {}
    // Also the key under which Loader keeps this option's images, so no two options may share it.
    std::string option;  // "--left"
    bool given = false;
    FramePattern pattern;
    bool sequence = false;  // rendering frames, so that a frame number is read

    std::string path(int64_t frame) const { return pattern.name(frame); }
    // How a message names the file: "--left L_0007.png".
    std::string show(int64_t frame) const { return option + " " + path(frame); }
    // True when the name changes from frame to frame. Where it is false, CheckSequenceFiles looks
    // at the file once and Loader keeps its images for the whole run.
    bool perFrame() const { return sequence && pattern.hasFrame(); }
};

// The command line as ReadPlan has checked it. Run still fills in the output name when -o is
// absent, and does so before Loader takes its reference to the plan.
struct Plan {
    FileOption left{"--left"}, right{"--right"}, sbs{"--sbs"}, mpo{"--mpo"}, input{"--input"}, output{"-o"};
    bool cross = false;
    bool noLeft = false, noRight = false;
    bool sequence = false;
    // Filled only when sequence is true; both ends are rendered.
    Range frames;
    std::string framesText;
    // The time is for a single frame only; in a sequence Run works it out as frame number times
    // timeStep.
    int32_t time = 0, timeStep = 1, timeScale = 30;
    int32_t scaleNum = 1;
    uint32_t scaleDen = 1;
    WriteSettings write;
    bool quiet = false;
    // -1 means not given; ReadPlan accepts rows from 0 up.
    int64_t interruptFrame = -1, interruptRow = -1;  // --debug-interrupt-at
};

// The images of one frame.
struct Views {
    // Shared, because one image can be an eye's view and the input layer at once, and can stay in
    // Loader's store over many frames. A null eye means that no file was given for it; the input
    // layer falls back to whichever view there is.
    std::shared_ptr<const lumivex::Image> left, right, input;
    std::string inputWhich;  // how messages name the input layer's file
};

bool Has(const ParsedArgs& args, const char* name) { return args.has(name); }

// Leaves f as it is when the option is absent. In a sequence the text is parsed as a pattern and a
// malformed one is a usage error; for a single frame the text is the file name, character for
// character.
void ReadFileOption(const ParsedArgs& args, bool sequence, FileOption* f) {
    if (!args.has(f->option)) return;
    f->given = true;
    f->sequence = sequence;
    std::string text = args.value(f->option), why;
    if (!sequence) {
        // A single frame takes names as they are, but a name with a frame
        // number most likely wanted --frames.
        FramePattern p;
        // Parsed only to find a frame number: `L_%04d.png` without --frames is refused here, while
        // a text that does not parse as a pattern goes on as a plain name.
        if (FramePattern::Parse(text, &p, &why) && p.hasFrame())
            UsageFail(Name, f->option + " " + text, "has a frame number, but no --frames A-B says which frames");
        f->pattern = FramePattern::Literal(text);
        return;
    }
    if (!FramePattern::Parse(text, &f->pattern, &why)) UsageFail(Name, f->option + " " + text, why);
}

// Reads the options and refuses combinations that contradict each other. Run calls it before it
// opens the session, so mistakes found here are reported before any image is read.
Plan ReadPlan(const ParsedArgs& args) {
    Plan plan;
    if (!args.positional().empty())
        UsageFail(Name, args.positional()[0], "unexpected word; the inputs are given with --left, --right, --sbs or --mpo");

    // Has to be known before the file options are read, since it decides whether their names are
    // patterns or plain text.
    plan.sequence = args.has("--frames");
    if (plan.sequence) {
        std::string why;
        plan.framesText = args.value("--frames");
        if (!ParseRangeText(plan.framesText, false, false, &plan.frames, &why))
            UsageFail(Name, args.show("--frames"), why);
        if (args.has("--time"))
            UsageFail(Name, "--time", "a sequence takes each frame's time from its number; leave --time out",
                      {"frame F is rendered at time F x --time-step (see --help)"});
    }
    // The output is read in the same way as the inputs, so it follows the same rules for frame
    // numbers.
    for (FileOption* f : {&plan.left, &plan.right, &plan.sbs, &plan.mpo, &plan.input, &plan.output})
        ReadFileOption(args, plan.sequence, f);
    plan.cross = Has(args, "--cross");
    plan.noLeft = Has(args, "--no-left");
    plan.noRight = Has(args, "--no-right");
    plan.quiet = Has(args, "--quiet");

    // One eye alone is enough to count as separate files; the other view then stays null.
    bool files = plan.left.given || plan.right.given;
    if (plan.sbs.given && (files || plan.mpo.given))
        UsageFail(Name, "--sbs", "give the views either as one side-by-side file or as --left and --right, not both");
    if (plan.mpo.given && files)
        UsageFail(Name, "--mpo", "give the views either as one MPO file or as --left and --right, not both");
    // --input alone is accepted: both views stay unchosen, and the module draws its preview.
    if (!files && !plan.sbs.given && !plan.mpo.given && !plan.input.given)
        UsageFail(Name, "", "nothing to render: give --left and --right, --sbs, --mpo or --input");
    if (plan.cross && !plan.sbs.given)
        UsageFail(Name, "--cross", "only a side-by-side file (--sbs) has its eyes in an order to choose");
    // Loader splits a picture into two halves only when it comes through --sbs; given as one eye,
    // a .jps file would be shown whole to that eye.
    for (FileOption* f : {&plan.left, &plan.right})
        if (f->given && LowerExtension(f->pattern.text()) == "jps")
            UsageFail(Name, f->option + " " + f->pattern.text(), "a .jps file holds both views; give it with --sbs");

    if (args.has("--time")) plan.time = ParseInt32(Name, args, "--time");
    bool fps = args.has("--fps");
    if (fps && (args.has("--time-step") || args.has("--time-scale")))
        UsageFail(Name, "--fps", "--fps F stands for --time-scale F --time-step 1; give one or the other");
    // The step needs no assignment: --time-step is refused beside --fps, so it keeps its default
    // of 1. For example, --fps 25 gives 25 units a second and 1 unit a frame.
    if (fps) {
        plan.timeScale = ParseInt32(Name, args, "--fps");
        if (plan.timeScale < 1) UsageFail(Name, args.show("--fps"), "frames per second are at least 1");
    }
    if (args.has("--time-scale")) {
        plan.timeScale = ParseInt32(Name, args, "--time-scale");
        if (plan.timeScale < 1) UsageFail(Name, args.show("--time-scale"), "a time scale is at least 1 unit per second");
    }
    if (args.has("--time-step")) {
        plan.timeStep = ParseInt32(Name, args, "--time-step");
        if (plan.timeStep < 1) UsageFail(Name, args.show("--time-step"), "a time step is at least 1");
    }
    if (plan.sequence) {
        // Multiplied in 64 bits so that a product beyond 32 bits can be seen. The step is at least
        // 1, so the last frame has the greatest time and stands for the whole range; Run's cast to
        // 32 bits relies on this. With step 1001, frame 2145338 still fits (2147483338) and frame
        // 2145339 does not.
        int64_t lastTime = plan.frames.last * static_cast<int64_t>(plan.timeStep);
        if (lastTime > INT32_MAX)
            UsageFail(Name, args.show("--frames"),
                      "frame " + std::to_string(plan.frames.last) + " x --time-step " + std::to_string(plan.timeStep) +
                          " is beyond the host's 32-bit time");
    }

    if (args.has("--scale")) {
        std::string text = args.value("--scale");
        size_t slash = text.find('/');
        int64_t num = 0, den = 1;
        // Without a slash the denominator stays 1, so "1" means full scale and "2" fails the range
        // check below.
        bool ok = slash == std::string::npos ? ParseInt64Text(text, &num)
                                             : ParseInt64Text(text.substr(0, slash), &num) &&
                                                   ParseInt64Text(text.substr(slash + 1), &den);
        if (!ok) UsageFail(Name, args.show("--scale"), "give the render scale as NUM/DEN, as 1/2");
        // Since num is at most den and den at most INT32_MAX, both casts below keep their values.
        // "1/2" passes and "3/2" does not; the fraction is not reduced, so "2/4" reaches the host
        // as 2 and 4.
        if (num < 1 || den < 1 || num > den || den > INT32_MAX)
            UsageFail(Name, args.show("--scale"),
                      "a host renders at full scale (1/1) or below it: NUM/DEN with 1 <= NUM <= DEN, as 1/2");
        plan.scaleNum = static_cast<int32_t>(num);
        plan.scaleDen = static_cast<uint32_t>(den);
    }
    plan.write = ReadWriteSettings(Name, args);

    // An output name of an unusable format is refused here, before time is spent on rendering. The
    // default name needs no such check, as it ends in .png.
    if (plan.output.given) {
        OutputFormatOrFail(Name, "-o", plan.output.pattern.text());
        if (plan.sequence && !plan.output.pattern.hasFrame())
            UsageFail(Name, "-o " + plan.output.pattern.text(),
                      "every frame of a sequence needs a name of its own: put a frame number in it, as out_%04d.png");
    } else if (plan.sequence) {
        UsageFail(Name, "-o", "a sequence needs an output name with a frame number, as -o out_%04d.png");
    }

    if (args.has("--debug-interrupt-at")) {
        std::string text = args.value("--debug-interrupt-at");
        size_t colon = text.find(':');
        int64_t frame = 0, row = 0;
        if (colon == std::string::npos || !ParseInt64Text(text.substr(0, colon), &frame) ||
            !ParseInt64Text(text.substr(colon + 1), &row) || row < 0)
            UsageFail(Name, args.show("--debug-interrupt-at"), "give FRAME:ROW");
        // The frame is compared with Run's loop variable: a single frame runs as frame 0, so 0:ROW
        // is what matches there, while in a sequence FRAME is the frame's own number.
        plan.interruptFrame = frame;
        plan.interruptRow = row;
    }
    return plan;
}

// Every frame file of every input pattern is there, so that a sequence with
// a frame missing for one eye stops before anything is rendered.
void CheckSequenceFiles(const Plan& plan) {
    // Only inputs are listed; the output files need not exist.
    for (const FileOption* f : {&plan.left, &plan.right, &plan.sbs, &plan.mpo, &plan.input}) {
        if (!f->given) continue;
        for (int64_t frame = plan.frames.first; frame <= plan.frames.last; ++frame) {
            // A name without a frame number is one file, so looking at it with the first frame is
            // enough.
            if (!f->perFrame() && frame != plan.frames.first) break;
            std::string path = f->path(frame);
            if (!IsFile(path)) {
                // A numbered file is reported by its frame, as "frame 7 of --frames 1-120 is
                // missing"; a fixed file has no frame to name, so the text speaks of the file
                // itself.
                std::string why = f->perFrame() ? "frame " + std::to_string(frame) + " of --frames " + plan.framesText +
                                                      (IsFolder(path) ? " is a folder" : " is missing")
                                                : (IsFolder(path) ? "it is a folder" : "no such file");
                Failure failure = MakeFailure(ExitFailed, f->perFrame() ? "missing frame file" : "cannot read image",
                                              f->show(frame), why);
                throw failure;
            }
        }
    }
}

// Images of inputs that are the same in every frame are read once.
class Loader {
public:
    // Keeps a reference, not a copy, so the plan must outlive the loader.
    explicit Loader(const Plan& plan) : plan_(plan) {}

    // Collects the images of one frame. The views come from --sbs, --mpo or the separate files;
    // the input layer is --input if given, otherwise the left view, otherwise the right. ReadPlan
    // insists on at least one of these options.
    Views load(int64_t frame) {
        Views v;
        // The images the frame holds are checked together, those read once included.
        budget_.used = constantBytes_;
        if (plan_.sbs.given) {
            // The function passed here runs only when cached has no kept pair, so a fixed
            // side-by-side file is read and split once.
            auto pair = cached(plan_.sbs, frame, [&](const std::string& which, const std::string& path) {
                std::shared_ptr<const lumivex::Image> both = LoadImageOrFail(which, path, &budget_, CountTwice);
                auto first = std::make_shared<lumivex::Image>(), second = std::make_shared<lumivex::Image>();
                SplitSideBySide(which, *both, first.get(), second.get());
                // A .jps file is a cross-eyed pair: the right eye's view comes first.
                bool cross = plan_.cross || LowerExtension(path) == "jps";
                // The pair is always left eye first. --cross on a .jps file changes nothing more,
                // since either condition alone asks for the one exchange.
                return cross ? Pair{second, first} : Pair{first, second};
            });
            v.left = pair.first;
            v.right = pair.second;
        } else if (plan_.mpo.given) {
            auto pair = cached(plan_.mpo, frame, [&](const std::string& which, const std::string& path) {
                Pair p;
                LoadMpoOrFail(which, path, &p.first, &p.second, &budget_);
                return p;
            });
            v.left = pair.first;
            v.right = pair.second;
        } else {
            // Without --input the first view given is the input layer.
            if (plan_.left.given) v.left = single(plan_.left, frame, plan_.input.given ? CountOnce : CountTwice);
            // The image that becomes the input layer, and so sets the output's size, is counted
            // twice against the budget and the other view once. The right view is therefore
            // counted twice only when neither --input nor --left is given.
            if (plan_.right.given)
                v.right = single(plan_.right, frame, plan_.input.given || plan_.left.given ? CountOnce : CountTwice);
        }
        if (plan_.input.given) {
            v.input = single(plan_.input, frame, CountTwice);
            v.inputWhich = plan_.input.show(frame);
        } else if (v.left) {
            v.input = v.left;
            // Says which view stands in, so that a message about the input layer's size leads back
            // to a file the user named.
            v.inputWhich = "the left view (" + source(frame) + ")";
        } else {
            v.input = v.right;
            v.inputWhich = "the right view (" + source(frame) + ")";
        }
        return v;
    }

private:
    using Pair = std::pair<std::shared_ptr<const lumivex::Image>, std::shared_ptr<const lumivex::Image>>;

    // Names the file behind the views, testing the options in the same order as load. A new kind
    // of input has to be added in both places.
    std::string source(int64_t frame) const {
        if (plan_.sbs.given) return plan_.sbs.show(frame);
        if (plan_.mpo.given) return plan_.mpo.show(frame);
        return plan_.left.given ? plan_.left.show(frame) : plan_.right.show(frame);
    }

    // Returns the kept pair for this option, or calls make to read it. Pairs from numbered names
    // are handed out but not kept, so a long sequence does not pile up images here.
    template <typename Make>
    Pair cached(const FileOption& f, int64_t frame, Make make) {
        std::string path = f.path(frame);
        auto it = pairs_.find(f.option);
        if (it != pairs_.end() && it->second.first == path) return it->second.second;
        // Only what make adds belongs to this file; images read earlier for the same frame are
        // already in the total.
        uint64_t before = budget_.used;
        Pair p = make(f.show(frame), path);
        if (!f.perFrame()) {
            // Kept until the loader goes. If a fixed left view adds 100 bytes and a numbered right
            // view 80, frame one ends at 180, and frame two starts again from 100, because load
            // resets the total to constantBytes_.
            pairs_[f.option] = {path, p};
            constantBytes_ += budget_.used - before;
        }
        return p;
    }

    // Stores one image as a pair with an empty second half, so that single files share the store
    // and the budget arithmetic of the two-view files.
    std::shared_ptr<const lumivex::Image> single(const FileOption& f, int64_t frame, int copies) {
        return cached(f, frame, [&](const std::string& which, const std::string& path) {
                   return Pair{LoadImageOrFail(which, path, &budget_, copies), nullptr};
               })
            .first;
    }

    const Plan& plan_;
    // From option name to the path read and its images; only inputs whose name is the same in
    // every frame are entered.
    std::map<std::string, std::pair<std::string, Pair>> pairs_;
    FrameBudget budget_;
    uint64_t constantBytes_ = 0;  // of the images read once
};

// Sets the controls the command line names, as a user would in the host.
void SetControls(Session& session, const ParsedArgs& args) {
    // The mode goes first, because the check at the end asks which controls are enabled in it.
    if (args.has("--mode")) {
        session.chooseMode(Name, args.show("--mode"), args.value("--mode"));
        // A menu separator is recognised by its text, which begins with "(-". It is still accepted
        // as a mode, with a warning.
        if (session.modeText().compare(0, 2, "(-") == 0)
            fprintf(stderr,
                    "vergiscope: warning: --mode %d is a separator of the \"3D View\" menu; the module writes nothing "
                    "in it, so the output stays transparent black\n",
                    static_cast<int>(session.param(session.mode()).value));
    }
    if (args.has("--offset")) {
        const lumivex::ParamInfo& p = session.param(session.offset());
        int64_t v = 0;
        if (!ParseInt64Text(args.value("--offset"), &v)) UsageFail(Name, args.show("--offset"), "not a whole number");
        // Refused before the cast to 32 bits, which would turn the number into another one. The
        // message quotes the control's own range, which tells the user more than the limits of the
        // integer type.
        if (v < INT32_MIN || v > INT32_MAX)
            UsageFail(Name, args.show("--offset"),
                      "\"" + p.name + "\": outside the valid range " + std::to_string(p.validMin) + " to " +
                          std::to_string(p.validMax));
        session.setControl(Name, args.show("--offset"), session.offset(), static_cast<int32_t>(v));
    }
    // There is no option to turn the swap off; without --swap the control keeps the value it has.
    if (args.has("--swap")) session.setControl(Name, "--swap", session.swap(), 1);
    if (args.has("--balance")) {
        const lumivex::ParamInfo& p = session.param(session.balance());
        double v = 0;
        if (!ParseDecimalText(args.value("--balance"), &v))
            UsageFail(Name, args.show("--balance"), "not a decimal number (as 8.5)");
        // The control holds 16.16 fixed point, so 8.5 becomes 8.5 x 65536 = 557056. Adding a half
        // before floor rounds to the nearest step. The result stays a double until its range is
        // checked, as the cast is only defined for values that fit.
        double stored = std::floor(v * 65536.0 + 0.5);
        if (stored < INT32_MIN || stored > INT32_MAX)
            UsageFail(Name, args.show("--balance"),
                      "\"" + p.name + "\": outside the valid range " + lumivex::FixedText(p.validMin, p.precision) +
                          " to " + lumivex::FixedText(p.validMax, p.precision));
        session.setControl(Name, args.show("--balance"), session.balance(), static_cast<int32_t>(stored));
    }
    // A control the mode leaves disabled still takes its value, but the user
    // should know that it changes nothing.
    struct {
        const char* option;
        int32_t index;
    } const controls[] = {{"--offset", session.offset()}, {"--balance", session.balance()}};
    // Comes after all the controls are set, and speaks only of options the user gave.
    for (const auto& c : controls)
        if (args.has(c.option) && !session.param(c.index).enabled())
            fprintf(stderr, "vergiscope: warning: %s: \"%s\" is disabled in \"%s\", so it changes nothing\n", c.option,
                    session.param(c.index).name.c_str(), session.modeText().c_str());
}

// Takes the first input given, with --input last, and adds the mode: L.png in "Stereo Pair" gives
// L-stereo-pair.png. The mode must be set before the call. It serves single frames only, as
// ReadPlan demands -o for a sequence.
std::string DefaultOutputName(const Plan& plan, const Session& session) {
    const FileOption* first = plan.sbs.given   ? &plan.sbs
                              : plan.mpo.given ? &plan.mpo
                              : plan.left.given ? &plan.left
                              : plan.right.given ? &plan.right
                                                 : &plan.input;
    return Stem(first->pattern.text()) + "-" + Slug(session.modeText()) + ".png";
}

// The noun follows the total, not the rows done: "1 of 480 rows", but "0 of 1 row".
std::string RowsText(int32_t done, int32_t rows) {
    return std::to_string(done) + " of " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// Carries out the command. It returns only when all frames are written; any failure or stop leaves
// as an exception, for the caller to report.
int Run(const ParsedArgs& args, const CommonOptions& common) {
    Plan plan = ReadPlan(args);
    Session session(common);
    SetControls(session, args);
    if (!plan.output.given) {
        plan.output.pattern = FramePattern::Literal(DefaultOutputName(plan, session));
        plan.output.given = true;
    }
    // Done before the first frame is loaded, so a gap late in the range does not surface halfway
    // through the work.
    if (plan.sequence) CheckSequenceFiles(plan);

    lumivex::Host& host = session.host();
    const bool stereoPair = session.modeText() == StereoPairItem;
    InstallInterruptHandler();
    // Silent with --trace as well as --quiet, so that the bar does not break into the trace lines.
    ProgressBar bar(!plan.quiet && !common.trace);
    SetReadProgress(!plan.quiet && !common.trace);
    int32_t rowsDone = 0, rowsTotal = 0;
    // Declared outside the loop because the callback below captures it by reference; the loop must
    // advance this very variable, or --debug-interrupt-at would compare with a stale frame.
    int64_t frame = plan.sequence ? plan.frames.first : 0;
    // Called by the host as rows finish. Rows count from 0, so row 11 means 12 are done. The test
    // option raises the same request as Ctrl-C, and the cancel code returned here is what ends the
    // render.
    host.setProgress([&](int32_t row, int32_t rows) -> int32_t {
        rowsDone = row + 1;
        rowsTotal = rows;
        bar.row(row, rows);
        if (frame == plan.interruptFrame && row == plan.interruptRow) RequestInterrupt();
        return InterruptRequested() ? lumivex::HostErrCancelled : ErrNone;
    });

    Loader loader(plan);
    // A single frame is a range of one, frame 0; that number is not its host time, which comes
    // from --time.
    int64_t first = plan.sequence ? plan.frames.first : 0, last = plan.sequence ? plan.frames.last : 0;
    int64_t written = 0;
    // The count alone tells which frames exist, because they are written in order and the first
    // failure ends the loop: starting at 5 with 3 written gives "frames 5 to 7 are written".
    auto finishedText = [&]() -> std::string {
        if (!plan.sequence) return "nothing was written";
        if (written == 0) return "no frame was written";
        return written == 1 ? "frame " + std::to_string(first) + " is written"
                            : "frames " + std::to_string(first) + " to " + std::to_string(first + written - 1) +
                                  " are written";
    };
    for (frame = first; frame <= last; ++frame) {
        std::string outPath = plan.output.path(frame);
        std::string label = plan.sequence ? "frame " + std::to_string(frame) + " (" + outPath + ")" : outPath;
        // The callback notices Ctrl-C only during a render, so this is called before and after
        // loading to catch one that comes in between.
        auto stopIfInterrupted = [&]() {
            if (!InterruptRequested()) return;
            bar.clear();
            throw MakeFailure(ExitInterrupted, "stopped by Ctrl-C",
                              plan.sequence ? "before frame " + std::to_string(frame) : outPath, finishedText());
        };
        stopIfInterrupted();
        Views views;
        try {
            views = loader.load(frame);
        } catch (Failure& f) {
            // The loader cannot know which frames are finished, so the note is added here. The
            // failure is caught by reference, so the bare throw passes on the same object with its
            // new note.
            if (f.exitCode == ExitInterrupted) f.notes.push_back(finishedText());
            throw;
        }
        stopIfInterrupted();
        const lumivex::Image& input = *views.input;
        // With neither view chosen the module draws its preview, which places no rectangles.
        bool viewChosen = (!plan.noLeft && views.left) || (!plan.noRight && views.right);
        if (stereoPair && viewChosen && (input.width() > MaxStereoPairSide || input.height() > MaxStereoPairSide))
            Fail("image too large for \"Stereo Pair\"", views.inputWhich,
                 std::to_string(input.width()) + "x" + std::to_string(input.height()) +
                     " pixels; its halves are placed with 16-bit rectangles, at most " +
                     std::to_string(MaxStereoPairSide) + " pixels across and down");
        // The input layer is set even with --no-left: the left picture can then still serve as
        // input while its own layer stays unchosen. Layers are set anew for each frame, null ones
        // included, so none remains from the frame before.
        host.setLayer(ParamIndexInput, views.input);
        host.setLayer(session.leftView(), plan.noLeft ? nullptr : views.left);
        host.setLayer(session.rightView(), plan.noRight ? nullptr : views.right);

        lumivex::RenderRequest request;
        // ReadPlan has checked that this product fits into 32 bits for the last frame.
        request.time = plan.sequence ? static_cast<int32_t>(frame * plan.timeStep) : plan.time;
        request.timeStep = plan.timeStep;
        request.timeScale = plan.timeScale;
        request.scaleXNum = plan.scaleNum;
        request.scaleXDen = plan.scaleDen;
        // The output keeps the input layer's full size whatever --scale says.
        lumivex::Image output(input.width(), input.height());
        // Cleared for each frame; otherwise a stop before the first row would report the rows of
        // the previous frame.
        rowsDone = 0;
        rowsTotal = 0;
        // The bar shows the frame's number and its place in the range: for --frames 10-19, frame
        // 12 appears as "frame 12 (3/10)".
        bar.start(plan.sequence ? "frame " + std::to_string(frame) + " (" + std::to_string(frame - first + 1) + "/" +
                                      std::to_string(last - first + 1) + ")"
                                : "rendering");
        int32_t result = host.Render(request, &output);
        if (result == ErrNone) bar.status("writing " + outPath);
        session.checkHostErrors("render of " + label);
        // Both conditions are needed: a cancel code without a request from the user is not a
        // Ctrl-C and falls through to the general render failure below.
        if (result == lumivex::HostErrCancelled && InterruptRequested()) {
            std::string where = rowsTotal > 0 ? "after " + RowsText(rowsDone, rowsTotal) : "before its first row";
            // Reads, for example, "after 12 of 480 rows; the frame was not written; frames 1 to 6
            // are written". A single frame gets the shorter text below, as there are no other
            // frames to speak of.
            Failure f = MakeFailure(ExitInterrupted, "stopped by Ctrl-C", label,
                                    where + "; the frame was not written; " + finishedText());
            if (!plan.sequence)
                f = MakeFailure(ExitInterrupted, "stopped by Ctrl-C", label, where + "; nothing was written");
            throw f;
        }
        if (result != ErrNone) {
            Failure f = MakeFailure(ExitFailed, "render failed", label, "the module answered " + ResultText(result));
            if (plan.sequence) f.notes.push_back(finishedText());
            throw f;
        }
        SaveImageOrFail(plan.output.show(frame), outPath, output, plan.write);
        bar.clear();
        // Counted only after the save has succeeded, so finishedText does not claim a frame whose
        // file could not be written.
        ++written;
        if (!plan.quiet) {
            // The bar has been cleared by now, so the line starts clean. The text with the time is
            // a temporary, but it lives until the whole printf call is over, so its c_str() stays
            // valid.
            printf("wrote %s  (%s, %dx%d%s)\n", outPath.c_str(), session.modeText().c_str(), output.width(),
                   output.height(), plan.sequence ? (", time " + std::to_string(request.time)).c_str() : "");
            // Without the flush, output sent to a pipe or file would wait in the buffer, and a
            // reader would not see frames as they finish.
            fflush(stdout);
        }
    }
    session.finish();
    return ExitOk;
}

}  // namespace

// Describes the command for the command-line code: its texts, its options and Run as the function
// to call. The option names must match those that ReadPlan and SetControls ask for, since they
// look values up by these strings.
Command RenderCommand() {
    Command c;
    c.name = Name;
    c.usage = "(--left FILE --right FILE | --sbs FILE | --mpo FILE) [--mode MODE] [controls] [-o OUT]";
    c.summary = "render a stereo pair, or a sequence of them, through the effect";
    c.help =
        "Gives the module the two views as its \"Left View\" and \"Right View\" layers and the\n"
        "effect's own input layer (the left view unless --input says otherwise), sets the\n"
        "controls as a user would in the host, renders and writes the output, which has the\n"
        "input layer's size. Views of different sizes are fine: the module fits them.\n"
        "\n"
        "Sequences: with --frames A-B every file name may hold one frame number, %d or %0Nd\n"
        "(%% for a per-cent sign); frame F is rendered at host time F x --time-step, in units\n"
        "of 1/--time-scale second (by default 30 units a second and 1 unit a frame, so time =\n"
        "frame). Names without a frame number are the same file in every frame. Every frame file\n"
        "must be there before anything is rendered. Ctrl-C stops the frame in progress: frames\n"
        "already written stay, the one in progress is not written, and the exit code is 130.\n"
        "\n"
        "A file is written through a temporary file in the same folder and renamed, so a\n"
        "failure never leaves a partial file under the output name.\n"
        "\n"
        "Exit codes: 0 done, 1 a file, the module or the host failed, 2 a usage error,\n"
        "130 stopped by Ctrl-C.";
    // An entry holds the name, another spelling, the name of its value and its help text. A null
    // value name marks a plain switch. Values are looked up under the first name, so --output is
    // read as "-o".
    c.options = {
        {"--left", nullptr, "FILE", "the left eye's view (\"Left View\")"},
        {"--right", nullptr, "FILE", "the right eye's view (\"Right View\")"},
        {"--sbs", nullptr, "FILE", "one side-by-side image: left half the left eye (a .jps file is read\nas cross-eyed)"},
        {"--cross", nullptr, nullptr, "the --sbs image is cross-eyed: its left half is the right eye"},
        {"--mpo", nullptr, "FILE", "a stereo camera's multi-picture file (its first two views)"},
        {"--input", nullptr, "FILE", "the effect's own input layer; it sets the output size and stands in\n"
                                     "for an unchosen view (default: the left view)"},
        {"--no-left", nullptr, nullptr, "leave \"Left View\" unchosen (the input layer stands in)"},
        {"--no-right", nullptr, nullptr, "leave \"Right View\" unchosen; with --no-left too, the module draws\n"
                                         "its wireframe preview"},
        {"--mode", nullptr, "MODE", "\"3D View\": the item's text, a short name (interlace, red-green,\n"
                                    "balanced-red-blue, ...) or its number 1 to 10; default \"Stereo Pair\"\n"
                                    "(vergiscope params lists them)"},
        {"--offset", nullptr, "N", "\"Convergence Offset\" in pixels (positive moves the left view right)"},
        {"--swap", nullptr, nullptr, "\"Swap Left-Right\": exchange the eyes"},
        {"--balance", nullptr, "X", "\"Balance\", a decimal such as 8.0, for the balanced modes"},
        {"--scale", nullptr, "NUM/DEN", "the host's horizontal render scale (default 1/1); the offset is\n"
                                        "scaled by it"},
        {"--time", nullptr, "T", "the host time of a single frame (default 0)"},
        {"--frames", nullptr, "A-B", "render frames A to B; file names hold the frame number"},
        {"--time-step", nullptr, "N", "host time units per frame (default 1)"},
        {"--time-scale", nullptr, "N", "host time units per second (default 30)"},
        {"--fps", nullptr, "F", "the same as --time-scale F --time-step 1"},
        {"-o", "--output", "OUT", "the output file, .png or .jpg (default for one frame: the first\n"
                                  "input's name and the mode, as L-stereo-pair.png)"},
        {"--quiet", "-q", nullptr, "print no progress and no \"wrote\" lines"},
        // For tests: behaves as if Ctrl-C were pressed as row ROW of frame FRAME finished.
        {"--debug-interrupt-at", nullptr, "FRAME:ROW", nullptr},
    };
    // The options that ReadWriteSettings reads are defined elsewhere and appended here, after the
    // command's own.
    for (const OptionDef& o : WriteOptions()) c.options.push_back(o);
    c.examples =
        "  vergiscope render --left L.jpg --right R.jpg --mode balanced-red-blue -o anaglyph.png\n"
        "  vergiscope render --mpo DSCF0001.MPO --mode interlace --offset -6 -o lines.jpg\n"
        "  vergiscope render --sbs pair.jps --mode \"Red Green LR\" -o rg.png\n"
        "  vergiscope render --left 'L_%04d.png' --right 'R_%04d.png' --frames 1-120 \\\n"
        "      --mode red-blue -o 'out_%04d.png'";
    c.run = Run;
    return c;
}

}  // namespace tool
