// The options of the commands that write images: the JPEG quality, its
// chroma resolution, and PNG at its smallest.
#ifndef VERGISCOPE_TOOL_QUALITY_H
#define VERGISCOPE_TOOL_QUALITY_H

#include <string>

#include "tool/images/image_files.h"
#include "tool/cli/options.h"

namespace tool {

constexpr int MinJpegQuality = 1;
constexpr int MaxJpegQuality = 100;

// The option's entry in a command's table: "--quality Q".
OptionDef JpegQualityOption();

// --quality as given (DefaultJpegQuality when it is not); a usage error of
// `command` outside MinJpegQuality to MaxJpegQuality.
int ReadJpegQuality(const std::string& command, const ParsedArgs& args);

// "--chroma 444|420" and "--png-smallest", for a command's table.
OptionDef JpegChromaOption();
OptionDef PngSmallestOption();

// The three options as given: how the command writes its files.
WriteSettings ReadWriteSettings(const std::string& command, const ParsedArgs& args);

// Warns when --quality is given but `outputName` is not written as JPEG, so
// that the quality changes nothing.
void WarnIfQualityUnused(const std::string& qualityShown, const std::string& option, const std::string& outputName);

}  // namespace tool

#endif
