// The tool's image files: what is refused, and how it is named; what PNG and
// JPEG files decode to, the same on every build; how they are written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tool/images/image_files.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

void Append32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG chunk with its length and CRC.
void AppendChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
    Append32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    Append32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// The PNG signature and a header chunk (8-bit RGBA), nothing after it.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
    Append32(&ihdr, width);
    Append32(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    AppendChunk(&png, "IHDR", ihdr);
    return png;
}

// A real JPEG whose frame header claims another size.
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height) {
    std::vector<uint8_t> jpeg = EncodeJpeg(Gradient(16, 16, 3));
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

std::vector<uint8_t> FirstPart(std::vector<uint8_t> bytes, size_t percent) {
    bytes.resize(bytes.size() * percent / 100);
    return bytes;
}

// The bytes of a literal, NULs included, without the final one.
template <size_t N>
std::vector<uint8_t> Text(const char (&s)[N]) {
    return std::vector<uint8_t>(s, s + N - 1);
}

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder();
        WritePng(dir + "/R.png", Gradient(8, 4, 2));
    }
    ToolRun renderLeft(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"render", "--left", name, "--right", "R.png", "-o", "o.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args, dir);
    }
    std::string dir;
};

// Only PNG and JPEG are read, known by their first bytes; anything else is
// named. A file cut short is refused, not filled in.
TEST_F(ImageFilesTest, RefusedByWhatTheyAre) {
    std::vector<uint8_t> png, jpeg = EncodeJpeg(Gradient(40, 30, 5));
    WritePng(dir + "/whole.png", Gradient(40, 30, 5));
    png = ReadBytes(dir + "/whole.png");
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string why;  // after "cannot decode image: --left NAME: "
    };
    const Case cases[] = {
        {"anim.gif", Text("GIF89a\x01\x00\x01\x00\x80\x00\x00"), "it is a GIF image; only PNG and JPEG images are read"},
        {"pic.png", Text("BM\x3A\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"), "it is a BMP image"},
        {"pic.ppm", Text("P6\n2 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"), "it is a PPM image"},
        {"pic.pgm", Text("P5 2 2 255 \x01\x02\x03\x04"), "it is a PGM image"},
        {"pic.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, "it is a TIFF image"},
        {"big.tif", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, "it is a TIFF image"},
        {"pic.webp", Text("RIFF\x10\x00\x00\x00WEBPVP8 "), "it is a WebP image"},
        {"notes.png", Text("hello, w\xC3\xB6rld\n"), "it is a text file"},
        {"empty.png", {}, "it is an empty file"},
        {"noise.jpg", {0x00, 0x13, 0xF7, 0x80, 0x01}, "it is data of no kind the tool knows"},
        {"cut.png", FirstPart(png, 60), "a damaged PNG image ("},
        {"cut.jpg", FirstPart(jpeg, 60), "a damaged JPEG image ("},
        {"sig.png", std::vector<uint8_t>(png.begin(), png.begin() + 8), "a damaged PNG image ("},
    };
    for (const Case& c : cases) {
        WriteBytes(dir + "/" + c.name, c.bytes);
        ToolRun r = renderLeft(c.name);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: cannot decode image: --left " + c.name + ": " + c.why)) << c.name;
        EXPECT_FALSE(Exists(dir + "/o.png")) << c.name;
    }
    // The name does not matter: a PNG called .jpg and a JPEG called .png are read.
    WriteBytes(dir + "/png.jpg", png);
    WriteBytes(dir + "/jpeg.png", jpeg);
    for (const char* name : {"png.jpg", "jpeg.png"}) {
        ToolRun r = renderLeft(name);
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r;
        EXPECT_EQ(ReadImage(dir + "/o.png").width(), 40) << name;
    }
}

// A header that declares more pixels than a frame can hold is refused as too
// large, with the limit, before any pixel is decoded: these files hold none.
TEST_F(ImageFilesTest, TooLargeFromTheHeader) {
    WriteBytes(dir + "/big.png", PngHeader(16000, 16000));
    WriteBytes(dir + "/big.jpg", JpegClaiming(16000, 16000));
    WriteBytes(dir + "/wide.jpg", JpegClaiming(65535, 16));
    WriteBytes(dir + "/almost.png", PngHeader(16383, 16384));  // 65536 bytes under the limit alone
    WritePng(dir + "/L128.png", Gradient(128, 128, 1));         // 65536 bytes, twice as the input layer
    // Stored 16000 wide, standing 16000 high: checked as it stands, with the turn's copy.
    WriteBytes(dir + "/big6.jpg", WithApp1(JpegClaiming(16000, 12000), ExifOrientationBlock(6)));
    struct Case {
        std::vector<std::string> args;
        std::string message;  // after "vergiscope: "
        std::string also;
    };
    const Case cases[] = {
        {{"--left", "big.png", "--right", "R.png"},
         "image too large: --left big.png: 16000x16000 pixels need 1024000000 bytes (2048000000 with the copy of its "
         "size that the frame makes): more than the 1073741824 bytes (1 GiB)",
         "32-bit process"},
        {{"--left", "big.jpg", "--right", "R.png"}, "image too large: --left big.jpg: 16000x16000 pixels need", "1073741824"},
        {{"--sbs", "big.png"}, "image too large: --sbs big.png: 16000x16000 pixels need", "1073741824"},
        {{"--left", "big6.jpg", "--right", "R.png"},
         "image too large: --left big6.jpg: 12000x16000 pixels need 768000000 bytes (1536000000 with the copy of its "
         "size that the frame makes), 768000000 more bytes while it is decoded: more than the 1073741824 bytes",
         ""},
        {{"--left", "wide.jpg", "--right", "R.png"},
         "image too large: --left wide.jpg: 65535x16 pixels; a JPEG image is read up to 65500 pixels", "1073741824"},
        // With the frame's other images: the left view and the output of its size.
        {{"--left", "L128.png", "--right", "almost.png"},
         "image too large: --right almost.png: 16383x16384 pixels need 1073676288 bytes, beside the 131072 bytes of "
         "the frame's other images: more than the 1073741824 bytes",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", "o.png"});
        ToolRun r = RunTool(args, dir);
        EXPECT_EQ(r.exitCode, 1) << c.args[1] << "\n" << r;
        EXPECT_THAT(r.err, StartsWith("vergiscope: " + c.message)) << c.args[1];
        EXPECT_THAT(r.err, HasSubstr(c.also)) << c.args[1];
    }
}

// Only regular files are read, and a file's size is checked before it is read.
TEST_F(ImageFilesTest, OnlyRegularFilesOfATolerableSize) {
    std::filesystem::create_directory(dir + "/folder.png");
    {
        std::ofstream(dir + "/huge.png", std::ios::binary).put('\x89');
    }
    std::filesystem::resize_file(dir + "/huge.png", tool::MaxImageBytes + 1);  // sparse
    struct Case {
        std::string name, why;
    };
    std::vector<Case> cases = {
        {"folder.png", "it is a folder, not a regular file"},
        {"huge.png", "the file has 1073741825 bytes, more than the 1073741824 an image file may have"},
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    cases.push_back({"pipe.png", "it is a FIFO (named pipe), not a regular file"});
    cases.push_back({"/dev/zero", "it is a character device, not a regular file"});
#endif
    for (const Case& c : cases) {
        ToolRun r = renderLeft(c.name);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r;
        EXPECT_EQ(r.err, "vergiscope: cannot read image: --left " + c.name + ": " + c.why + "\n") << c.name;
    }
    std::filesystem::remove(dir + "/huge.png");
}

TEST(EscapeFileText, EveryByteThatIsNotPrintableAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"IHDR: CRC error", "IHDR: CRC error"},
        {"\x1B[7m", "\\x1B[7m"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\tnew\nline\r", "tab\\x09new\\x0Aline\\x0D"},
        {"\x7F\x9B\xFF", "\\x7F\\x9B\\xFF"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::EscapeFileText(c.first), c.second) << c.second;
}

// A chunk type of ESC [ 7 m: the decoder's complaint reaches the terminal
// without a control byte.
TEST_F(ImageFilesTest, ControlBytesFromAFileAreEscaped) {
    std::vector<uint8_t> png = PngHeader(2, 2);
    AppendChunk(&png, "\x1B[7m", {'x'});
    WriteBytes(dir + "/esc.png", png);
    ToolRun r = renderLeft("esc.png");
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: cannot decode image: --left esc.png: a damaged PNG image (")) << r;
    EXPECT_THAT(r.err, HasSubstr("1B"));
    for (char c : r.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << static_cast<int>(c);
}

tool::ReadWatch NoWatch() { return tool::ReadWatch(); }

lumivex::Image Decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    lumivex::Image image;
    std::string why;
    EXPECT_TRUE(tool::DecodeImageBytes(bytes.data(), bytes.size(), NoWatch(), &image, &why)) << why;
    if (error) *error = why;
    return image;
}

std::vector<uint8_t> Encode(const lumivex::Image& image, tool::ImageFormat format, const tool::WriteSettings& s) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tool::EncodeImageBytes(image, format, s, &bytes, &error)) << error;
    return bytes;
}

// PNG keeps every pixel, alpha included, at the quick settings and at the
// smallest; an opaque image is written without alpha (colour type 2).
TEST(PngFiles, RoundTripExact) {
    lumivex::Image translucent(29, 5);
    translucent.generate([](int32_t x, int32_t y) {
        return lumivex::Argb(static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>(x * 31), static_cast<uint8_t>(y * 50),
                             static_cast<uint8_t>(x ^ y));
    });
    struct Case {
        const char* name;
        lumivex::Image image;
        uint8_t colourType;
    };
    const Case cases[] = {
        {"opaque gradient", Gradient(33, 7, 9), 2},
        {"translucent", translucent, 6},
        {"one transparent pixel", Flat(1, 1, lumivex::Argb(0, 0, 0, 0)), 6},
        {"padded rows", lumivex::Image(5, 3, 4 * 5 + 12, lumivex::Argb(255, 1, 2, 3)), 2},
    };
    for (const Case& c : cases)
        for (bool smallest : {false, true}) {
            tool::WriteSettings s;
            s.pngSmallest = smallest;
            std::vector<uint8_t> png = Encode(c.image, tool::ImageFormat::Png, s);
            ASSERT_GT(png.size(), 26u) << c.name;
            EXPECT_EQ(png[25], c.colourType) << c.name;
            EXPECT_TRUE(Decode(png).samePixels(c.image)) << c.name << (smallest ? " (smallest)" : "");
        }
}

// A PNG is loaded as stored: its eXIf chunk, which few programs write or
// heed, is not read.
TEST(PngFiles, ExifChunkNotApplied) {
    const lumivex::Image stored = Gradient(6, 3, 4);
    const std::vector<uint8_t> png = Encode(stored, tool::ImageFormat::Png, tool::WriteSettings());
    const std::vector<uint8_t> block = ExifOrientationBlock(6);
    const size_t afterHeader = 8 + 25;  // the signature and the IHDR chunk
    std::vector<uint8_t> tagged(png.begin(), png.begin() + afterHeader);
    AppendChunk(&tagged, "eXIf", std::vector<uint8_t>(block.begin() + 6, block.end()));  // without "Exif\0\0"
    tagged.insert(tagged.end(), png.begin() + afterHeader, png.end());
    EXPECT_TRUE(Decode(tagged).samePixels(stored));
}

// The sampling factors of the luma component in a JPEG's frame header:
// 0x11 is 4:4:4 (chroma at full resolution), 0x22 is 4:2:0.
int LumaSampling(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 2; i + 11 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return jpeg[i + 11];
    return -1;
}

TEST_F(ImageFilesTest, JpegChromaIs444UnlessAsked) {
    struct Case {
        std::vector<std::string> extra;
        int luma;
    };
    const Case cases[] = {
        {{}, 0x11},
        {{"--quality", "30"}, 0x11},
        {{"--quality", "100"}, 0x11},
        {{"--chroma", "444", "--quality", "60"}, 0x11},
        {{"--chroma", "420"}, 0x22},
        {{"--chroma", "420", "--quality", "100"}, 0x22},
    };
    WritePng(dir + "/L.png", Gradient(24, 16, 1));
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "--left", "L.png", "--right", "R.png", "-o", "out.jpg"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun r = RunTool(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r;
        std::vector<uint8_t> jpeg = ReadBytes(dir + "/out.jpg");
        EXPECT_EQ(LumaSampling(jpeg), c.luma) << ::testing::PrintToString(c.extra);
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);  // whole, to the end-of-image marker
    }
    ToolRun r = RunTool({"render", "--left", "L.png", "--right", "R.png", "-o", "out.jpg", "--chroma", "422"}, dir);
    EXPECT_EQ(r.exitCode, 2) << r;
    EXPECT_THAT(r.err, StartsWith("vergiscope: render: --chroma 422: give 444 or 420"));
}

// The committed fixtures cover the kinds of PNG and JPEG the decoders
// convert: palette with transparency, 1- and 16-bit gray, gray with alpha,
// RGB with a transparent colour, interlacing, JPEG at 4:2:0, 4:2:2 and 4:4:4,
// progressive, gray and CMYK. Their pixels are the same on every build (the
// Windows build compiles the same library versions), also when an EXIF block
// put in at test time turns them upright. The PNG hashes are also those of the
// decoder the tool used before.
// FNV-1a over the pixels, row by row, in the module's byte order: fixed here,
// whatever hash the host uses for its own checks.
uint64_t PixelsFnv1a(const lumivex::Image& image) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t i = 0; i < 4 * image.width(); ++i) {
            h ^= image.row(y)[i];
            h *= 1099511628211ull;
        }
    return h;
}

TEST(DecodedPixels, SameOnEveryBuild) {
    struct Case {
        const char* file;
        int32_t width, height;
        uint64_t hash;
        uint16_t orientation = 0;  // of an EXIF block put in; 0 for none
    };
    const Case cases[] = {
        {"palette4-trns.png", 13, 7, 0x995b34e1f17084e4ULL},
        {"gray1.png", 19, 5, 0xaadf04eca9eaddfcULL},
        {"gray16.png", 9, 5, 0x5ac2c99352cff628ULL},
        {"grayalpha-adam7.png", 17, 11, 0xa48aea92d4e0f7fbULL},
        {"rgb8-trns.png", 7, 4, 0xc62f920db43d8bc2ULL},
        {"rgb16-trns.png", 6, 6, 0xcdab2645bdfb1d62ULL},
        {"rgba16-adam7.png", 11, 9, 0x18d6ba640c68e992ULL},
        {"ycc420.jpg", 37, 23, 0x186e8f781a1a2b5eULL},
        {"ycc422.jpg", 37, 23, 0x0e9ec32269fe652fULL},
        {"ycc444.jpg", 37, 23, 0x91e547aaf81a6846ULL},
        {"progressive420.jpg", 37, 23, 0x04ae8a9bd9ddc039ULL},
        {"gray.jpg", 21, 13, 0x1bc71bd1850a8042ULL},
        {"cmyk.jpg", 15, 9, 0xf0815b96325b8ddcULL},
        {"ycc444.jpg", 37, 23, 0x3000b4a26e12499aULL, 4},
        {"ycc444.jpg", 23, 37, 0x29de1721b0f51c7aULL, 6},
        {"progressive420.jpg", 23, 37, 0x6f02daf19f564299ULL, 7},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.file) + (c.orientation ? " turned by " + std::to_string(c.orientation) : "");
        std::vector<uint8_t> bytes = ReadBytes(std::string(VERGISCOPE_FIXTURES) + "/" + c.file);
        if (c.orientation) bytes = WithApp1(bytes, ExifOrientationBlock(c.orientation));
        lumivex::Image image = Decode(bytes);
        EXPECT_EQ(image.width(), c.width) << what;
        EXPECT_EQ(image.height(), c.height) << what;
        EXPECT_EQ(PixelsFnv1a(image), c.hash) << what << std::hex << " 0x" << PixelsFnv1a(image);
    }
}

// A decode stops when its watch says so, also inside libjpeg's reading of a
// progressive image, and gives back no image.
TEST(DecodeStops, WhenTheWatchSaysSo) {
    const std::string fixtures = VERGISCOPE_FIXTURES;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"png", Encode(Gradient(64, 64, 1), tool::ImageFormat::Png, tool::WriteSettings())},
        {"interlaced png", ReadBytes(fixtures + "/rgba16-adam7.png")},
        {"baseline jpeg", Encode(Gradient(64, 64, 1), tool::ImageFormat::Jpeg, tool::WriteSettings())},
        {"progressive jpeg", ReadBytes(fixtures + "/progressive420.jpg")},
    };
    for (const Case& c : cases) {
        int calls = 0;
        tool::ReadWatch watch;
        watch.progress = [&](int64_t done, int64_t total) {
            EXPECT_LE(done, total) << c.name;
            return ++calls < 2;
        };
        lumivex::Image image;
        std::string error;
        tool::ReadFailure failure = tool::ReadFailure::None;
        EXPECT_FALSE(tool::DecodeImageBytes(c.bytes.data(), c.bytes.size(), watch, &image, &error, &failure)) << c.name;
        EXPECT_EQ(failure, tool::ReadFailure::Stopped) << c.name << ": " << error;
        EXPECT_EQ(calls, 2) << c.name;
        EXPECT_TRUE(image.empty()) << c.name;
    }
}


// A progressive JPEG's scans, each from its start-of-scan marker to the
// marker after its data.
std::vector<std::vector<uint8_t>> Scans(const std::vector<uint8_t>& jpeg) {
    std::vector<std::vector<uint8_t>> scans;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        size_t end = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == 0xDA) {
            // Data run to a marker that is neither a stuffed 0xFF nor a restart.
            while (end + 1 < jpeg.size() &&
                   !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
            scans.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return scans;
}

// The JPEG with these scans, in this order, sent `times` more before its end marker.
std::vector<uint8_t> WithScansAgain(std::vector<uint8_t> jpeg, const std::vector<std::vector<uint8_t>>& scans,
                                    int times) {
    std::vector<uint8_t> more;
    for (int i = 0; i < times; ++i)
        for (const std::vector<uint8_t>& scan : scans) more.insert(more.end(), scan.begin(), scan.end());
    jpeg.insert(jpeg.end() - 2, more.begin(), more.end());
    return jpeg;
}

// A hostile progressive JPEG sends scans again and again, each a pass over
// the whole image, to keep the decoder busy for minutes. Sent out of their
// order, the library warns of an inconsistent progression: that is damage.
// Sent in an order it takes (the DC scans, first and refinement, again and
// again), more than 500 scans are refused, as libjpeg-turbo's own decoders
// of untrusted files do; 500 decode as the file itself.
TEST(JpegScans, RepeatedScansAreRefused) {
    const std::vector<uint8_t> jpeg = ReadBytes(std::string(VERGISCOPE_FIXTURES) + "/progressive420.jpg");
    const std::vector<std::vector<uint8_t>> scans = Scans(jpeg);
    ASSERT_EQ(scans.size(), 10u);
    // Its first scan is the DC's first (Ah 0, Al 1), its seventh the DC's
    // refinement (Ah 1, Al 0): Ss, Se and Ah/Al close the scan's header.
    auto band = [&](size_t i) {
        const std::vector<uint8_t>& h = scans[i];
        const size_t at = 5 + 2 * size_t(h[4]);
        return std::vector<int>{h[at], h[at + 1], h[at + 2]};
    };
    ASSERT_EQ(band(0), (std::vector<int>{0, 0, 0x01}));
    ASSERT_EQ(band(6), (std::vector<int>{0, 0, 0x10}));
    const std::vector<std::vector<uint8_t>> dc = {scans[0], scans[6]};
    const std::vector<uint8_t> full = WithScansAgain(jpeg, dc, 245);  // 10 + 490 scans
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;  // null: decodes as the file itself
    };
    const Case cases[] = {
        {"the last scan twice", WithScansAgain(jpeg, {scans.back()}, 1),
         "a damaged JPEG image (Inconsistent progression sequence for component 0 coefficient 1)"},
        {"the last scan 300 times", WithScansAgain(jpeg, {scans.back()}, 300),
         "a damaged JPEG image (Inconsistent progression sequence"},
        {"another component's refinement again", WithScansAgain(jpeg, {scans[7]}, 1),
         "a damaged JPEG image (Inconsistent progression sequence for component 2 coefficient 1)"},
        {"501 scans", WithScansAgain(full, {scans[0]}, 1), "a damaged JPEG image (more than 500 scans"},
        {"600 scans", WithScansAgain(full, dc, 50), "a damaged JPEG image (more than 500 scans"},
        {"500 scans", full, nullptr},
        {"the file itself", jpeg, nullptr},
    };
    const lumivex::Image original = Decode(jpeg);
    for (const Case& c : cases) {
        lumivex::Image image;
        std::string error;
        tool::ReadFailure failure = tool::ReadFailure::None;
        bool decoded = tool::DecodeImageBytes(c.bytes.data(), c.bytes.size(), NoWatch(), &image, &error, &failure);
        if (c.says) {
            EXPECT_FALSE(decoded) << c.what;
            EXPECT_EQ(failure, tool::ReadFailure::Damaged) << c.what;
            EXPECT_THAT(error, StartsWith(c.says)) << c.what;
            EXPECT_TRUE(image.empty()) << c.what;
        } else {
            ASSERT_TRUE(decoded) << c.what << ": " << error;
            EXPECT_TRUE(image.samePixels(original)) << c.what;
        }
    }
}

}  // namespace
}  // namespace tooltest
