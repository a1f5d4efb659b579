// A multi-picture file whose MP index is damaged: its views are found by
// their JPEG markers instead, after the first image's end, and the reader
// says so; a file that holds no second image is still refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tool/images/mpo.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

const ArgbPixel Red = lumivex::Argb(255, 200, 40, 40), Blue = lumivex::Argb(255, 40, 40, 200),
                Green = lumivex::Argb(255, 40, 200, 40);
constexpr int32_t W = 16, H = 8;

// MakeMpo's layout, little-endian: the MP header 10 bytes in (after SOI, the
// APP2 marker and length and "MPF\0"); its IFD at 8 in it, three tags of 12
// bytes after their count (0xB000, 0xB001, 0xB002); the entries 50 bytes in,
// 16 each (attribute, size, offset from the MP header, two numbers).
constexpr size_t MpHeaderAt = 10;
constexpr size_t TagAt(size_t tag) { return MpHeaderAt + 10 + 12 * tag; }
constexpr size_t EntryAt(size_t image, size_t field) { return MpHeaderAt + 50 + 16 * image + field; }
void Set32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (size_t i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    uint32_t x = 0;
    for (size_t i = 0; i < 4; ++i) x |= uint32_t(v[at + i]) << (8 * i);
    return x;
}

std::vector<uint8_t> Pair() {
    return MakeMpo({EncodeJpeg(Flat(W, H, Red)), EncodeJpeg(Flat(W, H, Blue))}, {0x20020002u, 0x00020002u}, true);
}

struct Damage {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    const char* reason;  // in the note: what is wrong with the index
};

TEST(MpoFallback, ADamagedIndexFindsTheViewsByTheirMarkers) {
    const std::vector<uint8_t> thumbnail = EncodeJpeg(Flat(8, 8, Green));
    const Damage damages[] = {
        {"the MP Entry tag's type", [] {
             std::vector<uint8_t> f = Pair();
             f[TagAt(2) + 2] = 4;
             return f;
         }, "the MP Entry (tag 0xB002) is not a whole number of 16-byte entries"},
        {"the number of images", [] {
             std::vector<uint8_t> f = Pair();
             Set32(&f, TagAt(1) + 8, 5);
             return f;
         }, "it counts 5 images but has 2 MP entries"},
        {"the byte order", [] {
             std::vector<uint8_t> f = Pair();
             f[MpHeaderAt] = 'X';
             return f;
         }, "no byte order"},
        {"an offset that wraps round to the first image", [] {
             std::vector<uint8_t> f = Pair();
             Set32(&f, EntryAt(1, 8), 0xFFFFFFF6u);
             Set32(&f, EntryAt(1, 4), Get32(f, EntryAt(0, 4)));
             return f;
         }, "image 2 of the MP index"},
        {"the second entry pointing at a thumbnail inside the first image", [&] {
             std::vector<uint8_t> f = MakeMpo({WithApp1(EncodeJpeg(Flat(W, H, Red)), thumbnail),
                                               EncodeJpeg(Flat(W, H, Blue))}, {0x20020002u, 0x00020002u}, true);
             const size_t at = static_cast<size_t>(std::search(f.begin(), f.end(), thumbnail.begin(), thumbnail.end()) - f.begin());
             Set32(&f, EntryAt(1, 4), static_cast<uint32_t>(thumbnail.size()));
             Set32(&f, EntryAt(1, 8), static_cast<uint32_t>(at - MpHeaderAt));
             return f;
         }, "starts inside image 1"},
        {"two entries naming the same picture, a preview between the views", [&] {
             std::vector<uint8_t> f = MakeMpo({EncodeJpeg(Flat(W, H, Red)), thumbnail, EncodeJpeg(Flat(W, H, Blue))},
                                              {0x20030000u, 0x00020002u, 0x00020002u}, true);
             Set32(&f, EntryAt(2, 4), Get32(f, EntryAt(1, 4)));
             Set32(&f, EntryAt(2, 8), Get32(f, EntryAt(1, 8)));
             return f;
         }, "images 2 and 3 both start at byte "},
    };
    for (const Damage& d : damages) {
        const std::vector<uint8_t> file = d.file();
        std::vector<tool::MpoEntry> entries;
        std::string error;
        ASSERT_FALSE(tool::ReadMpoIndex(file, &entries, &error)) << d.what << ": the index is not damaged";
        lumivex::Image left, right;
        std::string note;
        tool::ReadFailure failure;
        ASSERT_TRUE(tool::DecodeMpoPair(file, tool::ReadWatch(), tool::ReadWatch(), &left, &right, &error, &failure,
                                        &note)) << d.what << ": " << error;
        EXPECT_THAT(note, HasSubstr("the MP index is damaged: ")) << d.what;
        EXPECT_THAT(note, HasSubstr(d.reason)) << d.what;
        EXPECT_THAT(note, HasSubstr("the right image was found by its JPEG markers instead")) << d.what;
        ASSERT_EQ(left.width(), W) << d.what;
        ASSERT_EQ(right.width(), W) << d.what << ": the preview was taken";
        EXPECT_TRUE(NearColour(left, 0, 0, W, H, Red, 8)) << d.what;
        EXPECT_TRUE(NearColour(right, 0, 0, W, H, Blue, 8)) << d.what;
    }
}

// With the index whole, there is no note; without a second image, or
// without an index at all, no fallback.
TEST(MpoFallback, OnlyForADamagedIndexOfAFileWithASecondImage) {
    lumivex::Image left, right;
    std::string error, note = "unchanged";
    tool::ReadFailure failure;
    ASSERT_TRUE(tool::DecodeMpoPair(Pair(), tool::ReadWatch(), tool::ReadWatch(), &left, &right, &error, &failure,
                                    &note)) << error;
    EXPECT_EQ(note, "");

    std::vector<uint8_t> alone = Pair();
    alone[TagAt(2) + 2] = 4;
    alone.resize(Get32(alone, EntryAt(0, 4)));  // the first image and nothing after it
    EXPECT_FALSE(tool::DecodeMpoPair(alone, tool::ReadWatch(), tool::ReadWatch(), &left, &right, &error, &failure,
                                     &note));
    EXPECT_THAT(error, HasSubstr("the MP Entry (tag 0xB002) is not a whole number"));
    EXPECT_THAT(error, HasSubstr("; no second JPEG image follows the first (bytes 0 to "));

    // Two JPEGs one after the other, but no MP index: not an MPO.
    std::vector<uint8_t> plain = EncodeJpeg(Flat(W, H, Red)), second = EncodeJpeg(Flat(W, H, Blue));
    plain.insert(plain.end(), second.begin(), second.end());
    EXPECT_FALSE(tool::DecodeMpoPair(plain, tool::ReadWatch(), tool::ReadWatch(), &left, &right, &error, &failure,
                                     &note));
    EXPECT_THAT(error, HasSubstr("no APP2 \"MPF\" segment"));

    // The first image cut off before its end.
    std::vector<uint8_t> cut = Pair();
    cut[TagAt(2) + 2] = 4;
    cut.resize(Get32(cut, EntryAt(0, 4)) - 2);
    EXPECT_FALSE(tool::DecodeMpoPair(cut, tool::ReadWatch(), tool::ReadWatch(), &left, &right, &error, &failure,
                                     &note));
    EXPECT_THAT(error, HasSubstr("its first image does not end"));
}

// The tool renders such a file and warns of the damage.
TEST(MpoFallback, TheToolWarns) {
    const std::string dir = TestFolder();
    std::vector<uint8_t> file = Pair();
    file[TagAt(2) + 2] = 4;
    WriteBytes(dir + "/damaged.mpo", file);
    ToolRun r = RunTool({"render", "--mpo", "damaged.mpo", "--mode", "interlace", "-o", "out.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_THAT(r.err, HasSubstr("vergiscope: warning: --mpo damaged.mpo: the MP index is damaged: "));
    EXPECT_THAT(r.err, HasSubstr("the right image was found by its JPEG markers instead"));
    lumivex::Image out = ReadImage(dir + "/out.png");
    EXPECT_TRUE(NearColour(out, 0, 1, W, 2, Blue, 8));
    EXPECT_TRUE(NearColour(out, 0, 0, W, 1, Red, 8));
}

}  // namespace
}  // namespace tooltest
