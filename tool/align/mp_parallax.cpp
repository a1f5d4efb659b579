/*
 * Finds the multi-picture extension in a JPEG's bytes and decodes its parallax tags. The pointer
 * and size that FindMpExtension sets are what ReadMpParallax takes; it checks the TIFF header,
 * then follows the chain of IFDs. Tiff handles bounds and byte order, so the value readers need
 * only test for failure. Offsets count from the first byte after the signature, not from the start
 * of the JPEG. A tag with an unusable value stays unset and is no error, while a broken header or
 * entry table is.
 */
#include "tool/align/mp_parallax.h"

#include <cstring>

namespace align {

namespace {

constexpr int MaxIfds = 4;  // index, attributes, and room for a writer's extra

// A view of bytes the caller owns. Both readers test at > size first, so that size - at cannot
// wrap below zero; on failure they leave *v untouched.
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

constexpr uint16_t TypeLong = 4, TypeRational = 5, TypeSignedRational = 10;

// One IFD entry's single value: LONG inline, RATIONAL and SRATIONAL at the
// offset the entry holds. Nothing when the entry is of another shape or the
// value is unknown.
std::optional<uint32_t> LongValue(const Tiff& t, size_t entry) {
    uint16_t type;
    uint32_t count, value;
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, and at 8 the value or its offset.
    if (!t.u16(entry + 2, &type) || !t.u32(entry + 4, &count) || !t.u32(entry + 8, &value)) return {};
    if (type != TypeLong || count != 1 || value == 0xFFFFFFFFu) return {};
    return value;
}

std::optional<double> RationalValue(const Tiff& t, size_t entry) {
    uint16_t type;
    uint32_t count, offset, numerator, denominator;
    if (!t.u16(entry + 2, &type) || !t.u32(entry + 4, &count) || !t.u32(entry + 8, &offset)) return {};
    if ((type != TypeRational && type != TypeSignedRational) || count != 1) return {};
    if (!t.u32(offset, &numerator) || !t.u32(offset + size_t{4}, &denominator)) return {};
    // A signed -1/-1 has the same bits and counts as unknown too.
    if (denominator == 0 || (numerator == 0xFFFFFFFFu && denominator == 0xFFFFFFFFu)) return {};
    if (type == TypeSignedRational) {
        int32_t n, d;
        // Copying the bits keeps the sign: 0xFFFFFFFE over 1 gives -2.0, where the unsigned path
        // gives 4294967294.
        std::memcpy(&n, &numerator, 4);
        std::memcpy(&d, &denominator, 4);
        return static_cast<double>(n) / d;
    }
    return static_cast<double>(numerator) / denominator;
}

}  // namespace

// Tests presence, not value: a yaw of 0.0 counts as set.
bool MpParallax::any() const {
    return individualNumber || baseViewpoint || convergenceDeg || baselineM || verticalDivergenceDeg ||
           axisDistanceM[0] || axisDistanceM[1] || axisDistanceM[2] || yawDeg || pitchDeg || rollDeg;
}

// On false, figures from an earlier IFD may already be in *parallax, so use it only when the
// result is true.
bool ReadMpParallax(const uint8_t* extension, size_t size, MpParallax* parallax, std::string* error) {
    *parallax = MpParallax();
    if (size < 8 || !((extension[0] == 'I' && extension[1] == 'I') || (extension[0] == 'M' && extension[1] == 'M'))) {
        *error = "the MP extension has no TIFF header";
        return false;
    }
    const Tiff t{extension, size, extension[0] == 'I'};
    uint16_t magic;
    uint32_t ifd;
    if (!t.u16(2, &magic) || magic != 42 || !t.u32(4, &ifd)) {
        *error = "the MP extension has no TIFF header";
        return false;
    }
    for (int n = 0; n < MaxIfds && ifd != 0; ++n) {
        uint16_t entries;
        // The u16 read has proved that size - ifd is at least 2, so the subtraction cannot wrap.
        // With 50 bytes and the IFD at 8, 40 / 12 leaves room for 3 entries.
        if (!t.u16(ifd, &entries) || (size - ifd - 2) / 12 < entries) {
            *error = "an IFD of the MP extension runs past its end";
            return false;
        }
        for (uint16_t i = 0; i < entries; ++i) {
            const size_t entry = ifd + size_t{2} + size_t{12} * i;
            uint16_t tag = 0;
            t.u16(entry, &tag);
            switch (tag) {
                case 0xB101: parallax->individualNumber = LongValue(t, entry); break;
                case 0xB204: parallax->baseViewpoint = LongValue(t, entry); break;
                case 0xB205: parallax->convergenceDeg = RationalValue(t, entry); break;
                case 0xB206: parallax->baselineM = RationalValue(t, entry); break;
                case 0xB207: parallax->verticalDivergenceDeg = RationalValue(t, entry); break;
                case 0xB208: parallax->axisDistanceM[0] = RationalValue(t, entry); break;
                case 0xB209: parallax->axisDistanceM[1] = RationalValue(t, entry); break;
                case 0xB20A: parallax->axisDistanceM[2] = RationalValue(t, entry); break;
                case 0xB20B: parallax->yawDeg = RationalValue(t, entry); break;
                case 0xB20C: parallax->pitchDeg = RationalValue(t, entry); break;
                case 0xB20D: parallax->rollDeg = RationalValue(t, entry); break;
                default: break;
            }
        }
        uint32_t next = 0;
        // A table that ends right at the end of the data has no next offset; that ends the chain
        // instead of failing.
        if (!t.u32(ifd + size_t{2} + size_t{12} * entries, &next)) next = 0;
        // Forward only, so that a loop of IFDs ends.
        ifd = next > ifd ? next : 0;
    }
    return true;
}

bool FindMpExtension(const uint8_t* jpeg, size_t size, const uint8_t** extension, size_t* extensionSize) {
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    size_t at = 2;
    while (size - at >= 4) {
        if (jpeg[at] != 0xFF) return false;
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Start of scan or end of image: no more segments ahead of the data.
        if (marker == 0xDA || marker == 0xD9) return false;
        const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        // The length counts its own two bytes but not the marker's. This check also keeps at
        // within size, which the loop's subtraction relies on.
        if (length < 2 || size - at - 2 < length) return false;
        // Comparing 4 bytes takes in the zero after MPF. The data starts 8 bytes past the
        // segment's start (2 marker, 2 length, 4 signature), so a length of 90 leaves 84.
        if (marker == 0xE2 && length >= 2 + 4 && std::memcmp(jpeg + at + 4, "MPF", 4) == 0) {
            *extension = jpeg + at + 8;
            *extensionSize = length - 6;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace align
