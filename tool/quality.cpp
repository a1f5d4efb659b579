/*
 * Describes the JPEG quality option and reads its value, with the help text and the error message
 * built from the same constants so that both state one range.
 */
#include "tool/quality.h"

#include "tool/failure.h"
#include "tool/images.h"

namespace tool {

namespace {

const std::string& RangeText() {
    static const std::string text = std::to_string(MinJpegQuality) + " to " + std::to_string(MaxJpegQuality);
    return text;
}

}  // namespace

OptionDef JpegQualityOption() {
    // Static because the returned OptionDef is given the pointer from c_str(), which must stay
    // valid after this call.
    static const std::string help =
        "JPEG quality " + RangeText() + " (default " + std::to_string(DefaultJpegQuality) + ")";
    return OptionDef{"--quality", nullptr, "Q", help.c_str()};
}

int ReadJpegQuality(const std::string& command, const ParsedArgs& args) {
    if (!args.has("--quality")) return DefaultJpegQuality;
    const int quality = ParseInt32(command, args, "--quality");
    if (quality < MinJpegQuality || quality > MaxJpegQuality)
        UsageFail(command, args.show("--quality"), "a JPEG quality is " + RangeText());
    return quality;
}

}  // namespace tool
