#include "tool/images/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <png.h>
#include <zlib.h>
#include <libexif/exif-data.h>

#include "tool/images/image_codecs.h"

namespace tool {

std::string EscapeFileText(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// --- What a file is ---------------------------------------------------------------

namespace {

bool StartsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length, size_t at = 0) {
    return size >= at + length && std::memcmp(bytes + at, signature, length) == 0;
}

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPng(const uint8_t* b, size_t n) { return n >= 8 && std::memcmp(b, PngSignature, 8) == 0; }
bool IsJpeg(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Printable ASCII, tabs and line ends, or UTF-8 sequences, in the first bytes.
bool LooksLikeText(const uint8_t* b, size_t n) {
    size_t end = n < 4096 ? n : 4096;
    for (size_t i = 0; i < end; ++i) {
        uint8_t c = b[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7F)) continue;
        int follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (follow < 0 || c == 0xC0 || c == 0xC1) return false;
        for (int k = 1; k <= follow; ++k) {
            if (i + k >= end) return i + k >= n ? false : true;  // cut at the end of the sample
            if ((b[i + k] & 0xC0) != 0x80) return false;
        }
        i += static_cast<size_t>(follow);
    }
    return true;
}

}  // namespace

std::string DescribeContent(const uint8_t* b, size_t n) {
    struct Known {
        const char* signature;
        size_t length;
        size_t at;
        const char* name;
    };
    static const Known known[] = {
        {"GIF87a", 6, 0, "a GIF image"},
        {"GIF89a", 6, 0, "a GIF image"},
        {"BM", 2, 0, "a BMP image"},
        {"II*\0", 4, 0, "a TIFF image"},
        {"MM\0*", 4, 0, "a TIFF image"},
        {"8BPS", 4, 0, "a Photoshop (PSD) image"},
        {"#?RADIANCE", 10, 0, "a Radiance HDR image"},
        {"#?RGBE", 6, 0, "a Radiance HDR image"},
        {"qoif", 4, 0, "a QOI image"},
        {"WEBP", 4, 8, "a WebP image"},
        {"ftypavif", 8, 4, "an AVIF image"},
        {"ftypheic", 8, 4, "a HEIF image"},
        {"ftypmif1", 8, 4, "a HEIF image"},
        {"\0\0\0\x0CjP  ", 8, 0, "a JPEG 2000 image"},
        {"\xFF\x4F\xFF\x51", 4, 0, "a JPEG 2000 image"},
        {"\0\0\0\x0CJXL ", 8, 0, "a JPEG XL image"},
        {"\xFF\x0A", 2, 0, "a JPEG XL image"},
        {"\0\0\1\0", 4, 0, "a Windows icon (ICO)"},
        {"%PDF", 4, 0, "a PDF document"},
        {"PK\3\4", 4, 0, "a ZIP archive"},
        {"\x1F\x8B", 2, 0, "a gzip file"},
        {"\x7F" "ELF", 4, 0, "an ELF program or library"},
        {"MZ", 2, 0, "a Windows program or library"},
    };
    if (n == 0) return "an empty file";
    if (IsPng(b, n)) return "a PNG image";
    if (IsJpeg(b, n)) return "a JPEG image";
    for (const Known& k : known)
        if (StartsWith(b, n, k.signature, k.length, k.at)) return k.name;
    // Netpbm: "P1" to "P7" and a blank.
    if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(b[2])) {
        static const char* const netpbm[] = {"a PBM image", "a PGM image", "a PPM image", "a PBM image",
                                             "a PGM image", "a PPM image", "a PAM image"};
        return netpbm[b[1] - '1'];
    }
    if (n >= 3 && b[0] == 'P' && (b[1] == 'F' || b[1] == 'f') && std::isspace(b[2])) return "a PFM image";
    if (LooksLikeText(b, n)) return "a text file";
    if (StartsWith(b, n, reinterpret_cast<const char*>(PngSignature), n < 8 ? n : 8)) return "a PNG image cut short";
    if (n < 3 && b[0] == 0xFF && (n == 1 || b[1] == 0xD8)) return "a JPEG image cut short";
    return "data of no kind the tool knows";
}

bool ImageFormatOfContent(const uint8_t* bytes, size_t size, ImageFormat* format) {
    if (IsPng(bytes, size)) *format = ImageFormat::Png;
    else if (IsJpeg(bytes, size)) *format = ImageFormat::Jpeg;
    else return false;
    return true;
}

bool ImageFormatForPath(const std::string& path, ImageFormat* format) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") *format = ImageFormat::Png;
    else if (ext == "jpg" || ext == "jpeg") *format = ImageFormat::Jpeg;
    else return false;
    return true;
}

// --- Orientation ------------------------------------------------------------------

int JpegExifOrientation(const uint8_t* bytes, size_t size) {
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    if (!data) return OrientationAsStored;
    // The block as it is stored: libexif is not to add the tags the standard
    // asks for. It looks for the block among the segments ahead of the image
    // data, which a 32-bit length reaches.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), bytes, static_cast<unsigned>(size < UINT_MAX ? size : UINT_MAX));
    // The first IFD describes the image; the second, its thumbnail.
    const ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components != 1 || !e->data || e->size < 2)
        return OrientationAsStored;
    int value = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : OrientationAsStored;
}

lumivex::Image OrientedImage(const lumivex::Image& stored, int orientation) {
    if (orientation < 2 || orientation > 8) return stored;
    const int32_t w = stored.width(), h = stored.height();
    const bool swap = OrientationSwapsSides(orientation);
    // Whether the stored columns, and the stored rows, are read from their far end.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    lumivex::Image upright(swap ? h : w, swap ? w : h);
    const int32_t uw = upright.width(), uh = upright.height();
    // Upright pixel (x, y) is stored pixel (column, row): along x and y as
    // they are, or, swapped, x along the stored rows and y along the columns.
    // In tiles, so that a quarter turn's reads down a column stay in the cache.
    constexpr int32_t Tile = 64;
    for (int32_t ty = 0; ty < uh; ty += Tile)
        for (int32_t tx = 0; tx < uw; tx += Tile)
            for (int32_t y = ty; y < uh && y < ty + Tile; ++y) {
                uint8_t* out = upright.row(y) + 4 * static_cast<size_t>(tx);
                for (int32_t x = tx; x < uw && x < tx + Tile; ++x, out += 4) {
                    int32_t column = swap ? y : x, row = swap ? x : y;
                    if (mirror) column = w - 1 - column;
                    if (flip) row = h - 1 - row;
                    std::memcpy(out, stored.row(row) + 4 * static_cast<size_t>(column), 4);
                }
            }
    return upright;
}

// --- Decoding ---------------------------------------------------------------------
//
// libpng and libjpeg report a fault by longjmp. Every function below that
// calls setjmp holds only plain data (pointers, integers, the libraries' C
// structures), so a longjmp never skips a destructor; the C++ objects (the
// image, the row buffer, the libraries' structures' owners) are made and
// destroyed in the functions around them. Warnings are never printed. The JPEG
// side is in jpeg_files.cpp.

namespace codecs {

bool Continue(const ReadWatch& watch, int64_t done, int64_t total) noexcept {
    if (!watch.progress) return true;
    try {
        return watch.progress(done, total);
    } catch (...) {
        return true;  // a failure to show progress is no reason to stop
    }
}

void SetFailure(std::string* error, ReadFailure* failure, ReadFailure kind, const std::string& why) {
    if (error) *error = why;
    if (failure) *failure = kind;
}

bool SizeAccepted(const ReadWatch& watch, uint64_t width, uint64_t height, uint64_t workBytes, std::string* error,
                  ReadFailure* failure) {
    std::string why;
    if (width > INT32_MAX || height > INT32_MAX) {
        why = std::to_string(width) + "x" + std::to_string(height) + " pixels are beyond any image the tool reads (" +
              MaxImageBytesText + " at most)";
    } else if (4 * width * height > MaxImageBytes) {
        why = std::to_string(width) + "x" + std::to_string(height) + " pixels need " +
              std::to_string(4 * width * height) + " bytes, more than the " + MaxImageBytesText +
              " the images of a frame may take together in a 32-bit process";
    } else if (!watch.acceptSize ||
               watch.acceptSize(static_cast<int32_t>(width), static_cast<int32_t>(height), workBytes, &why)) {
        return true;
    }
    SetFailure(error, failure, ReadFailure::TooLarge, why);
    return false;
}

}  // namespace codecs

namespace {

using codecs::Continue;
using codecs::SetFailure;
using codecs::SizeAccepted;

// PNG ---------------------------------------------------------------------------------

struct PngState {  // plain data: the read position and the first fault's text
    const uint8_t* data;
    size_t size;
    size_t at;
    char error[256];
};

void PngReadBytes(png_structp png, png_bytep out, size_t n) {
    PngState* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (s->size - s->at < n) png_error(png, "the file ends early (cut short)");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

void PngFault(png_structp png, png_const_charp text) {
    PngState* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", text ? text : "unknown fault");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct PngInfo {
    png_uint_32 width, height;
    int passes;
    size_t rowBytes;
};

// Reads up to the pixels and asks libpng for 8-bit RGBA rows.
bool PngReadHeader(png_structp png, png_infop info, PngInfo* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the caller checks the size
    // An ancillary chunk (a decompressed iCCP, say) is never given more
    // memory than the largest metadata kept. libpng's eXIf reader allocates
    // whatever length the chunk declares, so the decoder skips eXIf: the
    // metadata is read from the file's own bytes (ReadImageMetadata).
    png_set_chunk_malloc_max(png, MaxIccBytes + 1024);
    static const png_byte eXIf[] = {'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, eXIf, 1);
    png_read_info(png, info);
    png_byte type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    png_set_expand(png);  // a palette to RGB, gray under 8 bits to 8, tRNS to alpha
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    // The module's order: alpha first, opaque where the file has none.
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    else
        png_set_swap_alpha(png);
    out->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->rowBytes = png_get_rowbytes(png, info);
    return true;
}

struct PngRows {
    lumivex::Image* image;
    const ReadWatch* watch;
    int passes;
    int stopped;
};

bool PngReadRows(png_structp png, PngRows* r) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int32_t height = r->image->height();
    const int64_t total = static_cast<int64_t>(r->passes) * height;
    for (int pass = 0; pass < r->passes; ++pass) {
        for (int32_t y = 0; y < height; ++y) {
            // An interlaced image's later passes fill in the earlier ones' rows.
            png_read_row(png, r->image->row(y), nullptr);
            if (!Continue(*r->watch, static_cast<int64_t>(pass) * height + y + 1, total)) {
                r->stopped = 1;
                return false;
            }
        }
    }
    png_read_end(png, nullptr);
    return true;
}

class PngReader {
public:
    explicit PngReader(PngState* state) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, PngFault, PngWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (png_ && info_) png_set_read_fn(png_, state, PngReadBytes);
    }
    ~PngReader() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool DecodePng(const uint8_t* bytes, size_t size, const ReadWatch& watch, lumivex::Image* image,
               std::string* error, ReadFailure* failure) {
    // The size first, from the header chunk itself, before libpng sees
    // anything: a size too large is reported as that, whatever follows.
    bool checked = false;
    if (size >= 24 && Big32(bytes + 8) == 13 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        uint32_t w = Big32(bytes + 16), h = Big32(bytes + 20);
        if (w > 0 && h > 0) {
            if (!SizeAccepted(watch, w, h, 0, error, failure)) return false;
            checked = true;
        }
    }
    PngState state = {bytes, size, 0, {0}};
    PngReader reader(&state);
    if (!reader.info()) {
        SetFailure(error, failure, ReadFailure::Damaged, "libpng could not start (out of memory)");
        return false;
    }
    auto damaged = [&]() {
        SetFailure(error, failure, ReadFailure::Damaged, "a damaged PNG image (" + EscapeFileText(state.error) + ")");
        return false;
    };
    PngInfo info = {};
    if (!PngReadHeader(reader.png(), reader.info(), &info)) return damaged();
    if (!checked && !SizeAccepted(watch, info.width, info.height, 0, error, failure)) return false;
    if (info.rowBytes != 4 * static_cast<size_t>(info.width)) {
        SetFailure(error, failure, ReadFailure::Damaged, "a PNG image libpng does not give as 8-bit RGBA");
        return false;
    }
    *image = lumivex::Image(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height));
    PngRows rows = {image, &watch, info.passes, 0};
    if (PngReadRows(reader.png(), &rows)) return true;
    *image = lumivex::Image();
    if (rows.stopped) {
        SetFailure(error, failure, ReadFailure::Stopped, "stopped while it was decoded");
        return false;
    }
    return damaged();
}


}  // namespace

bool DecodeImageBytes(const uint8_t* bytes, size_t size, const ReadWatch& watch, lumivex::Image* image,
                      std::string* error, ReadFailure* failure, ImageMetadata* metadata) {
    if (failure) *failure = ReadFailure::None;
    ImageFormat format;
    if (!ImageFormatOfContent(bytes, size, &format)) {
        SetFailure(error, failure, ReadFailure::NotAnImage,
                   "it is " + DescribeContent(bytes, size) + "; only PNG and JPEG images are read");
        return false;
    }
    try {
        const bool decoded = format == ImageFormat::Png ? DecodePng(bytes, size, watch, image, error, failure)
                                                        : codecs::DecodeJpeg(bytes, size, watch, image, error, failure);
        if (decoded && metadata) *metadata = ReadImageMetadata(bytes, size);
        return decoded;
    } catch (const std::bad_alloc&) {
        *image = lumivex::Image();
        SetFailure(error, failure, ReadFailure::TooLarge, "out of memory while it was decoded");
        return false;
    }
}

std::string FileKindText(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFCHR: return "a character device";
#ifdef S_IFIFO
        case S_IFIFO: return "a FIFO (named pipe)";
#endif
#ifdef S_IFBLK
        case S_IFBLK: return "a block device";
#endif
#ifdef S_IFSOCK
        case S_IFSOCK: return "a socket";
#endif
        default: return "a special file";
    }
}

bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
    auto systemError = [](const char* otherwise) { return std::string(errno != 0 ? std::strerror(errno) : otherwise); };
    auto notRegular = [&](unsigned mode) {
        std::string kind = FileKindText(mode);
        *error = (kind.compare(0, 4, "not ") == 0 ? "it is " + kind : "it is " + kind + ", not a regular file");
        return false;
    };
    errno = 0;
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        *error = systemError("cannot find it");
        return false;
    }
    if ((s.st_mode & S_IFMT) != S_IFREG) return notRegular(s.st_mode);
#ifdef _WIN32
    int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // Not blocking, should the name have become a FIFO since stat.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0) {
        *error = systemError("cannot open it");
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() {
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
        }
    } closer{fd};
    if (fstat(fd, &s) != 0 || (s.st_mode & S_IFMT) != S_IFREG) return notRegular(s.st_mode);
    uint64_t size = static_cast<uint64_t>(s.st_size);
    if (size > maxBytes) {
        *error = "the file has " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                 " an image file may have";
        return false;
    }
    bytes->assign(static_cast<size_t>(size), 0);
    size_t done = 0;
    while (done < bytes->size()) {
        size_t want = bytes->size() - done;
        if (want > (1u << 30)) want = 1u << 30;
        errno = 0;
#ifdef _WIN32
        int n = _read(fd, bytes->data() + done, static_cast<unsigned>(want));
#else
        ssize_t n = read(fd, bytes->data() + done, want);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n < 0) {
            *error = "a read failed: " + systemError("unknown error");
            return false;
        }
        if (n == 0) break;  // the file shrank while it was read
        done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    return true;
}

bool ReadImageFile(const std::string& path, const ReadWatch& watch, lumivex::Image* image, std::string* error,
                   ReadFailure* failure, ImageMetadata* metadata) {
    if (failure) *failure = ReadFailure::None;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, MaxImageBytes, &bytes, error)) {
        if (failure) *failure = ReadFailure::Unreadable;
        return false;
    }
    return DecodeImageBytes(bytes.data(), bytes.size(), watch, image, error, failure, metadata);
}

// --- Encoding ---------------------------------------------------------------------

namespace {

struct PngSink {  // plain data
    std::vector<uint8_t>* out;
    char error[256];
};

void PngWriteBytes(png_structp png, png_bytep data, size_t n) {
    PngSink* s = static_cast<PngSink*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        s->out->insert(s->out->end(), data, data + n);
    } catch (...) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

void PngWriteFault(png_structp png, png_const_charp text) {
    PngSink* s = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", text ? text : "unknown fault");
    png_longjmp(png, 1);
}

// The metadata's chunks, as plain data: an empty one is not written.
struct PngExtras {
    const uint8_t* icc;
    size_t iccSize;
    const uint8_t* exif;
    size_t exifSize;
};

bool PngWriteAll(png_structp png, png_infop info, const lumivex::Image* image, int opaque, int smallest,
                 const PngExtras* extras) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width()), static_cast<png_uint_32>(image->height()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A profile libpng finds at odds with the image (a grey one, say) is
    // dropped with a warning, not made a reason to fail.
    png_set_benign_errors(png, 1);
    if (extras->iccSize > 0)
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, extras->icc,
                     static_cast<png_uint_32>(extras->iccSize));
    if (extras->exifSize > 0)
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(extras->exifSize), const_cast<png_bytep>(extras->exif));
    if (smallest) {
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    } else {
        // Quick: the Sub filter and zlib's search for runs alone. A
        // photograph's grain leaves little for a longer search to find, so
        // its file is about as small as at zlib's level 2, in half the time;
        // flat, drawn pictures come out larger.
        png_set_compression_level(png, 1);
        png_set_compression_strategy(png, Z_RLE);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_write_info(png, info);
    // The rows go in in the module's order: libpng moves alpha last, or drops
    // it for an opaque image, which is written as RGB.
    if (opaque) png_set_filler(png, 0, PNG_FILLER_BEFORE);
    else png_set_swap_alpha(png);
    for (int32_t y = 0; y < image->height(); ++y) png_write_row(png, image->row(y));
    png_write_end(png, nullptr);
    return true;
}

class PngWriter {
public:
    explicit PngWriter(PngSink* sink) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, PngWriteFault, PngWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (png_ && info_) png_set_write_fn(png_, sink, PngWriteBytes, PngFlush);
    }
    ~PngWriter() { png_destroy_write_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

bool Opaque(const lumivex::Image& image) {
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4)
            if (p[0] != 255) return false;
    }
    return true;
}

bool EncodePng(const lumivex::Image& image, const WriteSettings& settings, const ImageMetadata& metadata,
               std::vector<uint8_t>* bytes, std::string* error) {
    // Room for the file at its largest (the rows stored with no gain at
    // all, and the chunks around them), so that it never moves as it grows:
    // the pages not written are never touched.
    const size_t row = 1 + 4 * static_cast<size_t>(image.width());
    const size_t raw = row * static_cast<size_t>(image.height());
    try {
        bytes->reserve(raw + raw / 256 + (size_t(64) << 10));
    } catch (const std::bad_alloc&) {
        // it grows as it is written instead
    }
    PngSink sink = {bytes, {0}};
    PngWriter writer(&sink);
    if (!writer.info()) {
        *error = "libpng could not start (out of memory)";
        return false;
    }
    const bool icc = IccProfileUsable(metadata.icc);
    const std::vector<uint8_t> exif = ExifForOutput(metadata.exif);
    const PngExtras extras = {icc ? metadata.icc.data() : nullptr, icc ? metadata.icc.size() : 0, exif.data(),
                              exif.size()};
    if (PngWriteAll(writer.png(), writer.info(), &image, Opaque(image), settings.pngSmallest, &extras))
        return true;
    *error = "the PNG encoder failed: " + EscapeFileText(sink.error);
    return false;
}


}  // namespace

bool EncodeImageBytes(const lumivex::Image& image, ImageFormat format, const WriteSettings& settings,
                      std::vector<uint8_t>* bytes, std::string* error) {
    return EncodeImageBytes(image, format, settings, ImageMetadata(), bytes, error);
}

bool EncodeImageBytes(const lumivex::Image& image, ImageFormat format, const WriteSettings& settings,
                      const ImageMetadata& metadata, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    if (image.empty()) {
        *error = "the image is empty";
        return false;
    }
    try {
        return format == ImageFormat::Png ? EncodePng(image, settings, metadata, bytes, error)
                                          : codecs::EncodeJpeg(image, settings, metadata, bytes, error);
    } catch (const std::bad_alloc&) {
        bytes->clear();
        *error = "out of memory while it was encoded";
        return false;
    }
}

}  // namespace tool
