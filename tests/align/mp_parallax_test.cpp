// The parallax tags of an MPO image's multi-picture extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/align/mp_parallax.h"

namespace {

// One attribute tag to write. Type 4 (LONG) keeps its value inside the entry; any other type is
// written as a rational of two 32-bit numbers in the value area, even where a test gives a type
// that is no rational.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;  // a LONG, or for a rational its numerator (the denominator next)
    uint32_t denominator;
};

// A TIFF structure with an index IFD of one entry, then an attribute IFD.
std::vector<uint8_t> Extension(bool little, const std::vector<Entry>& attributes) {
    // The offsets written below count from the first byte of this vector, so nothing may be put
    // ahead of the byte order mark.
    std::vector<uint8_t> b;
    auto put16 = [&](uint16_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto put32 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    put16(42);
    put32(8);
    // Index IFD at 8: MP version "0100".
    put16(1);
    // The four version bytes fit the entry's value field, so they stand in place of an offset.
    put16(0xB000), put16(7), put32(4), b.insert(b.end(), {'0', '1', '0', '0'});
    // The index IFD starts at 8 and takes a 2-byte count, one 12-byte entry and a 4-byte link, so
    // the attribute IFD starts at 26. The link written next holds that offset.
    const uint32_t attributesAt = 8 + 2 + 12 + 4;
    put32(attributesAt);
    // Rational values follow the attribute IFD directly. With seven tags they start at 26 + 2 + 84
    // + 4 = 116.
    const uint32_t valuesAt = attributesAt + 2 + 12 * static_cast<uint32_t>(attributes.size()) + 4;
    put16(static_cast<uint16_t>(attributes.size()));
    uint32_t next = valuesAt;
    for (const Entry& e : attributes) {
        put16(e.tag), put16(e.type), put32(e.count);
        if (e.type == 4) {
            put32(e.value);
        } else {
            // Hands out value offsets 8 bytes apart in entry order. The loop at the end must write
            // the rationals in that same order and skip the same type, or the offsets point at the
            // wrong values.
            put32(next);
            next += 8;
        }
    }
    // A zero link ends the chain of IFDs.
    put32(0);
    for (const Entry& e : attributes)
        if (e.type != 4) put32(e.value), put32(e.denominator);
    return b;
}

TEST(ReadMpParallax, TheTagsInEitherByteOrder) {
    // Signed values are given as their 32-bit patterns: 0xFFFFFFFE over 1 is -2, and 0xFFFFFFFD
    // over 4 is -0.75.
    const std::vector<Entry> tags = {
        {0xB101, 4, 1, 2, 0},          {0xB204, 4, 1, 1, 0},          {0xB205, 10, 1, 0xFFFFFFFEu, 1},
        {0xB206, 5, 1, 77, 1000},      {0xB207, 10, 1, 5, 10},        {0xB20A, 10, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xB20D, 10, 1, 0xFFFFFFFDu, 4},
    };
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const std::vector<uint8_t> bytes = Extension(little, tags);
        align::MpParallax p;
        std::string error;
        ASSERT_TRUE(align::ReadMpParallax(bytes.data(), bytes.size(), &p, &error)) << error;
        EXPECT_EQ(p.individualNumber, 2u);
        EXPECT_EQ(p.baseViewpoint, 1u);
        EXPECT_EQ(p.convergenceDeg, -2.0);
        // Exact comparison works because 77 and 1000 are exact as doubles, so their quotient
        // rounds to the same double as the literal.
        EXPECT_EQ(p.baselineM, 0.077);
        EXPECT_EQ(p.verticalDivergenceDeg, 0.5);
        // Numerator and denominator with all bits set mark an unknown value. Read as plain signed
        // numbers they would give -1 / -1 = 1, so this must be caught before dividing.
        EXPECT_FALSE(p.axisDistanceM[2]);  // unknown
        EXPECT_EQ(p.rollDeg, -0.75);
        EXPECT_FALSE(p.yawDeg);
        EXPECT_TRUE(p.any());
    }
}

TEST(ReadMpParallax, AbsentOrBroken) {
    align::MpParallax p;
    std::string error;
    // An attribute IFD with no entries is valid: reading succeeds and finds nothing.
    const std::vector<uint8_t> none = Extension(true, {});
    EXPECT_TRUE(align::ReadMpParallax(none.data(), none.size(), &p, &error));
    EXPECT_FALSE(p.any());
    // A rational whose value lies past the end; a LONG tag of another type.
    const std::vector<uint8_t> odd = Extension(true, {{0xB101, 3, 1, 2, 0}, {0xB206, 5, 1, 7, 10}});
    // Leaving off the last 8 bytes removes exactly the second tag's rational, as the first tag
    // took the 8 bytes before it. Unusable tags are skipped and do not fail the read.
    ASSERT_TRUE(align::ReadMpParallax(odd.data(), odd.size() - 8, &p, &error));
    EXPECT_FALSE(p.any());
    // Here the structure itself is broken, so reading fails. Three entries need 36 bytes where 2
    // are left after the count, and an offset of 200 lies outside a block of 8 bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"no header", {'X', 'X', 0, 42, 0, 0, 0, 8}, "the MP extension has no TIFF header"},
        {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0}, "the MP extension has no TIFF header"},
        {"short", {'I', 'I', 42}, "the MP extension has no TIFF header"},
        {"IFD past the end", {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0, 0, 0}, "an IFD of the MP extension runs past its end"},
        {"IFD offset past the end", {'I', 'I', 42, 0, 200, 0, 0, 0}, "an IFD of the MP extension runs past its end"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(align::ReadMpParallax(c.bytes.data(), c.bytes.size(), &p, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(FindMpExtension, AmongTheSegmentsAheadOfTheData) {
    const std::vector<uint8_t> tiff = Extension(false, {{0xB206, 5, 1, 65, 1000}});
    auto segment = [](uint8_t marker, const std::vector<uint8_t>& payload) {
        // The segment length is big-endian and counts its own two bytes but not the marker: the
        // 56-byte MPF payload gets 58.
        std::vector<uint8_t> s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
        s.insert(s.end(), payload.begin(), payload.end());
        return s;
    };
    std::vector<uint8_t> app2 = {'M', 'P', 'F', 0};
    app2.insert(app2.end(), tiff.begin(), tiff.end());
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    // The first two segments are decoys: one has another marker, the other the right marker but
    // another identifier. The search has to step over both by their lengths.
    for (const auto& s : {segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}), segment(0xE2, {'I', 'C', 'C'}), segment(0xE2, app2)})
        jpeg.insert(jpeg.end(), s.begin(), s.end());
    const std::vector<uint8_t> scan = {0xFF, 0xDA, 0, 2, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), scan.begin(), scan.end());

    const uint8_t* at = nullptr;
    size_t size = 0;
    ASSERT_TRUE(align::FindMpExtension(jpeg.data(), jpeg.size(), &at, &size));
    // The bytes found start after the MPF identifier, at the byte order mark, as ReadMpParallax
    // needs them.
    EXPECT_EQ(std::vector<uint8_t>(at, at + size), tiff);
    align::MpParallax p;
    std::string error;
    ASSERT_TRUE(align::ReadMpParallax(at, size, &p, &error));
    EXPECT_EQ(p.baselineM, 0.065);

    // Not found: after the scan begins, in a truncated segment, or in a file
    // that is no JPEG.
    std::vector<uint8_t> late = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    // The same segment that was found above, now behind a scan header.
    const std::vector<uint8_t> s = segment(0xE2, app2);
    late.insert(late.end(), s.begin(), s.end());
    EXPECT_FALSE(align::FindMpExtension(late.data(), late.size(), &at, &size));
    // The MPF segment takes bytes 19 to 78, so a size of 40 ends inside it.
    EXPECT_FALSE(align::FindMpExtension(jpeg.data(), 40, &at, &size));
    EXPECT_FALSE(align::FindMpExtension(tiff.data(), tiff.size(), &at, &size));
}

}  // namespace
