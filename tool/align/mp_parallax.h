// The parallax data a stereo camera may write into each image of an MPO: the
// MP Attribute IFD of its multi-picture extension (the APP2 segment whose
// data start "MPF\0"). After that signature comes a TIFF structure (byte
// order "II" or "MM", the number 42, the offset of its first IFD); the first
// image's extension has its MP Index IFD first and the attribute IFD next,
// the other images' have the attribute IFD alone. Reported beside the
// measured figures; nothing here changes a render.
#ifndef VERGISCOPE_TOOL_ALIGN_MP_PARALLAX_H
#define VERGISCOPE_TOOL_ALIGN_MP_PARALLAX_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace align {

// Each figure when the image has the tag with a known value (a zero
// denominator, or all bits set, means unknown).
struct MpParallax {
    std::optional<uint32_t> individualNumber;  // 0xB101: the view's number, from 1, left to right
    std::optional<uint32_t> baseViewpoint;     // 0xB204: the number of the base view
    std::optional<double> convergenceDeg;      // 0xB205: convergence angle, degrees
    std::optional<double> baselineM;           // 0xB206: baseline length, metres
    std::optional<double> verticalDivergenceDeg;  // 0xB207
    std::optional<double> axisDistanceM[3];       // 0xB208..0xB20A: x, y, z
    std::optional<double> yawDeg, pitchDeg, rollDeg;  // 0xB20B..0xB20D
    bool any() const;
};

// The tags from the bytes after "MPF\0" (size of them). False and the reason
// when the TIFF structure is broken; true, with nothing set, when it holds
// none of the tags.
bool ReadMpParallax(const uint8_t* extension, size_t size, MpParallax* parallax, std::string* error);

// The MP extension of one JPEG image, given from its start of image: the
// bytes after "MPF\0" of its APP2 segment, found among the segments ahead of
// the image data. False when it has none.
bool FindMpExtension(const uint8_t* jpeg, size_t size, const uint8_t** extension, size_t* extensionSize);

}  // namespace align

#endif
