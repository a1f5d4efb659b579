/*
 * Describes the command-line options for writing images and turns their parsed values into one
 * WriteSettings. ReadWriteSettings gathers the values and leaves the quality to ReadJpegQuality,
 * whose error text and the option's help share one range string. WarnIfQualityUnused stands apart
 * from that path: it needs an output name, so a command has to call it separately.
 */
#include "tool/images/quality.h"

#include "tool/cli/failure.h"
#include "tool/images/images.h"

namespace tool {

namespace {

const std::string& RangeText() {
    static const std::string text = std::to_string(MinJpegQuality) + " to " + std::to_string(MaxJpegQuality);
    return text;
}

}  // namespace

OptionDef JpegChromaOption() {
    return OptionDef{"--chroma", nullptr, "444|420",
                     "JPEG colour resolution: 444 keeps every pixel's colour (the default,\n"
                     "for sharp colour edges), 420 halves it across and down"};
}

OptionDef PngSmallestOption() {
    return OptionDef{"--png-smallest", nullptr, nullptr,
                     "write PNG as small as zlib and libpng can (several times slower;\n"
                     "by default quick settings and a somewhat larger file)"};
}

WriteSettings ReadWriteSettings(const std::string& command, const ParsedArgs& args) {
    WriteSettings s;
    s.jpegQuality = ReadJpegQuality(command, args);
    // Without --chroma, jpegChroma420 keeps the default that WriteSettings gives it.
    if (args.has("--chroma")) {
        const std::string chroma = args.value("--chroma");
        if (chroma != "444" && chroma != "420") UsageFail(command, args.show("--chroma"), "give 444 or 420");
        s.jpegChroma420 = chroma == "420";
    }
    s.pngSmallest = args.has("--png-smallest");
    return s;
}

OptionDef JpegQualityOption() {
    // Static, so that the characters behind c_str() outlive this call; a pointer into a local
    // string would dangle on return.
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

void WarnIfQualityUnused(const std::string& qualityShown, const std::string& option, const std::string& outputName) {
    ImageFormat format = ImageFormat::Png;
    // An empty qualityShown ends the check before the name is looked at. A name whose format
    // ImageFormatForPath cannot tell is warned about just as a PNG name is.
    if (qualityShown.empty() || (ImageFormatForPath(outputName, &format) && format == ImageFormat::Jpeg)) return;
    Warn(qualityShown + ": " + option + " " + outputName +
         " is written as PNG, which has no quality to choose; the option changes nothing");
}

}  // namespace tool
