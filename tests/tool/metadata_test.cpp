// A photo's ICC profile and EXIF block: read beside its pixels, written into
// an output made from it with the Orientation set to 1 and the thumbnail
// gone, and left out, never a reason to fail, when they are damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <zlib.h>

#include <libexif/exif-data.h>

#include "tool/images/image_files.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

// An RGB display profile of `size` bytes (a multiple of 4, at least 144) as
// libpng accepts it: its header, one tag whose data fill the rest with a
// pattern, so that any byte lost or moved shows.
std::vector<uint8_t> IccProfile(size_t size) {
    std::vector<uint8_t> p(size, 0);
    Put32(&p, 0, static_cast<uint32_t>(size));
    Put32(&p, 8, 0x02100000);  // version 2.1
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    Put32(&p, 68, 0x0000F6D6);  // the D50 illuminant
    Put32(&p, 72, 0x00010000);
    Put32(&p, 76, 0x0000D32D);
    Put32(&p, 128, 1);  // one tag
    std::memcpy(&p[132], "desc", 4);
    Put32(&p, 136, 144);
    Put32(&p, 140, static_cast<uint32_t>(size - 144));
    for (size_t i = 144; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return p;
}

using ExifPtr = std::unique_ptr<ExifData, void (*)(ExifData*)>;

ExifPtr LoadExif(const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    ExifPtr data(exif_data_new(), exif_data_unref);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), segment.data(), static_cast<unsigned>(segment.size()));
    return data;
}

void AddEntry(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(data->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
}

// A camera's EXIF block (its TIFF structure): Orientation 6 and the camera's
// make in IFD0, and a JPEG thumbnail in IFD1.
const char* const Make = "Vergiscope Test Camera";
std::vector<uint8_t> CameraExif(const std::vector<uint8_t>& thumbnail, bool littleEndian) {
    ExifPtr data(exif_data_new(), exif_data_unref);
    const ExifByteOrder order = littleEndian ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA;
    exif_data_set_byte_order(data.get(), order);
    AddEntry(data.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)->data, order, 6);
    ExifEntry* make = exif_entry_new();
    make->tag = EXIF_TAG_MAKE;
    make->format = EXIF_FORMAT_ASCII;
    make->components = std::strlen(Make) + 1;
    make->size = static_cast<unsigned>(make->components);
    make->data = static_cast<unsigned char*>(std::malloc(make->size));  // freed by libexif's default allocator
    std::memcpy(make->data, Make, make->size);
    exif_content_add_entry(data->ifd[EXIF_IFD_0], make);
    exif_entry_unref(make);
    AddEntry(data.get(), EXIF_IFD_1, EXIF_TAG_COMPRESSION);
    data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    std::memcpy(data->data, thumbnail.data(), thumbnail.size());
    data->size = static_cast<unsigned>(thumbnail.size());
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &bytes, &size);
    std::vector<uint8_t> tiff(bytes + 6, bytes + size);
    std::free(bytes);
    // What the test relies on is there before the write.
    ExifPtr back = LoadExif(tiff);
    EXPECT_EQ(back->size, thumbnail.size());
    EXPECT_GT(back->ifd[EXIF_IFD_1]->count, 0u);
    return tiff;
}

std::vector<uint8_t> Encode(const lumivex::Image& image, tool::ImageFormat format,
                            const tool::ImageMetadata& metadata) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tool::EncodeImageBytes(image, format, tool::WriteSettings(), metadata, &bytes, &error)) << error;
    return bytes;
}

bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

const char* Name(tool::ImageFormat f) { return f == tool::ImageFormat::Png ? "PNG" : "JPEG"; }

// Written with a profile and a camera's block, read back: the profile byte
// for byte (one APP2 chunk or several), the block with Orientation 1, no
// thumbnail and the rest of its tags; decoded, the pixels as they were
// given, not turned again.
TEST(Metadata, RoundTrips) {
    const std::vector<uint8_t> thumbnail = EncodeJpeg(Gradient(16, 8, 40));
    const lumivex::Image image = Gradient(24, 16, 3);
    struct Case {
        tool::ImageFormat format;
        size_t iccSize;
        bool littleEndian;
    };
    const Case cases[] = {
        {tool::ImageFormat::Png, 560, false},     {tool::ImageFormat::Png, 150000, true},
        {tool::ImageFormat::Jpeg, 560, false},    {tool::ImageFormat::Jpeg, 560, true},
        {tool::ImageFormat::Jpeg, 150000, false},  // three APP2 chunks
    };
    for (const Case& c : cases) {
        const std::string what = std::string(Name(c.format)) + ", a profile of " + std::to_string(c.iccSize) +
                                 (c.littleEndian ? " bytes, II" : " bytes, MM");
        tool::ImageMetadata in;
        in.icc = IccProfile(c.iccSize);
        in.exif = CameraExif(thumbnail, c.littleEndian);
        const std::vector<uint8_t> file = Encode(image, c.format, in);
        ASSERT_FALSE(Contains(file, thumbnail)) << what;

        lumivex::Image decoded;
        tool::ImageMetadata out;
        std::string error;
        ASSERT_TRUE(tool::DecodeImageBytes(file.data(), file.size(), tool::ReadWatch(), &decoded, &error, nullptr, &out))
            << what << ": " << error;
        EXPECT_EQ(decoded.width(), image.width()) << what;
        EXPECT_EQ(decoded.height(), image.height()) << what;
        EXPECT_TRUE(out.icc == in.icc) << what << ": " << out.icc.size() << " bytes of profile read back";
        ASSERT_FALSE(out.exif.empty()) << what;
        ExifPtr exif = LoadExif(out.exif);
        ExifEntry* o = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        ASSERT_NE(o, nullptr) << what;
        EXPECT_EQ(exif_get_short(o->data, exif_data_get_byte_order(exif.get())), 1) << what;
        EXPECT_EQ(exif_data_get_byte_order(exif.get()), c.littleEndian ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA)
            << what;
        ExifEntry* make = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_MAKE);
        ASSERT_NE(make, nullptr) << what;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(make->data)), Make) << what;
        EXPECT_EQ(exif->size, 0u) << what << ": a thumbnail is left";
        EXPECT_EQ(exif->ifd[EXIF_IFD_1]->count, 0u) << what << ": IFD1 is left";
        if (c.format == tool::ImageFormat::Jpeg)
            EXPECT_EQ(tool::JpegExifOrientation(file.data(), file.size()), 1) << what;

        // Written without, the same image carries neither.
        const std::vector<uint8_t> stripped = Encode(image, c.format, tool::ImageMetadata());
        EXPECT_TRUE(tool::ReadImageMetadata(stripped.data(), stripped.size()).empty()) << what;
    }
}

// A camera's JPEG, turned by its Orientation as it is read: written again
// from the upright pixels, it stands the same way in every viewer.
TEST(Metadata, APhotoTurnedOnReadIsNotTurnedTwice) {
    std::vector<uint8_t> photo = WithApp1(EncodeJpeg(Gradient(32, 16, 9)), [] {
        std::vector<uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
        std::vector<uint8_t> tiff = CameraExif(EncodeJpeg(Gradient(8, 8, 1)), false);
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        return segment;
    }());
    lumivex::Image upright;
    tool::ImageMetadata metadata;
    std::string error;
    ASSERT_TRUE(tool::DecodeImageBytes(photo.data(), photo.size(), tool::ReadWatch(), &upright, &error, nullptr,
                                       &metadata)) << error;
    ASSERT_EQ(upright.width(), 16);  // turned a quarter
    ASSERT_FALSE(metadata.exif.empty());
    const std::vector<uint8_t> again = Encode(upright, tool::ImageFormat::Jpeg, metadata);
    lumivex::Image read;
    ASSERT_TRUE(tool::DecodeImageBytes(again.data(), again.size(), tool::ReadWatch(), &read, &error)) << error;
    EXPECT_EQ(read.width(), 16);
    EXPECT_EQ(read.height(), 32);
}

// render keeps the left input's profile and EXIF block in its output, the
// Orientation set to 1 and no thumbnail; --strip writes neither.
TEST(Metadata, TheOutputKeepsTheLeftInputsUnlessStripped) {
    const std::string dir = TestFolder();
    const std::vector<uint8_t> icc = IccProfile(560);
    tool::ImageMetadata given;
    given.icc = icc;
    given.exif = CameraExif(EncodeJpeg(Gradient(8, 8, 1)), false);
    const std::vector<uint8_t> left = Encode(Gradient(32, 16, 9), tool::ImageFormat::Jpeg, given);
    WriteBytes(dir + "/L.jpg", left);
    WriteBytes(dir + "/R.jpg", Encode(Gradient(32, 16, 40), tool::ImageFormat::Jpeg, tool::ImageMetadata()));
    for (const char* out : {"out.png", "out.jpg"}) {
        ToolRun r = RunTool({"render", "--left", "L.jpg", "--right", "R.jpg", "--mode", "red-blue", "-o", out}, dir);
        ASSERT_EQ(r.exitCode, 0) << r;
        const std::vector<uint8_t> written = ReadBytes(dir + "/" + out);
        const tool::ImageMetadata kept = tool::ReadImageMetadata(written.data(), written.size());
        EXPECT_EQ(kept.icc, icc) << out;
        ASSERT_FALSE(kept.exif.empty()) << out;
        ExifPtr exif = LoadExif(kept.exif);
        ASSERT_TRUE(exif) << out;
        ExifEntry* orientation = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
        ASSERT_NE(orientation, nullptr) << out;
        EXPECT_EQ(exif_get_short(orientation->data, exif_data_get_byte_order(exif.get())), 1) << out;
        EXPECT_EQ(exif->size, 0u) << out << ": the thumbnail is dropped";

        r = RunTool({"render", "--left", "L.jpg", "--right", "R.jpg", "--mode", "red-blue", "--strip", "-o", out}, dir);
        ASSERT_EQ(r.exitCode, 0) << r;
        const std::vector<uint8_t> stripped = ReadBytes(dir + "/" + out);
        EXPECT_TRUE(tool::ReadImageMetadata(stripped.data(), stripped.size()).empty()) << out;
    }
}

// PNG chunks and JPEG segments made by hand.
void Append32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG of the image with one more chunk before its IDAT; a CRC off by one when `badCrc`.
std::vector<uint8_t> PngWithChunk(const char type[4], const std::vector<uint8_t>& data, bool badCrc = false) {
    std::vector<uint8_t> png = Encode(Gradient(8, 8, 1), tool::ImageFormat::Png, tool::ImageMetadata());
    std::vector<uint8_t> chunk;
    Append32(&chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    Append32(&chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))) + badCrc);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    return png;
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

std::vector<uint8_t> Iccp(const std::vector<uint8_t>& compressed) {
    std::vector<uint8_t> data = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    data.insert(data.end(), compressed.begin(), compressed.end());
    return data;
}

// A JPEG with APP2 ICC_PROFILE chunks: {number, count, bytes} each.
struct IccChunk {
    int number, count;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> JpegWithIccChunks(const std::vector<IccChunk>& chunks) {
    std::vector<uint8_t> jpeg = EncodeJpeg(Gradient(8, 8, 1)), segments;
    for (const IccChunk& c : chunks) {
        const size_t length = 2 + 14 + c.bytes.size();
        segments.insert(segments.end(), {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        segments.insert(segments.end(), {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0});
        segments.push_back(static_cast<uint8_t>(c.number));
        segments.push_back(static_cast<uint8_t>(c.count));
        segments.insert(segments.end(), c.bytes.begin(), c.bytes.end());
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t to) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + to);
}

// Damaged, hostile or inconsistent metadata: read, the part is left out (the
// image still decodes); given to a write, nothing of it is written and the
// write succeeds.
TEST(Metadata, DamagedIsLeftOut) {
    const std::vector<uint8_t> icc = IccProfile(1000);
    std::vector<uint8_t> wrongSize = icc;
    Put32(&wrongSize, 0, 1004);
    std::vector<uint8_t> unsigned_ = icc;
    std::memcpy(&unsigned_[36], "abcd", 4);
    std::vector<uint8_t> badZlib = Compressed(icc);
    badZlib[badZlib.size() / 2] ^= 0x55;
    const std::vector<uint8_t> good = CameraExif(EncodeJpeg(Gradient(8, 8, 2)), false);
    std::vector<uint8_t> ifdOutside = good;
    Put32(&ifdOutside, 4, 0x7FFFFFF0);  // IFD0 far past the block
    std::vector<uint8_t> tagsOutside = good;
    Put32(&tagsOutside, 8 + 2 + 8, 0x7FFFFFF0);  // the first tag's value far past the block
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool iccLeftOut, exifLeftOut;
    };
    const std::vector<Case> cases = {
        {"a JPEG profile in three chunks, the second missing",
         JpegWithIccChunks({{1, 3, Part(icc, 0, 300)}, {3, 3, Part(icc, 600, 1000)}}), true, false},
        {"a JPEG profile's chunk sent twice",
         JpegWithIccChunks({{1, 2, Part(icc, 0, 500)}, {1, 2, Part(icc, 0, 500)}, {2, 2, Part(icc, 500, 1000)}}),
         true, false},
        {"JPEG chunks that disagree on their count",
         JpegWithIccChunks({{1, 2, Part(icc, 0, 500)}, {2, 3, Part(icc, 500, 1000)}}), true, false},
        {"a JPEG chunk numbered 0", JpegWithIccChunks({{0, 1, icc}}), true, false},
        {"a JPEG profile whose header gives another size", JpegWithIccChunks({{1, 1, wrongSize}}), true, false},
        {"a JPEG profile without its signature", JpegWithIccChunks({{1, 1, unsigned_}}), true, false},
        {"a PNG iCCP chunk whose CRC fails", PngWithChunk("iCCP", Iccp(Compressed(icc)), true), true, false},
        {"a PNG iCCP chunk of damaged zlib data", PngWithChunk("iCCP", Iccp(badZlib)), true, false},
        {"a PNG iCCP chunk cut short", PngWithChunk("iCCP", Iccp(Part(Compressed(icc), 0, 40))), true, false},
        {"a PNG iCCP chunk inflating past the limit",
         PngWithChunk("iCCP", Iccp(Compressed(std::vector<uint8_t>(tool::MaxIccBytes + 4096, 0)))), true, false},
        {"a PNG eXIf chunk that is no TIFF structure", PngWithChunk("eXIf", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}),
         false, true},
        {"a PNG eXIf chunk whose first IFD lies outside it", PngWithChunk("eXIf", ifdOutside), false, true},
        {"a PNG eXIf chunk cut to its header", PngWithChunk("eXIf", Part(good, 0, 10)), false, true},
        {"a JPEG EXIF block whose first IFD lies outside it",
         WithApp1(EncodeJpeg(Gradient(8, 8, 1)), [&] {
             std::vector<uint8_t> s = {'E', 'x', 'i', 'f', 0, 0};
             s.insert(s.end(), ifdOutside.begin(), ifdOutside.end());
             return s;
         }()),
         false, true},
    };
    for (const Case& c : cases) {
        lumivex::Image image;
        tool::ImageMetadata read;
        std::string error;
        ASSERT_TRUE(tool::DecodeImageBytes(c.file.data(), c.file.size(), tool::ReadWatch(), &image, &error, nullptr,
                                           &read)) << c.what << ": " << error;
        if (c.iccLeftOut) EXPECT_TRUE(read.icc.empty()) << c.what;
        // What is read may still be unusable to write: the write leaves it out.
        for (tool::ImageFormat format : {tool::ImageFormat::Png, tool::ImageFormat::Jpeg}) {
            const std::vector<uint8_t> out = Encode(image, format, read);
            const tool::ImageMetadata written = tool::ReadImageMetadata(out.data(), out.size());
            if (c.iccLeftOut) EXPECT_TRUE(written.icc.empty()) << c.what << ", written as " << Name(format);
            if (c.exifLeftOut) EXPECT_TRUE(written.exif.empty()) << c.what << ", written as " << Name(format);
        }
    }
    // The same parts undamaged are read and written, so the cases above fail for their damage alone.
    const std::vector<std::vector<uint8_t>> intact = {
        JpegWithIccChunks({{1, 3, Part(icc, 0, 300)}, {2, 3, Part(icc, 300, 600)}, {3, 3, Part(icc, 600, 1000)}}),
        JpegWithIccChunks({{2, 2, Part(icc, 500, 1000)}, {1, 2, Part(icc, 0, 500)}}),  // in any order
        PngWithChunk("iCCP", Iccp(Compressed(icc)))};
    for (const std::vector<uint8_t>& file : intact)
        EXPECT_TRUE(tool::ReadImageMetadata(file.data(), file.size()).icc == icc);
    const std::vector<uint8_t> withExif = PngWithChunk("eXIf", good);
    EXPECT_TRUE(tool::ReadImageMetadata(withExif.data(), withExif.size()).exif == good);
    EXPECT_FALSE(tool::ExifForOutput(good).empty());

    // One tag whose value lies outside the block: the tag is left out, the rest kept.
    const std::vector<uint8_t> kept = tool::ExifForOutput(tagsOutside);
    ASSERT_FALSE(kept.empty());
    ExifPtr exif = LoadExif(kept);
    EXPECT_EQ(exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr);
    ExifEntry* o = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(exif_get_short(o->data, exif_data_get_byte_order(exif.get())), 1);
}

}  // namespace
}  // namespace tooltest
