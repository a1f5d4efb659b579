// The parts of `vergiscope render --help` that come from the module it
// loads: the modes it declared, with their numbers and what each makes, and
// the ranges and defaults of the controls the options set.
#ifndef VERGISCOPE_TOOL_RENDER_HELP_H
#define VERGISCOPE_TOOL_RENDER_HELP_H

#include <string>

#include "tool/cli/commands.h"

namespace tool {

struct RenderModuleHelp {
    std::string modes;    // a paragraph: the modes, or why they are not shown
    std::string mode;     // the help of --mode
    std::string offset;   // of --offset
    std::string balance;  // of --balance
};

// Loads the module `common` names and asks the host what it declared; when
// that fails the texts leave those parts out and the paragraph says why.
// Without `common` nothing is loaded and the texts leave them out silently.
RenderModuleHelp DescribeRenderModule(const CommonOptions* common);

}  // namespace tool

#endif
