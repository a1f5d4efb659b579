// Multi-picture files (.mpo) from stereo cameras: several JPEG images one after
// another, the first of which carries an index of them all.
//
// The index is the APP2 segment of the first image whose data start "MPF\0":
// after that signature comes a TIFF structure (byte order "II" or "MM", the
// number 42, the offset of its first IFD), and in that IFD the MP Entry tag
// 0xB002 points at 16 bytes per image: its attribute, its size, its offset and
// two dependent-image numbers. Offsets count from the start of the TIFF
// structure (the "MP header"); the first image's offset is 0 and means the
// start of the file.
#ifndef VERGISCOPE_TOOL_MPO_H
#define VERGISCOPE_TOOL_MPO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"
#include "tool/images/image_files.h"

namespace tool {

struct MpoEntry {
    uint32_t attribute = 0;  // flags in the top byte, the image type in the low 24 bits
    size_t offset = 0;       // from the start of the file
    size_t size = 0;
    uint32_t type() const { return attribute & 0x00FFFFFFu; }
};

constexpr uint32_t MpoTypeDisparity = 0x020002;  // one view of a multi-view (stereo) image
constexpr uint32_t MpoTypeThumbnailVga = 0x010001;
constexpr uint32_t MpoTypeThumbnailFullHd = 0x010002;

// The images the MP index lists, in its order, each checked to lie inside the
// file, to start as a JPEG does, and to overlap no other. False and the
// reason in *error.
bool ReadMpoIndex(const std::vector<uint8_t>& file, std::vector<MpoEntry>* entries, std::string* error);

// Which two entries make the stereo pair: the first two disparity images (the
// index lists them from the leftmost view), else the first two images that are
// not thumbnails. False and the reason when there are fewer than two.
bool ChooseStereoEntries(const std::vector<MpoEntry>& entries, size_t* left, size_t* right, std::string* error);

// The images of a multi-picture file found without its index, by their JPEG
// markers: the first from the start of the file to its EOI marker (its
// segments stepped over by their lengths, so that a thumbnail inside one is
// never taken for an image), the second the first JPEG after that end of the
// first image's width and height, else the first JPEG after it at all. False,
// and the reason, when the first does not end or nothing follows it.
bool FindImagesByMarkers(const std::vector<uint8_t>& file, MpoEntry* first, MpoEntry* second, std::string* error);

// The left and right views of a stereo MPO, each decoded as a JPEG image
// under its watch. A file without an MP index is refused. When the index is
// there but damaged, the views are the two images FindImagesByMarkers finds,
// and *note (may be null) says so, with what is wrong with the index; it is
// left empty otherwise. When that finds no second image, the file is refused
// with both reasons. A failure of the index leaves *failure at None. With
// leftMetadata, the left image's ICC profile and EXIF block are set there.
bool DecodeMpoPair(const std::vector<uint8_t>& file, const ReadWatch& leftWatch, const ReadWatch& rightWatch,
                   lumivex::Image* left, lumivex::Image* right, std::string* error, ReadFailure* failure,
                   std::string* note = nullptr, ImageMetadata* leftMetadata = nullptr);

}  // namespace tool

#endif
