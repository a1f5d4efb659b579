// Small texts about command lines and frames, shared by the tool and its tests.
#ifndef VERGISCOPE_TOOL_COMMAND_LINE_H
#define VERGISCOPE_TOOL_COMMAND_LINE_H

#include <cstdint>
#include <set>
#include <string>

namespace tool {

// One argument quoted for a Windows command line, by the rules the C runtime
// uses to split it again.
std::string QuoteArgument(const std::string& arg);

// "frames 1 to 4, 9 and 12 to 13 are written", "frame 3 is written",
// "no frame was written".
std::string WrittenFramesText(const std::set<int64_t>& frames);

}  // namespace tool

#endif
