/*
 * Checks the files around a render: the input frames before it starts, and the outputs against the
 * inputs as it goes. CheckSequenceFiles walks the input patterns over the frame range and stops at
 * the first file it cannot find. OutputGuard compares file identities instead of names, so a link
 * or another spelling of a path still counts as the same file. Its constructor sorts the inputs
 * into those read once, which are looked up by identity, and those with a frame number, which
 * check compares for the frames in question.
 */
#include "tool/render/render_files.h"

#include <algorithm>

#include "tool/cli/failure.h"
#include "tool/images/files.h"

namespace tool {

namespace {

// The pattern of a pattern's base name ("out/f_%04d.png" -> "f_%04d.png").
FramePattern BasePattern(const FileOption& f) {
    const std::string base = BaseName(f.pattern.text());
    // Outside a sequence a name is taken as it stands, so a % in it is an ordinary character and
    // must not be parsed.
    if (!f.sequence) return FramePattern::Literal(base);
    FramePattern p;
    std::string why;
    return FramePattern::Parse(base, &p, &why) ? p : FramePattern::Literal(base);
}

}  // namespace

void CheckSequenceFiles(const RenderPlan& plan) {
    for (const FileOption* f : {&plan.left, &plan.right, &plan.sbs, &plan.mpo, &plan.input}) {
        if (!f->given) continue;
        for (int64_t frame = plan.frames.first; frame <= plan.frames.last; ++frame) {
            // A name without a frame number is the same file in every frame, so it is looked at
            // once, on the first.
            if (!f->perFrame() && frame != plan.frames.first) break;
            std::string path = f->path(frame);
            if (!IsFile(path)) {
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

OutputGuard::OutputGuard(const std::string& command, const RenderPlan& plan)
    : command_(command), plan_(plan), outputBase_(BasePattern(plan.output)) {
    const int64_t first = plan.sequence ? plan.frames.first : 0;
    for (const FileOption* f : {&plan.left, &plan.right, &plan.sbs, &plan.mpo, &plan.input}) {
        if (!f->given) continue;
        if (f->perFrame()) {
            FramePattern base = BasePattern(*f);
            perFrame_.push_back({f, base});
            continue;
        }
        const std::string id = FileIdentity(f->path(first));
        // An input with an empty identity is left out. emplace keeps the entry already there, so
        // when one file is given twice, as --left and --input, messages name it as --left.
        if (!id.empty()) constant_.emplace(id, f->show(first));
    }
    // True for a pattern such as f_%04d/out.png, whose base name out.png is the same in every
    // frame.
    folderPerFrame_ = plan.output.perFrame() && !outputBase_.hasFrame();
}

void OutputGuard::check(int64_t frame) const {
    const std::string path = plan_.output.path(frame);
    const std::string kind = NotRegularText(path);
    if (!kind.empty() && kind != "a folder")
        Fail("cannot write image", plan_.output.show(frame), "it is " + kind + ", not a regular file");
    const std::string id = FileIdentity(path);
    // Without this return an output that is not there could match an input frame that is not
    // there, as both identities would be empty.
    if (id.empty()) return;
    auto refuse = [&](const std::string& input) {
        UsageFail(command_, "-o " + path, "it is the input " + input + "; writing it would replace that input");
    };
    auto constant = constant_.find(id);
    if (constant != constant_.end()) refuse(constant->second);
    // An input frame that is the output: the same frame's (a link), or the
    // frame whose name the output's name spells, whole or as its base name.
    for (const PerFrame& f : perFrame_) {
        // Each slot starts as the frame itself. With the input L_%04d.png and the output
        // L_1%03d.png, frame 7 writes L_1007.png, which spells input frame 1007, so that frame is
        // compared as well. A frame outside the range is passed over, since this render does not
        // read it.
        int64_t frames[3] = {frame, frame, frame};
        f.option->pattern.frameOf(path, &frames[1]);
        if (f.base.hasFrame()) f.base.frameOf(BaseName(path), &frames[2]);
        for (int64_t g : frames)
            if (g >= plan_.frames.first && g <= plan_.frames.last && FileIdentity(f.option->path(g)) == id)
                refuse(f.option->show(g));
    }
}

void OutputGuard::checkAhead() const {
    if (!plan_.sequence) return check(0);
    // Frames 1 to 5000 are checked from 1 to 1000; frames 1 to 120 are all checked, as 119 is
    // below the limit.
    const int64_t last = plan_.frames.last - plan_.frames.first < AheadFrames
                             ? plan_.frames.last
                             : plan_.frames.first + AheadFrames - 1;
    for (int64_t frame = plan_.frames.first; frame <= last; ++frame) check(frame);
}

void OutputGuard::removeDeadTemporaries(int64_t frame) {
    if (plan_.worker && !folderPerFrame_) return;
    const std::string folder = FolderOf(plan_.output.path(frame));
    // The insertion fails for a folder that was cleaned before, so calling this for every frame
    // scans each folder once.
    if (!cleaned_.insert(folder).second) return;
    RemoveDeadTemporaries(folder, [&](const std::string& name) {
        int64_t f = 0;
        // The number read is not used: a temporary left for any frame of this output counts, not
        // just one for the frame at hand.
        return outputBase_.frameOf(name, &f);
    });
}

}  // namespace tool
