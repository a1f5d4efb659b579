// The image services: newBuffer, disposeBuffer, fillBuffer and copyScaled.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/scaled_copy.h"
#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

namespace {

// Makes, fills, scales and frees pixel buffers for the module. An entry in `buffers` owns the
// pixels, while the module holds a record whose host bytes carry a tag; disposal finds the entry
// through that tag, not through the record's address. Entries stay in order of making, and their
// serials come from the counter that parameter checkouts draw on too, so the two can be ordered
// against each other. Filling and scaling check the images first, then the rectangles, and only
// then write. Bad arguments are refused; a broken rule of use is reported as an error and the
// disposal still goes through.
constexpr uint32_t BufferMagic = 0x4258564Cu;      // bytes 'L' 'V' 'X' 'B'
constexpr uint32_t DeadBufferMagic = 0x4458564Cu;  // bytes 'L' 'V' 'X' 'D'
constexpr int32_t BufferRowPadding = 16;           // bytes after each row of a made buffer
// 2^26 is 67,108,864 pixels, or 256 MiB at 4 bytes each. The limit is on the product of the sizes:
// 8192x8192 just passes, 8192x8193 is refused.
constexpr size_t MaxBufferPixels = size_t(1) << 26;

// A rectangle in 32-bit numbers, so that a whole image of any size fits.
struct Box {
    int32_t top, left, bottom, right;
    // Bottom and right are exclusive, so 0,0,10,10 fits a 10x10 image. Equal edges pass as well,
    // so callers have to cope with a rectangle of no width or height.
    bool inside(int32_t width, int32_t height) const {
        return top >= 0 && left >= 0 && top <= bottom && left <= right && bottom <= height && right <= width;
    }
};
Box BoxOf(const HostRect& r) { return Box{r.top, r.left, r.bottom, r.right}; }


}  // namespace

int32_t Host::Impl::newBuffer(int32_t width, int32_t height, uint32_t flags, PixelBuffer* record) {
    std::string args = "ref=" + Hex(ref) + ", width=" + Num(width) + ", height=" + Num(height) + ", flags=" +
                       Hex(flags) + ", out=" + Ptr(record);
    const char* s = "newBuffer";
    if (record == nullptr) return refuse(s, args, HostErrBadArgument, "no record to fill");
    if (width < 0 || height < 0) return refuse(s, args, HostErrBadArgument, "negative size");
    if (flags != 0) return refuse(s, args, HostErrBadArgument, "unknown flags " + Hex(flags));
    if (static_cast<size_t>(width) * static_cast<size_t>(height) > MaxBufferPixels)
        return refuse(s, args, HostErrOutOfMemory, "no memory for " + Num(width) + "x" + Num(height) + " pixels");
    Buffer buffer;
    try {
        // A row takes 4 bytes a pixel plus the padding, so a width of 10 gives 56 bytes a row.
        // disposeBuffer later looks at that padding for writes past a row's end.
        buffer.image.reset(new Image(width, height, 4 * width + BufferRowPadding,
                                     ArgbPixel{FreshByte, FreshByte, FreshByte, FreshByte}));
    } catch (const std::bad_alloc&) {
        return refuse(s, args, HostErrOutOfMemory, "no memory for " + Num(width) + "x" + Num(height) + " pixels");
    }
    // Id and serial are drawn after the allocation, so a refused call uses up neither.
    buffer.id = nextBufferId++;
    buffer.serial = ++serial;
    buffer.record = record;
    // The fill covers the whole record, so it has to come before the tag and the description,
    // which it would otherwise wipe out.
    memset(record, FillByte, sizeof *record);
    // The id goes in with its complement, which lets disposeBuffer tell a tag from chance bytes:
    // id 5 is paired with 0xFFFFFFFA.
    uint32_t tag[3] = {BufferMagic, buffer.id, ~buffer.id};
    memcpy(record->hostBytes0, tag, sizeof tag);
    buffer.image->describe(record);
    std::string note = "buffer #" + Num(buffer.id) + " at " + Ptr(record->data);
    buffers.push_back(std::move(buffer));
    return done(s, args, ErrNone, note);
}

int32_t Host::Impl::disposeBuffer(PixelBuffer* record) {
    std::string args = "ref=" + Hex(ref) + ", buffer=" + (record ? Ptr(record) + " " + BufferText(record) : "null");
    const char* s = "disposeBuffer";
    if (record == nullptr) return refuse(s, args, HostErrBadArgument, "no buffer");
    uint32_t tag[3];
    memcpy(tag, record->hostBytes0, sizeof tag);
    // A dead tag gets past this test so that a second disposal reaches the search below and is
    // refused as a repeat, not as a buffer the host never made.
    if ((tag[0] != BufferMagic && tag[0] != DeadBufferMagic) || tag[2] != ~tag[1])
        return refuse(s, args, HostErrUnknownResource, "the host did not make this buffer");
    size_t at = 0;
    while (at < buffers.size() && buffers[at].id != tag[1]) ++at;
    if (at == buffers.size()) {
        if (disposedBuffers.count(tag[1]))
            return refuse(s, args, HostErrUnknownResource, "buffer #" + Num(tag[1]) + " was disposed of twice");
        return refuse(s, args, HostErrUnknownResource, "the host did not make buffer #" + Num(tag[1]));
    }
    Buffer& b = buffers[at];
    // The module can write to its record, so the fields are compared with the image the host kept.
    // A mismatch is reported, and the disposal goes on with the host's own entry.
    if (record->data != b.image->data() || record->width != b.image->width() || record->height != b.image->height() ||
        record->rowBytes != b.image->rowBytes())
        error("disposeBuffer: the record of buffer #" + Num(b.id) + " no longer describes it");
    // Buffers are to be disposed of newest first. The vector is in order of making, so with #1, #2
    // and #3 alive, disposing of #2 reports #3, the last element.
    if (at + 1 != buffers.size())
        error("disposeBuffer: buffer #" + Num(b.id) + " was disposed of before buffer #" + Num(buffers.back().id) +
              ", which was made after it");
    bool padding = true;
    {
        // The inner block ends the stopwatch as soon as the padding is checked. The check must
        // precede the erase, which destroys the image.
        Stopwatch timed(&reply.checkSeconds);
        padding = b.image->paddingIntact();
    }
    if (!padding) error("the module wrote past the last pixel of a row of buffer #" + Num(b.id));
    // Copied out because b refers into the vector and no longer names this buffer after the erase.
    uint32_t id = b.id;
    buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(at));
    disposedBuffers.insert(id);
    tag[0] = DeadBufferMagic;
    memcpy(record->hostBytes0, tag, sizeof tag);
    return done(s, args, ErrNone, "buffer #" + Num(id));
}

int32_t Host::Impl::fillBuffer(const ArgbPixel* colour, const HostRect* rect, PixelBuffer* image) {
    std::string args = "ref=" + Hex(ref) + ", colour=" +
                       (colour ? "{" + Num(colour->alpha) + "," + Num(colour->red) + "," + Num(colour->green) + "," +
                                     Num(colour->blue) + "}"
                               : std::string("null")) +
                       ", rect=" + RectText(rect) + ", image=" + BufferText(image);
    std::string why = checkImage("image", image, true);
    if (!why.empty()) return refuse("fillBuffer", args, HostErrBadArgument, why);
    // No rectangle means the whole image. The bounds are half open: top 1, left 2, bottom 3, right
    // 5 fills rows 1 and 2, columns 2 to 4.
    Box r = rect ? BoxOf(*rect) : Box{0, 0, image->height, image->width};
    if (!r.inside(image->width, image->height))
        return refuse("fillBuffer", args, HostErrBadRect,
                      "rectangle " + RectText(rect) + " is not inside the " + Num(image->width) + "x" +
                          Num(image->height) + " image");
    ArgbPixel c = colour ? *colour : ArgbPixel{0, 0, 0, 0};  // the default: transparent black
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // Rows are found by rowBytes, not by width, so any bytes after the last pixel of a row
        // stay untouched.
        uint8_t* p = image->data + static_cast<size_t>(y) * static_cast<size_t>(image->rowBytes);
        for (int32_t x = r.left; x < r.right; ++x) memcpy(p + 4 * static_cast<size_t>(x), &c, 4);
    }
    return done("fillBuffer", args, ErrNone);
}

int32_t Host::Impl::copyScaled(PixelBuffer* source, PixelBuffer* dest, const HostRect* sourceRect,
                               const HostRect* destRect) {
    std::string args = "ref=" + Hex(ref) + ", source=" + BufferText(source) + ", dest=" + BufferText(dest) +
                       ", sourceRect=" + RectText(sourceRect) + ", destRect=" + RectText(destRect);
    const char* s = "copyScaled";
    std::string why = checkImage("source", source, false);
    if (why.empty()) why = checkImage("destination", dest, true);
    if (!why.empty()) return refuse(s, args, HostErrBadArgument, why);
    Box sr = sourceRect ? BoxOf(*sourceRect) : Box{0, 0, source->height, source->width};
    Box dr = destRect ? BoxOf(*destRect) : Box{0, 0, dest->height, dest->width};
    if (!sr.inside(source->width, source->height))
        return refuse(s, args, HostErrBadRect,
                      "source rectangle " + RectText(sourceRect) + " is not inside the " + Num(source->width) + "x" +
                          Num(source->height) + " source");
    if (!dr.inside(dest->width, dest->height))
        return refuse(s, args, HostErrBadRect,
                      "destination rectangle " + RectText(destRect) + " is not inside the " + Num(dest->width) + "x" +
                          Num(dest->height) + " destination");
    int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // Tested before the empty source, so when both are empty nothing is written. Past these two
    // tests all four sizes are at least 1, as ResampleArgb requires.
    if (dw == 0 || dh == 0) return done(s, args, ErrNone, "empty destination, nothing to do");
    if (sw == 0 || sh == 0) {
        // An empty layer shows nothing: what it is scaled into is cleared.
        for (int32_t y = dr.top; y < dr.bottom; ++y)
            memset(dest->data + static_cast<size_t>(y) * static_cast<size_t>(dest->rowBytes) +
                       4 * static_cast<size_t>(dr.left),
                   0, 4 * static_cast<size_t>(dw));
        return done(s, args, ErrNone, "empty source: the destination cleared");
    }

    const size_t sourceStride = static_cast<size_t>(source->rowBytes), destStride = static_cast<size_t>(dest->rowBytes);
    const uint8_t* from = source->data + static_cast<size_t>(sr.top) * sourceStride + 4 * static_cast<size_t>(sr.left);
    uint8_t* to = dest->data + static_cast<size_t>(dr.top) * destStride + 4 * static_cast<size_t>(dr.left);
    // The module may name the same memory as source and destination (or
    // images sharing it): then the source rectangle is first copied aside.
    const uintptr_t fromBegin = reinterpret_cast<uintptr_t>(from), toBegin = reinterpret_cast<uintptr_t>(to);
    // The last row counts only up to its last pixel, not its full stride: 3 rows of 10 pixels, 56
    // bytes apart, span 2 * 56 + 40 = 152 bytes.
    const uintptr_t fromEnd = fromBegin + static_cast<size_t>(sh - 1) * sourceStride + 4 * static_cast<size_t>(sw);
    const uintptr_t toEnd = toBegin + static_cast<size_t>(dh - 1) * destStride + 4 * static_cast<size_t>(dw);
    std::vector<uint8_t> aside;
    size_t fromStride = sourceStride;
    // This compares whole address ranges, so two rectangles side by side in one image count as
    // overlapping though they share no pixel; that costs a copy but does not change the result.
    if (fromBegin < toEnd && toBegin < fromEnd) {
        // The copy is packed without padding, so the stride changes together with `from`. `aside`
        // is declared outside this block because the copying below still reads from it.
        fromStride = 4 * static_cast<size_t>(sw);
        aside.resize(fromStride * static_cast<size_t>(sh));
        for (int32_t y = 0; y < sh; ++y)
            memcpy(&aside[static_cast<size_t>(y) * fromStride], from + static_cast<size_t>(y) * sourceStride, fromStride);
        from = aside.data();
    }
    // At equal sizes the pixels are copied byte for byte, with no resampling. memcpy is allowed
    // here because an overlapping source has already been moved aside.
    if (sw == dw && sh == dh) {
        for (int32_t y = 0; y < dh; ++y)
            memcpy(to + static_cast<size_t>(y) * destStride, from + static_cast<size_t>(y) * fromStride, 4 * static_cast<size_t>(dw));
    } else if (!ResampleArgb(from, sw, sh, static_cast<int32_t>(fromStride), to, dw, dh, dest->rowBytes)) {
        return refuse(s, args, HostErrOutOfMemory, "the resampler could not get memory");
    }
    return done(s, args, ErrNone);
}

}  // namespace lumivex
