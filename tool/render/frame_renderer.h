// Renders frames as a host does and writes them: `render` and the studio's
// Save both write through here.
#ifndef VERGISCOPE_TOOL_RENDER_FRAME_RENDERER_H
#define VERGISCOPE_TOOL_RENDER_FRAME_RENDERER_H

#include "tool/render/frame_inputs.h"
#include "tool/render/render_files.h"
#include "tool/render/render_plan.h"
#include "tool/render/session.h"

namespace tool {

// Renders the plan's frames (its one frame, without --frames) one at a time
// through the session's host, with the controls as they are set, and writes
// each to its output, checked by `guard`; a Failure when one cannot be.
// The images come from `inputs`, which keeps those read once. A progress bar
// is drawn when `showProgress`. While it runs it takes the host's progress
// callback (and leaves none); it installs no handlers and changes no process
// state: Ctrl-C, --timings and a worker's reports are as the caller set them.
void RenderFrames(const RenderPlan& plan, FrameInputs& inputs, Session& session, OutputGuard& guard, bool showProgress);

}  // namespace tool

#endif
