// The files of a render, before and while it runs: every frame's inputs are
// there, an output never replaces an input or a device, and the temporary
// files that killed writers left beside the outputs are removed.
//
// A sequence may be millions of frames long, so nothing here goes over every
// output name before the first frame: the outputs are checked a frame at a
// time as they come, the first ones also ahead.
#ifndef VERGISCOPE_TOOL_RENDER_FILES_H
#define VERGISCOPE_TOOL_RENDER_FILES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool/cli/pattern.h"
#include "tool/render/render_plan.h"

namespace tool {

// Every frame file of every input pattern is there, so that a sequence with
// a frame missing for one eye stops before anything is rendered.
void CheckSequenceFiles(const RenderPlan& plan);

class OutputGuard {
public:
    OutputGuard(const std::string& command, const RenderPlan& plan);

    // The output of one frame (0 for a single picture), however it is
    // spelled, is not one of the inputs (a usage error) and, when it is
    // there, a regular file (or a folder, which the writer refuses): a
    // device or FIFO is refused as an input would be. A few file checks when
    // the output is there, one when it is not.
    void check(int64_t frame) const;
    // Checks the first frames, at most AheadFrames of them, before anything is rendered.
    static constexpr int64_t AheadFrames = 1000;
    void checkAhead() const;

    // Removes the temporary files that dead writers of this host left for
    // this output's names in the folder of the frame's output; once a folder.
    // A worker leaves a folder that every frame shares to its parent.
    void removeDeadTemporaries(int64_t frame);

private:
    std::string command_;
    const RenderPlan& plan_;
    std::map<std::string, std::string> constant_;  // identity -> how messages name it, of the inputs read once
    struct PerFrame {
        const FileOption* option;
        FramePattern base;  // the pattern of its base name, when the frame number is in it
    };
    std::vector<PerFrame> perFrame_;
    FramePattern outputBase_;
    bool folderPerFrame_ = false;  // the output's frame number is in a folder's name
    std::set<std::string> cleaned_;
};

}  // namespace tool

#endif
