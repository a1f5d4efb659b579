// The JPEG quality option of the commands that write images.
#ifndef VERGISCOPE_TOOL_QUALITY_H
#define VERGISCOPE_TOOL_QUALITY_H

#include <string>

#include "tool/options.h"

namespace tool {

constexpr int MinJpegQuality = 1;
constexpr int MaxJpegQuality = 100;

// The option's entry in a command's table: "--quality Q".
OptionDef JpegQualityOption();

// --quality as given (DefaultJpegQuality when it is not); a usage error of
// `command` outside MinJpegQuality to MaxJpegQuality.
int ReadJpegQuality(const std::string& command, const ParsedArgs& args);

}  // namespace tool

#endif
