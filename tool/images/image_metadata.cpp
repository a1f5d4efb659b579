// What an image file carries beside its pixels: its ICC profile and its EXIF
// block, found by walking the file's own structure (JPEG segments, PNG
// chunks) with every length checked against the bytes that are there, and the
// EXIF block made fit for an output through libexif.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include <zlib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include "tool/images/image_codecs.h"

namespace tool {

namespace {

uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

const uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const uint8_t IccHeader[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

bool TiffStart(const uint8_t* p, size_t n) {
    return n >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                      (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// JPEG: the segments ahead of the image data. The first APP1 "Exif" segment
// is the EXIF block; the APP2 "ICC_PROFILE" segments are the profile in
// numbered chunks, each saying how many there are. Chunks that disagree, are
// missing or come twice leave no profile.
void JpegMetadata(const uint8_t* b, size_t n, ImageMetadata* out) {
    std::map<int, std::pair<const uint8_t*, size_t>> chunks;
    int chunkCount = -1;
    bool chunksBad = false;
    size_t pos = 2;
    for (;;) {
        while (pos + 1 < n && b[pos] == 0xFF && b[pos + 1] == 0xFF) ++pos;  // fill bytes
        if (pos + 4 > n || b[pos] != 0xFF) break;
        const uint8_t marker = b[pos + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the image data, or its end
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = size_t(b[pos + 2]) << 8 | b[pos + 3];
        if (length < 2 || n - pos - 2 < length) break;
        const uint8_t* data = b + pos + 4;
        const size_t size = length - 2;
        if (marker == 0xE1 && out->exif.empty() && size >= 6 + 8 && std::memcmp(data, ExifHeader, 6) == 0 &&
            TiffStart(data + 6, size - 6)) {
            out->exif.assign(data + 6, data + size);
        } else if (marker == 0xE2 && size > 14 && std::memcmp(data, IccHeader, 12) == 0) {
            const int number = data[12], count = data[13];
            if (number < 1 || number > count || (chunkCount >= 0 && count != chunkCount) || chunks.count(number))
                chunksBad = true;
            chunkCount = count;
            chunks[number] = {data + 14, size - 14};
        }
        pos += 2 + length;
    }
    if (chunksBad || chunkCount < 1 || chunks.size() != static_cast<size_t>(chunkCount)) return;
    size_t total = 0;
    for (const auto& c : chunks) total += c.second.second;
    if (total > MaxIccBytes) return;
    out->icc.reserve(total);
    for (const auto& c : chunks) out->icc.insert(out->icc.end(), c.second.first, c.second.first + c.second.second);
}

// A zlib stream inflated whole, at most `limit` bytes; false when it is
// damaged, cut short or longer.
bool Inflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size < UINT_MAX ? size : UINT_MAX);
    out->clear();
    uint8_t buffer[16384];
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        const int result = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buffer - z.avail_out;
        if (got > limit - out->size()) return false;
        out->insert(out->end(), buffer, buffer + got);
        if (result == Z_STREAM_END) return true;
        if (result != Z_OK) return false;  // damaged, or cut short (Z_BUF_ERROR)
    }
}

// PNG: the chunks up to IEND. iCCP holds a name, a compression method (0,
// zlib) and the profile compressed; eXIf holds the EXIF block's TIFF
// structure as it is. A chunk whose CRC fails is not used.
void PngMetadata(const uint8_t* b, size_t n, ImageMetadata* out) {
    bool haveIcc = false, haveExif = false;
    size_t pos = 8;
    while (n - pos >= 12) {
        const uint32_t length = Big32(b + pos);
        if (length > 0x7FFFFFFFu || n - pos - 12 < length) break;
        const uint8_t* type = b + pos + 4;
        const uint8_t* data = b + pos + 8;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        const bool iccp = std::memcmp(type, "iCCP", 4) == 0, exif = std::memcmp(type, "eXIf", 4) == 0;
        if (((iccp && !haveIcc) || (exif && !haveExif)) &&
            crc32(0, type, 4 + length) == Big32(data + length)) {
            if (iccp) {
                haveIcc = true;
                const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, length < 80 ? length : 80));
                const size_t at = nul ? static_cast<size_t>(nul - data) + 1 : 0;
                if (nul && at >= 2 && at + 1 < length && data[at] == 0 &&
                    !Inflate(data + at + 1, length - at - 1, MaxIccBytes, &out->icc))
                    out->icc.clear();
            } else {
                haveExif = true;
                if (length <= MaxExifBytes && TiffStart(data, length)) out->exif.assign(data, data + length);
            }
        }
        pos += 12 + length;
    }
}

// libexif's complaints about the block: any fault in its structure makes it unusable.
struct ExifLogState {
    bool corrupt = false;
};

void ExifLogged(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* state) {
    if (code == EXIF_LOG_CODE_CORRUPT_DATA || code == EXIF_LOG_CODE_NO_MEMORY)
        static_cast<ExifLogState*>(state)->corrupt = true;
}

}  // namespace

bool IccProfileUsable(const std::vector<uint8_t>& icc) {
    // The profile header's size field, its signature "acsp", and room for
    // the header and the count of its tags.
    return icc.size() >= 132 && icc.size() <= MaxIccBytes && Big32(icc.data()) == icc.size() &&
           std::memcmp(icc.data() + 36, "acsp", 4) == 0;
}

ImageMetadata ReadImageMetadata(const uint8_t* bytes, size_t size) {
    ImageMetadata out;
    ImageFormat format;
    if (!ImageFormatOfContent(bytes, size, &format)) return out;
    try {
        if (format == ImageFormat::Jpeg) JpegMetadata(bytes, size, &out);
        else PngMetadata(bytes, size, &out);
    } catch (const std::bad_alloc&) {
        return ImageMetadata();
    }
    if (!IccProfileUsable(out.icc)) out.icc.clear();
    if (out.exif.size() > MaxExifBytes) out.exif.clear();
    return out;
}

std::vector<uint8_t> ExifForOutput(const std::vector<uint8_t>& exif) {
    if (exif.size() > MaxExifBytes || !TiffStart(exif.data(), exif.size())) return {};
    // libexif reads the block as JPEG's APP1 segment holds it.
    std::vector<uint8_t> segment(ExifHeader, ExifHeader + 6);
    segment.insert(segment.end(), exif.begin(), exif.end());
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    std::unique_ptr<ExifLog, void (*)(ExifLog*)> log(exif_log_new(), exif_log_unref);
    if (!data || !log) return {};
    ExifLogState state;
    exif_log_set_func(log.get(), ExifLogged, &state);
    exif_data_log(data.get(), log.get());
    // The block as it is: no tags added, a maker note's bytes kept as they are.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), segment.data(), static_cast<unsigned>(segment.size()));
    if (state.corrupt || data->ifd[EXIF_IFD_0]->count == 0) return {};
    // The turn has been applied to the pixels.
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    ExifEntry* orientation = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (orientation) {
        if (orientation->format == EXIF_FORMAT_SHORT && orientation->components == 1 && orientation->data &&
            orientation->size >= 2)
            exif_set_short(orientation->data, order, OrientationAsStored);
        else
            exif_content_remove_entry(data->ifd[EXIF_IFD_0], orientation);
    }
    // The thumbnail no longer shows the picture: IFD1 and its JPEG go.
    // (libexif frees the thumbnail's bytes with the block.)
    data->size = 0;
    ExifContent* ifd1 = data->ifd[EXIF_IFD_1];
    while (ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data.get(), &saved, &savedSize);
    std::unique_ptr<unsigned char, void (*)(void*)> owner(saved, std::free);
    if (state.corrupt || !saved || savedSize < 6 + 8 || savedSize - 6 > MaxExifBytes ||
        std::memcmp(saved, ExifHeader, 6) != 0 || !TiffStart(saved + 6, savedSize - 6))
        return {};
    return std::vector<uint8_t>(saved + 6, saved + savedSize);
}

}  // namespace tool
