// Photos load upright: a JPEG's EXIF Orientation, read through libexif, turns
// the decoded pixels as a host turns a photo it imports; --keep-orientation
// keeps them as stored. A missing or damaged block changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "tool/images/image_files.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

// Six colours far apart, named by letters; a grid of them is written one row
// of letters per image row, as "ABC" over "DEF".
const std::map<char, ArgbPixel>& Colours() {
    static const std::map<char, ArgbPixel> colours = {
        {'A', lumivex::Argb(255, 230, 30, 30)},  {'B', lumivex::Argb(255, 30, 220, 40)},
        {'C', lumivex::Argb(255, 40, 40, 230)},  {'D', lumivex::Argb(255, 230, 220, 40)},
        {'E', lumivex::Argb(255, 220, 40, 220)}, {'F', lumivex::Argb(255, 30, 220, 230)},
    };
    return colours;
}

using Grid = std::vector<std::string>;

// Each letter of the grid as a block x block square of its colour.
lumivex::Image GridImage(const Grid& grid, int32_t block) {
    lumivex::Image image(static_cast<int32_t>(grid[0].size()) * block, static_cast<int32_t>(grid.size()) * block);
    image.generate([&](int32_t x, int32_t y) { return Colours().at(grid[y / block][x / block]); });
    return image;
}

// The image is the grid's blocks, each pixel within the tolerance (on the
// rows of one parity only, for an interlaced output, when parity is 0 or 1).
void ExpectGrid(const lumivex::Image& image, const Grid& grid, int32_t block, int tolerance, const std::string& what,
                int parity = -1) {
    const int32_t columns = static_cast<int32_t>(grid[0].size()), rows = static_cast<int32_t>(grid.size());
    ASSERT_EQ(image.width(), columns * block) << what;
    ASSERT_EQ(image.height(), rows * block) << what;
    for (int32_t y = 0; y < image.height(); ++y) {
        if (parity >= 0 && y % 2 != parity) continue;
        for (int32_t c = 0; c < columns; ++c)
            ASSERT_TRUE(NearColour(image, c * block, y, (c + 1) * block, y + 1, Colours().at(grid[y / block][c]), tolerance))
                << what << ": block " << c << " of row " << y << " is not " << grid[y / block][c];
    }
}

// The stored pixels, and how each orientation makes them stand: the eight
// ways of the EXIF standard, written out by hand.
const Grid Stored = {"ABC", "DEF"};
struct Turn {
    uint16_t orientation;
    const char* name;
    Grid upright;
};
const Turn Turns[] = {
    {1, "as stored", {"ABC", "DEF"}},
    {2, "mirrored left to right", {"CBA", "FED"}},
    {3, "turned half round", {"FED", "CBA"}},
    {4, "flipped top to bottom", {"DEF", "ABC"}},
    {5, "transposed", {"AD", "BE", "CF"}},
    {6, "turned a quarter clockwise", {"DA", "EB", "FC"}},
    {7, "transversed", {"FC", "EB", "DA"}},
    {8, "turned a quarter counter-clockwise", {"CF", "BE", "AD"}},
};

// Blocks of 16 pixels, aligned to the JPEG's 8x8 blocks, at quality 100 and
// 4:4:4 come back within a few levels of their colour.
constexpr int32_t Block = 16;
constexpr int Tolerance = 4;

std::vector<uint8_t> StoredJpeg(const Grid& grid = Stored) { return EncodeJpeg(GridImage(grid, Block), 100); }

lumivex::Image Decoded(const std::vector<uint8_t>& bytes, const tool::ReadWatch& watch = tool::ReadWatch()) {
    lumivex::Image image;
    std::string why;
    EXPECT_TRUE(tool::DecodeImageBytes(bytes.data(), bytes.size(), watch, &image, &why)) << why;
    return image;
}

TEST(OrientedImage, EveryOrientationOfANonSquareImage) {
    const lumivex::Image stored = GridImage(Stored, 1);
    for (const Turn& t : Turns) {
        lumivex::Image upright = tool::OrientedImage(stored, t.orientation);
        EXPECT_TRUE(upright.samePixels(GridImage(t.upright, 1))) << t.orientation << ", " << t.name;
    }
    // Across tiles of the copy, larger than any one: each turn and the one
    // that undoes it give back every pixel where it was.
    const lumivex::Image large = Gradient(130, 70, 5);
    const std::pair<int, int> undone[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 8}, {7, 7}, {8, 6}};
    for (const auto& p : undone)
        EXPECT_TRUE(tool::OrientedImage(tool::OrientedImage(large, p.first), p.second).samePixels(large)) << p.first;
    // A value no camera writes leaves the pixels as they are.
    for (int other : {0, 9, -1, 65535})
        EXPECT_TRUE(tool::OrientedImage(stored, other).samePixels(stored)) << other;
}

// A JPEG with the Orientation in its EXIF block, in either byte order, is
// decoded upright; with keepOrientation, as stored.
TEST(JpegOrientation, AppliedAsItIsDecoded) {
    for (const Turn& t : Turns)
        for (bool little : {false, true}) {
            std::string what = std::to_string(t.orientation) + " (" + t.name + (little ? ", II)" : ", MM)");
            std::vector<uint8_t> jpeg = WithApp1(StoredJpeg(), ExifOrientationBlock(t.orientation, little));
            EXPECT_EQ(tool::JpegExifOrientation(jpeg.data(), jpeg.size()), t.orientation) << what;
            ExpectGrid(Decoded(jpeg), t.upright, Block, Tolerance, what);
            tool::ReadWatch keep;
            keep.keepOrientation = true;
            ExpectGrid(Decoded(jpeg, keep), Stored, Block, Tolerance, what + " kept as stored");
        }
}

// The EXIF block where a camera or an editor leaves it, or missing, damaged,
// or without a valid Orientation for the image: the image decodes, and stands
// as stored unless a valid Orientation was found.
TEST(JpegOrientation, MissingOrDamagedBlocksLeaveTheImageAsStored) {
    const std::vector<uint8_t> plain = StoredJpeg();
    const std::vector<uint8_t> six = ExifOrientationBlock(6);
    const std::string exif("Exif\0\0", 6);
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    auto cut = [](std::vector<uint8_t> block, size_t size) {
        block.resize(size);
        return block;
    };
    // The Orientation's value bytes, found after its tag (0x0112, big-endian, type 3, count 1).
    auto withValue = [&](uint16_t value) {
        std::vector<uint8_t> block = six;
        const uint8_t tag[] = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
        auto at = std::search(block.begin(), block.end(), std::begin(tag), std::end(tag));
        EXPECT_NE(at, block.end());
        at[8] = static_cast<uint8_t>(value >> 8);
        at[9] = static_cast<uint8_t>(value);
        return block;
    };
    auto withTagType = [&](uint8_t type) {
        std::vector<uint8_t> block = six;
        const uint8_t tag[] = {0x01, 0x12, 0x00, 0x03};
        auto at = std::search(block.begin(), block.end(), std::begin(tag), std::end(tag));
        EXPECT_NE(at, block.end());
        at[3] = type;
        return block;
    };
    std::vector<uint8_t> xmp = bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
        int orientation;  // the one found
    };
    const Case cases[] = {
        {"no EXIF block", plain, 1},
        {"behind an XMP segment", WithApp1(WithApp1(plain, six), xmp), 6},
        {"an XMP segment alone", WithApp1(plain, xmp), 1},
        {"only the thumbnail's Orientation", WithApp1(plain, ExifOrientationBlock(6, false, 1)), 1},
        {"no byte order", WithApp1(plain, bytes(exif + std::string("XX\0*\0\0\0\x08\0\0\0\0\0\0", 14))), 1},
        {"its IFD past the block", WithApp1(plain, bytes(exif + std::string("MM\0*\x7F\0\0\0\0\0\0\0\0\0", 14))), 1},
        {"cut inside its IFD", WithApp1(plain, cut(six, 20)), 1},
        {"only its header", WithApp1(plain, bytes(exif)), 1},
        {"Orientation 0", WithApp1(plain, withValue(0)), 1},
        {"Orientation 9", WithApp1(plain, withValue(9)), 1},
        {"Orientation 0xFFFF", WithApp1(plain, withValue(0xFFFF)), 1},
        {"Orientation not a SHORT", WithApp1(plain, withTagType(4)), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool::JpegExifOrientation(c.jpeg.data(), c.jpeg.size()), c.orientation) << c.name;
        ExpectGrid(Decoded(c.jpeg), Turns[c.orientation - 1].upright, Block, Tolerance, c.name);
    }
}

// The size check sees the image as it will stand, and the copy a turn makes.
TEST(JpegOrientation, SizeCheckedAsItWillStand) {
    const int32_t w = 3 * Block, h = 2 * Block;
    const uint64_t pixels = 4 * uint64_t(w) * h;
    struct Case {
        uint16_t orientation;
        bool keep;
        int32_t width, height;
        uint64_t workBytes;  // for a baseline JPEG, only the turn's
    };
    const Case cases[] = {
        {1, false, w, h, 0},      {3, false, w, h, pixels}, {5, false, h, w, pixels},
        {6, false, h, w, pixels}, {8, false, h, w, pixels}, {6, true, w, h, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = WithApp1(StoredJpeg(), ExifOrientationBlock(c.orientation));
        int32_t seenWidth = 0, seenHeight = 0;
        uint64_t seenWork = 1;
        tool::ReadWatch watch;
        watch.keepOrientation = c.keep;
        watch.acceptSize = [&](int32_t width, int32_t height, uint64_t workBytes, std::string*) {
            seenWidth = width;
            seenHeight = height;
            seenWork = workBytes;
            return true;
        };
        lumivex::Image image = Decoded(jpeg, watch);
        std::string what = std::to_string(c.orientation) + (c.keep ? " kept" : "");
        EXPECT_EQ(seenWidth, c.width) << what;
        EXPECT_EQ(seenHeight, c.height) << what;
        EXPECT_EQ(seenWork, c.workBytes) << what;
        EXPECT_EQ(image.width(), c.width) << what;
    }
}

class OrientationTool : public ::testing::Test {
protected:
    void SetUp() override { dir = TestFolder(); }
    ToolRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        return RunTool(args, dir);
    }
    std::string dir;
};

// Every input form loads its photos upright; --keep-orientation as stored.
// The views go through "Interlace" with no offset: even rows are the left
// view, odd rows the right.
TEST_F(OrientationTool, EveryInputFormLoadsUpright) {
    // Turned a quarter clockwise, "ABC" over "DEF" stands as "DA", "EB", "FC".
    const Turn& six = Turns[5];
    WriteBytes(dir + "/L6.jpg", WithApp1(StoredJpeg(), ExifOrientationBlock(6)));
    // A side-by-side pair that stands as A beside B, stored turned a quarter
    // counter-clockwise (B above A), with Orientation 6 to turn it back.
    WriteBytes(dir + "/pair6.jpg", WithApp1(StoredJpeg({"B", "A"}), ExifOrientationBlock(6, true)));
    // An MPO whose views stand the same but are stored turned in opposite
    // ways, each with its own Orientation.
    WriteBytes(dir + "/pair.mpo",
               MakeMpo({WithApp1(StoredJpeg(), ExifOrientationBlock(6)),
                        WithApp1(StoredJpeg({"FED", "CBA"}), ExifOrientationBlock(8, true))},
                       {0x20020002u, 0x00020002u}, true));
    struct Case {
        std::vector<std::string> args;
        Grid even, odd;  // the left view's rows, the right view's
    };
    const Case cases[] = {
        {{"--left", "L6.jpg", "--no-right"}, six.upright, six.upright},
        {{"--left", "L6.jpg", "--no-right", "--keep-orientation"}, Stored, Stored},
        {{"--sbs", "pair6.jpg"}, {"A"}, {"B"}},
        {{"--sbs", "pair6.jpg", "--cross"}, {"B"}, {"A"}},
        {{"--mpo", "pair.mpo"}, six.upright, six.upright},
        {{"--mpo", "pair.mpo", "--keep-orientation"}, Stored, {"FED", "CBA"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--mode", "interlace", "-o", "out.png"});
        ToolRun r = Run(args);
        std::string what = ::testing::PrintToString(c.args);
        ASSERT_EQ(r.exitCode, 0) << what << "\n" << r;
        lumivex::Image out = ReadImage(dir + "/out.png");
        ExpectGrid(out, c.even, Block, Tolerance, what + " even rows", 0);
        ExpectGrid(out, c.odd, Block, Tolerance, what + " odd rows", 1);
    }
    // Kept as stored, the side-by-side file is split across its stored width.
    ToolRun r = Run({"--sbs", "pair6.jpg", "--keep-orientation", "--mode", "interlace", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r;
    lumivex::Image out = ReadImage(dir + "/out.png");
    EXPECT_EQ(out.width(), Block / 2);
    EXPECT_EQ(out.height(), 2 * Block);
}

}  // namespace
}  // namespace tooltest
