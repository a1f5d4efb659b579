/*
 * Turns the parsed command line into a RenderPlan and refuses options that do not fit together,
 * before a module is loaded or an image read. ReadRenderPlan calls the readers in an order they
 * depend on: whether there is a sequence decides how file names are read, and the views given
 * decide which alignment options make sense. A reader stops at its first bad option through
 * UsageFail, which does not return, so the lines after such a call can rely on the value. Whether
 * the files exist is left to later steps.
 */
#include "tool/render/render_plan.h"

#include <cmath>

#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/images/quality.h"
#include "tool/render/alignment.h"
#include "tool/render/workers.h"

namespace tool {

namespace {

// The option's name is already in `f`. When it was not given, `f` keeps its defaults, and `given`
// is what the rest of the code goes by.
void ReadFileOption(const std::string& command, const ParsedArgs& args, bool sequence, FileOption* f) {
    if (!args.has(f->option)) return;
    f->given = true;
    f->sequence = sequence;
    std::string text = args.value(f->option), why;
    if (!sequence) {
        // A single frame takes names as they are, but a name with a frame
        // number most likely wanted --frames.
        FramePattern p;
        if (FramePattern::Parse(text, &p, &why) && p.hasFrame())
            UsageFail(command, f->option + " " + text, "has a frame number, but no --frames A-B says which frames");
        // A name that does not parse as a pattern is accepted too: the reason from Parse is
        // dropped and the % signs stand for themselves.
        f->pattern = FramePattern::Literal(text);
        return;
    }
    if (!FramePattern::Parse(text, &f->pattern, &why)) UsageFail(command, f->option + " " + text, why);
}

// Without --frames the range and its text keep their defaults, and --time is allowed. ReadTimes
// and the job count use the range only when `sequence` is set.
void ReadFrames(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    plan.sequence = args.has("--frames");
    if (!plan.sequence) return;
    std::string why;
    plan.framesText = args.value("--frames");
    if (!ParseRangeText(plan.framesText, false, false, &plan.frames, &why)) UsageFail(command, args.show("--frames"), why);
    if (args.has("--time"))
        UsageFail(command, "--time", "a sequence takes each frame's time from its number; leave --time out",
                  {"frame F is rendered at time F x --time-step (see --help)"});
}

}  // namespace

// The views come as two files, one side-by-side file or one MPO file.
void ReadInputFiles(const std::string& command, const ParsedArgs& args, bool sequence, InputFiles& plan) {
    // The order of this list also decides which option is reported when several have a bad name.
    for (FileOption* f : {&plan.left, &plan.right, &plan.sbs, &plan.mpo, &plan.input})
        ReadFileOption(command, args, sequence, f);
    plan.cross = args.has("--cross");
    plan.keepOrientation = args.has("--keep-orientation");
    plan.noLeft = args.has("--no-left");
    plan.noRight = args.has("--no-right");

    bool files = plan.left.given || plan.right.given;
    if (plan.sbs.given && (files || plan.mpo.given))
        UsageFail(command, "--sbs", "give the views either as one side-by-side file or as --left and --right, not both");
    // --sbs together with --mpo was refused just above, so only the separate files are left to
    // test against.
    if (plan.mpo.given && files)
        UsageFail(command, "--mpo", "give the views either as one MPO file or as --left and --right, not both");
    // --input alone is enough. Neither view is given then, so the test for a forgotten view below
    // does not apply either.
    if (!files && !plan.sbs.given && !plan.mpo.given && !plan.input.given)
        UsageFail(command, "", "nothing to render: give --left and --right, --sbs, --mpo or --input");
    if (plan.cross && !plan.sbs.given)
        UsageFail(command, "--cross", "only a side-by-side file (--sbs) has its eyes in an order to choose");
    for (FileOption* f : {&plan.left, &plan.right})
        if (f->given && HoldsCrossedPair(f->pattern.text()))
            UsageFail(command, f->option + " " + f->pattern.text(), "a .jps file holds both views; give it with --sbs");
    // One view alone is most often the other one forgotten: the input layer
    // would stand in for it and the picture come out flat. Leaving it
    // unchosen is then said in so many words.
    if (plan.left.given != plan.right.given) {
        // For --left alone the option that settles it is --no-right; --no-left would not do, since
        // it speaks of the view that was given.
        const bool leftAlone = plan.left.given;
        const FileOption& alone = leftAlone ? plan.left : plan.right;
        if (!(leftAlone ? plan.noRight : plan.noLeft))
            UsageFail(command, alone.option + " " + alone.pattern.text(),
                      std::string("only one view is given; give the other with ") +
                          (leftAlone ? "--right FILE, or --no-right" : "--left FILE, or --no-left") +
                          " to let the input layer stand in for it");
    }
}

namespace {

// A frame rate as a fraction to suggest for a decimal one: the NTSC rates
// (23.976 as 24000/1001), else the decimal's own digits, reduced (12.5 as 25/2).
std::string FractionFor(const std::string& decimal) {
    double value = 0;
    if (ParseDecimalText(decimal, &value) && value > 0) {
        // An NTSC rate is a whole rate times 1000/1001, so multiplying by 1.001 brings it back
        // close to a whole number. 23.976 gives 23.999976, which is within 0.002 of 24, hence
        // 24000/1001. 12.5 gives 12.5125, too far from 13, and goes on to the digits below.
        const double ntsc = value * 1.001;
        const double whole = std::floor(ntsc + 0.5);
        if (whole >= 1 && whole < 1e6 && std::fabs(ntsc - whole) < 0.002)
            return std::to_string(static_cast<int64_t>(whole) * 1000) + "/1001";
    }
    // The digits are gathered without the point, and each one after the point multiplies the
    // denominator by 10: 12.5 becomes 125 over 10.
    std::string digits;
    int64_t den = 1;
    bool point = false;
    for (char c : decimal) {
        if (c == '.') point = true;
        else if (c >= '0' && c <= '9') {
            digits += c;
            if (point) den *= 10;
        }
        // Ends the loop after the seventh decimal, when the denominator reaches 10000000. Later
        // digits are dropped, which keeps the denominator within 32 bits.
        if (den > 1000000) break;
    }
    int64_t num = 0;
    // No digits, zero or a number beyond 32 bits cannot make a useful suggestion, so a common rate
    // stands in as the example.
    if (!ParseInt64Text(digits, &num) || num < 1 || num > INT32_MAX) return "24000/1001";
    // Euclid's algorithm: `a` ends as the greatest common divisor. For 125 and 10 it is 5, so the
    // result is 25/2.
    int64_t a = num, b = den;
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return std::to_string(num / a) + "/" + std::to_string(den / a);
}

// --fps F or --fps NUM/DEN: NUM frames every DEN seconds, that is a time
// scale of NUM units a second and a time step of DEN units a frame.
void ReadFps(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    const std::string text = args.value("--fps");
    const size_t slash = text.find('/');
    int64_t num = 0, den = 1;
    // Without a slash `den` stays 1, so --fps 25 means 25 units a second and 1 unit a frame. A
    // slash needs a whole number on both sides.
    const bool ok = slash == std::string::npos ? ParseInt64Text(text, &num)
                                               : ParseInt64Text(text.substr(0, slash), &num) &&
                                                     ParseInt64Text(text.substr(slash + 1), &den);
    double decimal = 0;
    // A decimal gets a message of its own, with a fraction to type instead. It is not converted
    // silently, because 23.976 is only a rounding of 24000/1001.
    if (!ok && slash == std::string::npos && ParseDecimalText(text, &decimal))
        UsageFail(command, args.show("--fps"),
                  text + " is not a whole number; give it as a fraction such as " + FractionFor(text));
    if (!ok) UsageFail(command, args.show("--fps"), "give frames per second as a whole number or a fraction, as 24000/1001");
    if (num < 1 || den < 1) UsageFail(command, args.show("--fps"), slash == std::string::npos ? "frames per second are at least 1" : "NUM and DEN are each at least 1");
    // The numbers are read as 64-bit values and compared here, so the casts below cannot cut them
    // short.
    if (num > INT32_MAX || den > INT32_MAX) UsageFail(command, args.show("--fps"), "outside the 32-bit range of the host");
    plan.timeScale = static_cast<int32_t>(num);
    plan.timeStep = static_cast<int32_t>(den);
}

// A count of host time units that is at least 1.
int32_t ReadAtLeastOne(const std::string& command, const ParsedArgs& args, const char* option, const char* why) {
    const int32_t value = ParseInt32(command, args, option);
    if (value < 1) UsageFail(command, args.show(option), why);
    return value;
}

void ReadTimes(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    if (args.has("--time")) plan.time = ParseInt32(command, args, "--time");
    bool fps = args.has("--fps");
    // --fps sets the same two fields as these options. Refusing the mix means that no value is
    // quietly replaced by the reads further down.
    if (fps && (args.has("--time-step") || args.has("--time-scale")))
        UsageFail(command, "--fps",
                  "--fps NUM/DEN stands for --time-scale NUM --time-step DEN; give one or the other");
    if (fps) ReadFps(command, args, plan);
    if (args.has("--time-scale"))
        plan.timeScale = ReadAtLeastOne(command, args, "--time-scale", "a time scale is at least 1 unit per second");
    if (args.has("--time-step"))
        plan.timeStep = ReadAtLeastOne(command, args, "--time-step", "a time step is at least 1");
    if (plan.sequence) {
        // The product is formed in 64 bits to be compared with the 32-bit limit. Times grow with
        // the frame number, so testing the last frame covers the others. With a step of 1001,
        // frame 3000000 would be at 3003000000, above 2147483647, and is refused.
        int64_t lastTime = plan.frames.last * static_cast<int64_t>(plan.timeStep);
        if (lastTime > INT32_MAX)
            UsageFail(command, args.show("--frames"),
                      "frame " + std::to_string(plan.frames.last) + " x --time-step " + std::to_string(plan.timeStep) +
                          " is beyond the host's 32-bit time");
    }
}

void ReadScale(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    if (!args.has("--scale")) return;
    std::string text = args.value("--scale");
    size_t slash = text.find('/');
    int64_t num = 0, den = 1;
    // A number without a slash has the denominator 1, so 1 is accepted as full scale and 2 is
    // refused below as larger than 1/1.
    bool ok = slash == std::string::npos ? ParseInt64Text(text, &num)
                                         : ParseInt64Text(text.substr(0, slash), &num) &&
                                               ParseInt64Text(text.substr(slash + 1), &den);
    if (!ok) UsageFail(command, args.show("--scale"), "give the render scale as NUM/DEN, as 1/2");
    // Since NUM is at most DEN and DEN fits in 32 signed bits, both casts below keep their values.
    // The fraction is stored as given: 2/4 is not reduced.
    if (num < 1 || den < 1 || num > den || den > INT32_MAX)
        UsageFail(command, args.show("--scale"),
                  "a host renders at full scale (1/1) or below it: NUM/DEN with 1 <= NUM <= DEN, as 1/2");
    plan.scaleNum = static_cast<int32_t>(num);
    plan.scaleDen = static_cast<uint32_t>(den);
}

// A single picture may come without -o, as Run names it once the mode is known. A sequence may
// not, and its name must hold a frame number, or each frame would replace the one before.
void CheckOutput(const std::string& command, const RenderPlan& plan) {
    if (plan.output.given) {
        OutputFormatOrFail(command, "-o", plan.output.pattern.text());
        if (plan.sequence && !plan.output.pattern.hasFrame())
            UsageFail(command, "-o " + plan.output.pattern.text(),
                      "every frame of a sequence needs a name of its own: put a frame number in it, as out_%04d.png");
    } else if (plan.sequence) {
        UsageFail(command, "-o", "a sequence needs an output name with a frame number, as -o out_%04d.png");
    }
}

// --align, --align-each, --offset auto, --converge and --crop, and the figures
// a --jobs parent measured for its workers.
void ReadAlignment(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    AlignPlan& a = plan.alignment;
    a.align = args.has("--align");
    a.each = args.has("--align-each");
    // Only the word auto is recognised here. Any other value of --offset leaves this false and is
    // not judged by this function.
    a.offsetAuto = args.has("--offset") && args.value("--offset") == "auto";
    a.crop = args.has("--crop");
    a.figures = args.value("--align-figures");
    if (args.has("--converge")) {
        if (!a.offsetAuto)
            UsageFail(command, args.show("--converge"),
                      "chooses the depth that --offset auto puts at the screen plane; give --offset auto too");
        a.converge = args.value("--converge");
    }
    // Called for its errors alone: the result is dropped and the text is read again when a pair is
    // measured. It runs without --converge too, on the plan's default.
    ReadConvergePoint(command, a.converge);
    if (a.each && !a.align && !a.offsetAuto)
        UsageFail(command, "--align-each", "measures every frame for --align or --offset auto; give one of them");
    if (a.each && !plan.sequence)
        UsageFail(command, "--align-each", "measures every frame of a sequence; a single frame is measured anyway");
    const bool bothViews = (plan.left.given && plan.right.given) || plan.pair();
    // Picks the one option the message names, in this order, when several were given. All three
    // need both views, so --crop with nothing but --input is refused as well.
    const char* const asked = a.align ? "--align" : a.offsetAuto ? "--offset auto" : a.crop ? "--crop" : nullptr;
    if (asked != nullptr && (!bothViews || plan.noLeft || plan.noRight))
        UsageFail(command, asked, "works on a pair of views: give --left and --right, --sbs or --mpo, and choose both");
}

// 12:40 stands for row 40 of frame 12. A negative row is refused, while the frame is not compared
// with the plan's range.
void ReadDebugInterrupt(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    if (!args.has("--debug-interrupt-at")) return;
    std::string text = args.value("--debug-interrupt-at");
    size_t colon = text.find(':');
    int64_t frame = 0, row = 0;
    if (colon == std::string::npos || !ParseInt64Text(text.substr(0, colon), &frame) ||
        !ParseInt64Text(text.substr(colon + 1), &row) || row < 0)
        UsageFail(command, args.show("--debug-interrupt-at"), "give FRAME:ROW");
    plan.interruptFrame = frame;
    plan.interruptRow = row;
}

void ReadDebugKill(const std::string& command, const ParsedArgs& args, RenderPlan& plan) {
    if (!args.has("--debug-kill-at")) return;
    // The frame is parsed straight into the plan. Run takes a negative killFrame as not asked for,
    // so a negative number has to be refused here instead of being ignored there.
    if (!ParseInt64Text(args.value("--debug-kill-at"), &plan.killFrame) || plan.killFrame < 0)
        UsageFail(command, args.show("--debug-kill-at"), "give FRAME");
}

}  // namespace

RenderPlan ReadRenderPlan(const std::string& command, const ParsedArgs& args, bool trace) {
    RenderPlan plan;
    if (!args.positional().empty())
        UsageFail(command, args.positional()[0],
                  "unexpected word; the inputs are given with --left, --right, --sbs or --mpo");
    ReadFrames(command, args, plan);
    ReadInputFiles(command, args, plan.sequence, plan);
    ReadFileOption(command, args, plan.sequence, &plan.output);
    // Has to follow the input files, because it looks at which views were given and which were
    // left unchosen.
    ReadAlignment(command, args, plan);
    plan.quiet = args.has("--quiet");
    plan.skipExisting = args.has("--skip-existing");
    plan.worker = args.has("--worker");
    ReadTimes(command, args, plan);
    ReadScale(command, args, plan);
    plan.write = ReadWriteSettings(command, args);
    plan.strip = args.has("--strip");
    CheckOutput(command, plan);
    ReadDebugInterrupt(command, args, plan);
    ReadDebugKill(command, args, plan);
    // Reads the controls from the command line only; Run sets them on the module later, through
    // SetControls.
    plan.controls = ReadControls(command, args);
    // Kept as the user wrote it, for the warning Run gives once the output's name is settled.
    // Empty when --quality was not given.
    plan.qualityShown = args.has("--quality") ? args.show("--quality") : "";
    plan.timings = args.has("--timings");
    plan.dryRun = args.has("--dry-run");
    // The range includes both ends, so 1-120 counts as 120 frames; a single picture counts as one.
    // ReadJobs is also told of the trace, as the default is then one process.
    plan.jobs = ReadJobs(command, args, trace, plan.sequence ? plan.frames.last - plan.frames.first + 1 : 1);
    return plan;
}

}  // namespace tool
