#include "tool/images/mpo.h"

#include <algorithm>

namespace tool {

namespace {

constexpr uint16_t TagNumberOfImages = 0xB001;
constexpr uint16_t TagMpEntry = 0xB002;
constexpr size_t MpEntrySize = 16;

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The TIFF structure of the index, with its byte order; every read is checked
// against the end of the segment.
struct Tiff {
    const uint8_t* base;
    size_t size;
    bool little;
    bool u16(size_t at, uint16_t* v) const {
        if (at > size || size - at < 2) return false;
        const uint8_t* p = base + at;
        *v = little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
        return true;
    }
    bool u32(size_t at, uint32_t* v) const {
        if (at > size || size - at < 4) return false;
        const uint8_t* p = base + at;
        *v = little ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                    : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
        return true;
    }
};

// Finds the MPF APP2 segment among the segments ahead of the image data; sets
// *tiff to the bytes after "MPF\0" and *tiffOffset to where they start in the file.
bool FindMpfSegment(const std::vector<uint8_t>& file, size_t* tiffOffset, size_t* tiffSize, std::string* error) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
        *error = "not a JPEG file (an MPO starts as one)";
        return false;
    }
    size_t pos = 2;
    for (;;) {
        while (pos < file.size() && file[pos] == 0xFF && pos + 1 < file.size() && file[pos + 1] == 0xFF) ++pos;
        if (pos + 4 > file.size() || file[pos] != 0xFF) {
            *error = "the JPEG segments end without an MP index (no APP2 \"MPF\" segment): not an MPO file";
            return false;
        }
        uint8_t marker = file[pos + 1];
        if (marker == 0xDA || marker == 0xD9) {
            *error = "the first image has no MP index (no APP2 \"MPF\" segment): not an MPO file";
            return false;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        size_t length = Big16(&file[pos + 2]);
        if (length < 2 || pos + 2 + length > file.size()) {
            *error = "a JPEG segment runs past the end of the file";
            return false;
        }
        const uint8_t* data = &file[pos + 4];
        size_t dataSize = length - 2;
        if (marker == 0xE2 && dataSize >= 4 && data[0] == 'M' && data[1] == 'P' && data[2] == 'F' && data[3] == 0) {
            *tiffOffset = pos + 8;
            *tiffSize = dataSize - 4;
            return true;
        }
        pos += 2 + length;
    }
}

}  // namespace

namespace {

// The index read, and whether the file has one at all (an MPF segment): a
// file without is no MPO, one with an index that cannot be used is a damaged one.
bool ReadIndex(const std::vector<uint8_t>& file, std::vector<MpoEntry>* entries, std::string* error, bool* found) {
    size_t header = 0, headerSize = 0;
    *found = false;
    if (!FindMpfSegment(file, &header, &headerSize, error)) return false;
    *found = true;
    const std::string bad = "the MP index is damaged: ";
    if (headerSize < 8) {
        *error = bad + "its header is cut short";
        return false;
    }
    Tiff t{&file[header], headerSize, false};
    if (t.base[0] == 'I' && t.base[1] == 'I') t.little = true;
    else if (!(t.base[0] == 'M' && t.base[1] == 'M')) {
        *error = bad + "no byte order (\"II\" or \"MM\") at its start";
        return false;
    }
    uint16_t magic = 0;
    uint32_t ifd = 0;
    t.u16(2, &magic);
    t.u32(4, &ifd);
    if (magic != 42) {
        *error = bad + "its header lacks the number 42";
        return false;
    }
    uint16_t count = 0;
    if (!t.u16(ifd, &count)) {
        *error = bad + "its IFD lies outside the segment";
        return false;
    }
    bool haveNumber = false, haveEntries = false;
    uint32_t number = 0, entryCount = 0, entryOffset = 0;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = ifd + 2 + size_t(12) * i;
        uint16_t tag = 0, type = 0;
        uint32_t n = 0, value = 0;
        if (!t.u16(at, &tag) || !t.u16(at + 2, &type) || !t.u32(at + 4, &n) || !t.u32(at + 8, &value)) {
            *error = bad + "its IFD runs past the segment";
            return false;
        }
        if (tag == TagNumberOfImages) {
            if (type != 4 || n != 1) {
                *error = bad + "the number of images (tag 0xB001) is not one LONG";
                return false;
            }
            haveNumber = true;
            number = value;
        } else if (tag == TagMpEntry) {
            if (type != 7 || n % MpEntrySize != 0) {
                *error = bad + "the MP Entry (tag 0xB002) is not a whole number of 16-byte entries";
                return false;
            }
            haveEntries = true;
            entryCount = n / MpEntrySize;
            entryOffset = value;  // at least 16 bytes, so never held in the tag itself
        }
    }
    if (!haveEntries) {
        *error = bad + "it has no MP Entry (tag 0xB002)";
        return false;
    }
    if (haveNumber && number != entryCount) {
        *error = bad + "it counts " + std::to_string(number) + " images but has " + std::to_string(entryCount) +
                 " MP entries";
        return false;
    }
    if (entryOffset > headerSize || (headerSize - entryOffset) / MpEntrySize < entryCount) {
        *error = bad + "its MP entries lie outside the segment";
        return false;
    }
    entries->clear();
    for (uint32_t i = 0; i < entryCount; ++i) {
        size_t at = entryOffset + size_t(MpEntrySize) * i;
        uint32_t attribute = 0, size = 0, offset = 0;
        t.u32(at, &attribute);
        t.u32(at + 4, &size);
        t.u32(at + 8, &offset);
        // The first image's offset is 0 and stands for the start of the file.
        // Offsets are worked out in 64 bits: in 32, one near 2^32 would come
        // round to an earlier place in the file.
        const uint64_t start = offset == 0 ? 0 : static_cast<uint64_t>(header) + offset;
        std::string which = "image " + std::to_string(i + 1) + " of the MP index";
        if (offset == 0 && i != 0) {
            *error = bad + which + " has offset 0, which only the first image may have";
            return false;
        }
        if (start > file.size() || file.size() - start < size || size < 4) {
            *error = bad + which + " (" + std::to_string(size) + " bytes at " + std::to_string(start) +
                     ") lies outside the file of " + std::to_string(file.size()) + " bytes";
            return false;
        }
        MpoEntry e;
        e.attribute = attribute;
        e.offset = static_cast<size_t>(start);
        e.size = size;
        if (file[e.offset] != 0xFF || file[e.offset + 1] != 0xD8) {
            *error = bad + which + " at " + std::to_string(e.offset) + " is not a JPEG image";
            return false;
        }
        entries->push_back(e);
    }
    // The images lie one after another: one that starts inside another (an
    // entry that points into the first image, at its EXIF thumbnail, say) or
    // where another starts would give the two eyes one picture, which is not
    // a stereo pair.
    std::vector<size_t> order(entries->size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return (*entries)[a].offset < (*entries)[b].offset; });
    for (size_t k = 1; k < order.size(); ++k) {
        const size_t a = std::min(order[k - 1], order[k]), b = std::max(order[k - 1], order[k]);
        const MpoEntry &before = (*entries)[order[k - 1]], &after = (*entries)[order[k]];
        const std::string at = std::to_string(after.offset);
        if (after.offset == before.offset) {
            *error = bad + "images " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " both start at byte " +
                     at + ": the same picture twice is not a stereo pair";
            return false;
        }
        if (after.offset - before.offset < before.size) {
            *error = bad + "image " + std::to_string(order[k] + 1) + " (at byte " + at + ") starts inside image " +
                     std::to_string(order[k - 1] + 1) + " (bytes " + std::to_string(before.offset) + " to " +
                     std::to_string(before.offset + before.size - 1) + "): the images lie one after another, never one inside another";
            return false;
        }
    }
    return true;
}

// The size (width and height) a JPEG's frame header gives, and where the
// image ends: the byte after its EOI marker. The segments are stepped over by
// their lengths (so a thumbnail inside one is never taken for an image), the
// entropy-coded data by their markers. False when it does not end in the file.
bool JpegExtent(const std::vector<uint8_t>& file, size_t start, size_t* end, uint32_t* frameSize) {
    const size_t n = file.size();
    if (start > n || n - start < 4 || file[start] != 0xFF || file[start + 1] != 0xD8) return false;
    *frameSize = 0;
    size_t pos = start + 2;
    while (pos + 1 < n) {
        if (file[pos] != 0xFF) return false;
        const uint8_t marker = file[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // a fill byte
            continue;
        }
        if (marker == 0xD9) {
            *end = pos + 2;
            return true;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > n) return false;
        const size_t length = Big16(&file[pos + 2]);
        if (length < 2 || n - pos - 2 < length) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && *frameSize == 0)
            *frameSize = uint32_t(Big16(&file[pos + 5])) << 16 | Big16(&file[pos + 7]);
        pos += 2 + length;
        if (marker != 0xDA) continue;
        // The scan's data run to the next marker that is neither a stuffed
        // 0xFF00 nor a restart.
        while (pos + 1 < n && !(file[pos] == 0xFF && file[pos + 1] != 0 && !(file[pos + 1] >= 0xD0 && file[pos + 1] <= 0xD7)))
            ++pos;
    }
    return false;
}

}  // namespace

bool ReadMpoIndex(const std::vector<uint8_t>& file, std::vector<MpoEntry>* entries, std::string* error) {
    bool found = false;
    return ReadIndex(file, entries, error, &found);
}

bool FindImagesByMarkers(const std::vector<uint8_t>& file, MpoEntry* first, MpoEntry* second, std::string* error) {
    size_t end = 0;
    uint32_t firstSize = 0;
    if (!JpegExtent(file, 0, &end, &firstSize)) {
        *error = "its first image does not end (no EOI marker after its data)";
        return false;
    }
    first->offset = 0;
    first->size = end;
    // The images that follow, at most a few: the first of the first image's
    // own size, else the first there is (a camera may put a smaller preview between).
    bool have = false;
    size_t pos = end;
    for (int found = 0; found < 8 && pos + 3 <= file.size(); ++found) {
        size_t at = pos;
        while (at + 3 <= file.size() && !(file[at] == 0xFF && file[at + 1] == 0xD8 && file[at + 2] == 0xFF)) ++at;
        if (at + 3 > file.size()) break;
        size_t imageEnd = 0;
        uint32_t size = 0;
        const bool ends = JpegExtent(file, at, &imageEnd, &size);
        if (!ends) imageEnd = file.size();  // its decoder says what is wrong with it
        if (!have || (size == firstSize && size != 0)) {
            second->offset = at;
            second->size = imageEnd - at;
            have = true;
            if (size == firstSize && size != 0) return true;
        }
        if (!ends) break;
        pos = imageEnd;
    }
    if (!have) *error = "no second JPEG image follows the first (bytes 0 to " + std::to_string(end - 1) + ")";
    return have;
}

bool ChooseStereoEntries(const std::vector<MpoEntry>& entries, size_t* left, size_t* right, std::string* error) {
    std::vector<size_t> views, images;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t type = entries[i].type();
        if (type == MpoTypeDisparity) views.push_back(i);
        if (type != MpoTypeThumbnailVga && type != MpoTypeThumbnailFullHd) images.push_back(i);
    }
    const std::vector<size_t>& pick = views.size() >= 2 ? views : images;
    if (pick.size() < 2) {
        *error = "its MP index lists " + std::to_string(entries.size()) +
                 (entries.size() == 1 ? " image" : " images") +
                 (images.size() != entries.size() ? " (" + std::to_string(images.size()) + " not a thumbnail)" : "") +
                 "; a stereo pair needs two";
        return false;
    }
    *left = pick[0];
    *right = pick[1];
    return true;
}

bool DecodeMpoPair(const std::vector<uint8_t>& file, const ReadWatch& leftWatch, const ReadWatch& rightWatch,
                   lumivex::Image* left, lumivex::Image* right, std::string* error, ReadFailure* failure,
                   std::string* note, ImageMetadata* leftMetadata) {
    if (failure) *failure = ReadFailure::None;
    if (note) note->clear();
    std::vector<MpoEntry> entries;
    size_t l = 0, r = 0;
    bool found = false;
    if (!ReadIndex(file, &entries, error, &found)) {
        if (!found) return false;
        // A damaged index: the images are looked for where they lie.
        MpoEntry first, second;
        std::string why;
        if (!FindImagesByMarkers(file, &first, &second, &why)) {
            *error += "; " + why;
            return false;
        }
        if (note)
            *note = *error + "; the right image was found by its JPEG markers instead (" + std::to_string(second.size) +
                    " bytes at byte " + std::to_string(second.offset) + ")";
        entries = {first, second};
        l = 0;
        r = 1;
        error->clear();
    } else if (!ChooseStereoEntries(entries, &l, &r, error)) {
        return false;
    }
    std::string why;
    if (!DecodeImageBytes(&file[entries[l].offset], entries[l].size, leftWatch, left, &why, failure, leftMetadata)) {
        *error = "its left image (image " + std::to_string(l + 1) + "): " + why;
        return false;
    }
    if (!DecodeImageBytes(&file[entries[r].offset], entries[r].size, rightWatch, right, &why, failure)) {
        *error = "its right image (image " + std::to_string(r + 1) + "): " + why;
        return false;
    }
    return true;
}

}  // namespace tool
