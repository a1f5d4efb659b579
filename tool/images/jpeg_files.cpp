// JPEG files through libjpeg-turbo, read into and written from the module's
// byte order. As in image_files.cpp, every function that calls setjmp holds
// only plain data, so that a longjmp never skips a destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "tool/images/image_codecs.h"

namespace tool {
namespace codecs {

namespace {

struct JpegState {  // plain data
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    int code;
    int stopped;
    const ReadWatch* watch;
};

JpegState* StateOf(j_common_ptr c) { return reinterpret_cast<JpegState*>(c->err); }

void JpegFault(j_common_ptr c) {
    JpegState* s = StateOf(c);
    c->err->format_message(c, s->text);
    s->code = c->err->msg_code;
    std::longjmp(s->jump, 1);
}

// A fault of our own, found between the library's calls.
[[noreturn]] void JpegFail(j_common_ptr c, const char* text) {
    JpegState* s = StateOf(c);
    std::snprintf(s->text, sizeof s->text, "%s", text);
    s->code = -1;
    std::longjmp(s->jump, 1);
}

// Warnings are counted, never printed. Two are faults: data that end early
// (the library would fill the rest of the image with grey), and scans out of
// a progression's order (a file that sends its scans again to keep the
// decoder busy; the library would go on decoding them all).
void JpegMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    if (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_BOGUS_PROGRESSION) JpegFault(c);
    c->err->num_warnings++;
}

// Each scan of a progressive image is a pass over all of it: a file of a few
// kilobytes that repeats a scan, in an order the library takes, thousands of
// times keeps it busy for minutes. Encoders write about ten; libjpeg-turbo's
// own decoders of untrusted files stop past 500.
constexpr int MaxJpegScans = 500;

void JpegOutput(j_common_ptr) {}

void JpegProgress(j_common_ptr c) {
    JpegState* s = StateOf(c);
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > MaxJpegScans)
        JpegFail(c, "more than 500 scans, far more than an encoder writes");
    const jpeg_progress_mgr* p = c->progress;
    if (p->pass_limit <= 0 || p->total_passes <= 0) return;
    int64_t done = int64_t(p->completed_passes) * 1000 + int64_t(p->pass_counter) * 1000 / p->pass_limit;
    if (!Continue(*s->watch, done, int64_t(p->total_passes) * 1000)) {
        s->stopped = 1;
        std::longjmp(s->jump, 1);
    }
}

void InitJpegState(JpegState* s, const ReadWatch* watch) {
    std::memset(s, 0, sizeof *s);
    jpeg_std_error(&s->manager);
    s->manager.error_exit = JpegFault;
    s->manager.emit_message = JpegMessage;
    s->manager.output_message = JpegOutput;
    s->progress.progress_monitor = JpegProgress;
    s->watch = watch;
}

struct JpegInfo {
    JDIMENSION width, height;
    uint64_t workBytes;  // the whole image's coefficients, for a progressive or multi-scan image
    int cmyk;
};

bool JpegReadHeader(jpeg_decompress_struct* d, JpegState* s, const uint8_t* bytes, size_t size, int* created,
                    JpegInfo* out) {
    if (setjmp(s->jump)) return false;
    d->err = &s->manager;
    jpeg_create_decompress(d);
    *created = 1;
    d->progress = &s->progress;
    jpeg_mem_src(d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(d, TRUE);
    out->cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
    // The module's order, alpha (always opaque) first, straight from the decoder.
    d->out_color_space = out->cmyk ? JCS_CMYK : JCS_EXT_ARGB;
    jpeg_calc_output_dimensions(d);
    out->width = d->output_width;
    out->height = d->output_height;
    out->workBytes = 0;
    if (d->progressive_mode || d->comps_in_scan < d->num_components)
        for (int i = 0; i < d->num_components; ++i) {
            const jpeg_component_info& c = d->comp_info[i];
            out->workBytes += uint64_t(c.width_in_blocks) * (uint64_t(c.height_in_blocks) + uint64_t(c.v_samp_factor)) *
                              DCTSIZE2 * sizeof(JCOEF);
        }
    return true;
}

// Ink to light the way Adobe's (inverted) CMYK is stored: each colour times
// black, into the module's order in place.
void CmykToArgb(uint8_t* p, int32_t width) {
    for (int32_t x = 0; x < width; ++x, p += 4) {
        unsigned k = p[3];
        uint8_t rgb[3];
        for (int i = 0; i < 3; ++i) {
            unsigned t = p[i] * k + 128;
            rgb[i] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
        }
        p[0] = 255;
        p[1] = rgb[0];
        p[2] = rgb[1];
        p[3] = rgb[2];
    }
}

// Rows handed to libjpeg-turbo at a time: its largest row group.
constexpr int JpegRowsAtOnce = 16;

struct JpegRows {
    lumivex::Image* image;
    int cmyk;
};

bool JpegReadRows(jpeg_decompress_struct* d, JpegState* s, JpegRows* r) {
    if (setjmp(s->jump)) return false;
    jpeg_start_decompress(d);
    if (d->output_width != static_cast<JDIMENSION>(r->image->width()) ||
        d->output_height != static_cast<JDIMENSION>(r->image->height()) || d->output_components != 4)
        JpegFail(reinterpret_cast<j_common_ptr>(d), "the decoder's output differs from its header");
    while (d->output_scanline < d->output_height) {
        const JDIMENSION y = d->output_scanline;
        JSAMPROW rows[JpegRowsAtOnce];
        JDIMENSION n = d->output_height - y < JDIMENSION(JpegRowsAtOnce) ? d->output_height - y : JpegRowsAtOnce;
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = r->image->row(static_cast<int32_t>(y + i));
        JDIMENSION got = jpeg_read_scanlines(d, rows, n);
        if (got == 0) JpegFail(reinterpret_cast<j_common_ptr>(d), "a row was not decoded");
        if (r->cmyk)
            for (JDIMENSION i = 0; i < got; ++i) CmykToArgb(rows[i], r->image->width());
    }
    jpeg_finish_decompress(d);
    return true;
}

class JpegReader {
public:
    explicit JpegReader(const ReadWatch* watch) {
        std::memset(&d, 0, sizeof d);
        InitJpegState(&state, watch);
    }
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&d);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    jpeg_decompress_struct d;
    JpegState state;
    int created = 0;
};

struct JpegOut {
    unsigned char* data;
    unsigned long size;
};

// The metadata's segments, as plain data: an empty one is not written.
struct JpegExtras {
    const uint8_t* icc;
    size_t iccSize;
    const uint8_t* exif;  // with its "Exif\0\0" header
    size_t exifSize;
};

bool JpegWriteAll(jpeg_compress_struct* c, JpegState* s, int* created, JpegOut* out, const lumivex::Image* image,
                  int quality, int chroma420, const JpegExtras* extras) {
    if (setjmp(s->jump)) return false;
    c->err = &s->manager;
    jpeg_create_compress(c);
    *created = 1;
    jpeg_mem_dest(c, &out->data, &out->size);
    c->image_width = static_cast<JDIMENSION>(image->width());
    c->image_height = static_cast<JDIMENSION>(image->height());
    c->input_components = 4;
    c->in_color_space = JCS_EXT_XRGB;  // the module's order; its first byte, alpha, is not written
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    // Luma is sampled 2x2 by default (4:2:0); 1x1 keeps every pixel's colour (4:4:4).
    if (!chroma420) c->comp_info[0].h_samp_factor = c->comp_info[0].v_samp_factor = 1;
    // An EXIF file has its APP1 segment first, where JFIF would put APP0.
    if (extras->exifSize > 0) c->write_JFIF_header = FALSE;
    jpeg_start_compress(c, TRUE);
    if (extras->exifSize > 0)
        jpeg_write_marker(c, JPEG_APP0 + 1, extras->exif, static_cast<unsigned int>(extras->exifSize));
    if (extras->iccSize > 0) jpeg_write_icc_profile(c, extras->icc, static_cast<unsigned int>(extras->iccSize));
    while (c->next_scanline < c->image_height) {
        // The encoder only reads the rows it is given.
        JSAMPROW rows[JpegRowsAtOnce];
        const JDIMENSION y = c->next_scanline;
        JDIMENSION n = c->image_height - y < JDIMENSION(JpegRowsAtOnce) ? c->image_height - y : JpegRowsAtOnce;
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = const_cast<uint8_t*>(image->row(static_cast<int32_t>(y + i)));
        if (jpeg_write_scanlines(c, rows, n) == 0) JpegFail(reinterpret_cast<j_common_ptr>(c), "a row was not encoded");
    }
    jpeg_finish_compress(c);
    return true;
}

class JpegWriter {
public:
    JpegWriter() {
        std::memset(&c, 0, sizeof c);
        InitJpegState(&state, nullptr);
    }
    ~JpegWriter() {
        if (created) jpeg_destroy_compress(&c);
        std::free(out.data);
    }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    jpeg_compress_struct c;
    JpegState state;
    int created = 0;
    JpegOut out = {nullptr, 0};
};

}  // namespace

bool DecodeJpeg(const uint8_t* bytes, size_t size, const ReadWatch& watch, lumivex::Image* image,
                std::string* error, ReadFailure* failure) {
    JpegReader reader(&watch);
    auto damaged = [&]() {
        SetFailure(error, failure, ReadFailure::Damaged,
                   "a damaged JPEG image (" + EscapeFileText(reader.state.text) + ")");
        return false;
    };
    JpegInfo info = {};
    if (!JpegReadHeader(&reader.d, &reader.state, bytes, size, &reader.created, &info)) {
        if (reader.state.code == JERR_IMAGE_TOO_BIG) {
            SetFailure(error, failure, ReadFailure::TooLarge,
                       std::to_string(reader.d.image_width) + "x" + std::to_string(reader.d.image_height) +
                           " pixels; a JPEG image is read up to " + std::to_string(JPEG_MAX_DIMENSION) +
                           " pixels across and down, and the images of a frame take at most " + MaxImageBytesText);
            return false;
        }
        return damaged();
    }
    // The size is checked as the image will stand. The decoder gives back its
    // buffers when it finishes, before the turn takes its copy of the pixels.
    const int orientation = watch.keepOrientation ? OrientationAsStored : JpegExifOrientation(bytes, size);
    const bool swapped = OrientationSwapsSides(orientation);
    uint64_t workBytes = info.workBytes;
    if (orientation != OrientationAsStored) workBytes = std::max(workBytes, 4 * uint64_t(info.width) * info.height);
    if (!SizeAccepted(watch, swapped ? info.height : info.width, swapped ? info.width : info.height, workBytes, error,
                      failure))
        return false;
    *image = lumivex::Image(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height));
    JpegRows rows = {image, info.cmyk};
    if (JpegReadRows(&reader.d, &reader.state, &rows)) {
        if (orientation != OrientationAsStored) *image = OrientedImage(*image, orientation);
        return true;
    }
    *image = lumivex::Image();
    if (reader.state.stopped) {
        SetFailure(error, failure, ReadFailure::Stopped, "stopped while it was decoded");
        return false;
    }
    return damaged();
}

bool EncodeJpeg(const lumivex::Image& image, const WriteSettings& settings, const ImageMetadata& metadata,
                std::vector<uint8_t>* bytes, std::string* error) {
    if (settings.jpegQuality < 1 || settings.jpegQuality > 100) {
        *error = "a JPEG quality is 1 to 100, not " + std::to_string(settings.jpegQuality);
        return false;
    }
    std::vector<uint8_t> exif = ExifForOutput(metadata.exif);
    if (!exif.empty()) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
    const bool icc = IccProfileUsable(metadata.icc);
    const JpegExtras extras = {icc ? metadata.icc.data() : nullptr, icc ? metadata.icc.size() : 0, exif.data(),
                               exif.size()};
    JpegWriter writer;
    if (!JpegWriteAll(&writer.c, &writer.state, &writer.created, &writer.out, &image, settings.jpegQuality,
                      settings.jpegChroma420, &extras)) {
        *error = "the JPEG encoder failed: " + EscapeFileText(writer.state.text);
        return false;
    }
    bytes->assign(writer.out.data, writer.out.data + writer.out.size);
    return true;
}

}  // namespace codecs
}  // namespace tool
