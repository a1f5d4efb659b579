// The host's strictness: what it checks after each command (the records left
// as they were, everything obtained given back in order, the state each
// command must leave), what it reports as leaked, and which memory an image
// record given to a service may describe.
#include <cstring>
#include <string>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

// Returns the offset of the first byte that differs, or -1 when the two blocks are equal; offset 0
// is therefore a difference, and callers test for at >= 0.
int64_t FirstDifference(const void* a, const void* b, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != q[i]) return static_cast<int64_t>(i);
    return -1;
}

// --- After each command ------------------------------------------------------------------

void Host::Impl::checkAfterCommand(int32_t result, const InvocationIn& inBefore, const InvocationOut& outBefore,
                                   const PixelBuffer* output, const PixelBuffer& outputBefore) {
    // Each list is reported and then cleared, so a leak is charged to the command that caused it
    // and the next command starts with nothing held.
    for (const Checkout& c : checkouts)
        error("leak: " + paramName(c.index) + " was checked out and never checked in");
    checkouts.clear();
    checkedIn.clear();
    for (const Buffer& b : buffers)
        error("leak: buffer #" + Num(b.id) + " (" + Num(b.image->width()) + "x" + Num(b.image->height()) +
              ") was made and never disposed of");
    buffers.clear();
    // Suites are counted per name and version; an entry whose count is back at zero was released
    // and is not a leak.
    for (const auto& s : heldSuites)
        if (s.second > 0)
            error("leak: suite \"" + s.first.first + "\" version " + Num(s.first.second) +
                  " was acquired and not released");
    heldSuites.clear();

    int64_t at = FirstDifference(&in, &inBefore, sizeof in);
    if (at >= 0) error("the module wrote into InvocationIn (first changed byte at offset " + Num(at) + ")");
    // The index found is relative to the array, so the array's own place in the record is added: a
    // change in the third byte here is reported at offset 6.
    at = FirstDifference(out.hostBytes4, outBefore.hostBytes4, sizeof out.hostBytes4);
    if (at >= 0) error("the module wrote into a host byte of InvocationOut at offset " + Num(4 + at));
    at = FirstDifference(out.hostBytes44, outBefore.hostBytes44, sizeof out.hostBytes44);
    if (at >= 0) error("the module wrote into a host byte of InvocationOut at offset " + Num(44 + at));
    // The module may add flags but not remove them. If 6 becomes 5, only 4 is left of the old bits
    // and it is reported; 6 becoming 7 passes.
    if ((out.outFlags & outBefore.outFlags) != outBefore.outFlags)
        error("the module cleared reply flags (" + Hex(outBefore.outFlags) + " became " + Hex(out.outFlags) + ")");
    // strnlen stops at the array's size, so a message without a NUL is detected without reading
    // past it.
    if (strnlen(out.message, sizeof out.message) == sizeof out.message)
        error("InvocationOut.message is not NUL-terminated within its " + Num(MessageCapacity) + " bytes");

    // The pointers and the slots they lead to are checked separately: a module could redirect a
    // pointer and leave every slot as it was.
    if (arrayPointers != arrayPointersBefore) error("the module changed the array of parameter slot pointers");
    for (size_t i = 0; i < arraySlots.size() && i < arrayBefore.size(); ++i) {
        at = FirstDifference(&arraySlots[i], &arrayBefore[i], sizeof(ParamSlot));
        if (at >= 0)
            error("the module wrote into the slot of " + paramName(static_cast<int32_t>(i)) + " (byte " + Num(at) + ")");
    }
    if (output != nullptr) {
        at = FirstDifference(output, &outputBefore, sizeof(PixelBuffer));
        if (at >= 0) error("the module changed the output's PixelBuffer record (byte " + Num(at) + ")");
    }
    bool outputPadding = true;
    {
        // The inner block ends the timing before an error is written. With no output image the
        // padding counts as intact.
        Stopwatch timed(&reply.checkSeconds);
        outputPadding = outputImage == nullptr || outputImage->paddingIntact();
    }
    if (!outputPadding) error("the module wrote past the last pixel of a row of the output");
    if (inputImage) reportLayerWrites(inputWatch, "the input layer's pixels", "the input layer");

    if (command == CmdGlobalSetup) {
        if (result == ErrNone) {
            if (out.globalData == nullptr) error("global set-up succeeded without a GlobalData handle");
            else if (handles.count(out.globalData) == 0)
                error("the GlobalData handle " + Ptr(out.globalData) + " is not one the host made");
        } else {
            // A failed set-up must leave nothing behind. After a successful one, handles and
            // string tables may stay alive until tear-down.
            reportLeftovers("after a failed global set-up");
        }
    } else if (command == CmdDeclareParams && result == ErrNone) {
        // The input layer counts as a parameter although it is not in params: three declared
        // parameters need a paramCount of 4.
        int32_t expected = static_cast<int32_t>(params.size()) + 1;
        if (out.paramCount != expected)
            error("InvocationOut.paramCount is " + Num(out.paramCount) + " but " + Num(params.size()) +
                  " parameters and the input layer make " + Num(expected));
    } else if (command == CmdGlobalTeardown) {
        if (out.globalData != nullptr)
            error("InvocationOut.globalData is still " + Ptr(out.globalData) + " after tear-down");
        reportLeftovers("after tear-down");
    }
}

// Clearing both maps keeps what is left after a failed set-up from being reported again at
// tear-down.
void Host::Impl::reportLeftovers(const char* when) {
    for (const auto& h : handles)
        error(std::string("leak: handle ") + Ptr(h.first) + " of " + Num(h.second->size) + " bytes is still alive " +
              when);
    handles.clear();
    for (const auto& t : tables)
        error(std::string("leak: string table ") + Hex(t.first) + " (\"" + t.second.effectName + "\", " +
              Num(t.second.count) + " entries) is still registered " + when);
    tables.clear();
}

// --- Memory checks ----------------------------------------------------------------------

ReadOnlyWatch Host::Impl::watchLayer(const Image& image) {
    // The Stopwatch lives until the returned watch has been built, so that work is counted as
    // checking time.
    Stopwatch timed(&reply.checkSeconds);
    return ReadOnlyWatch(image);
}

void Host::Impl::reportLayerWrites(const ReadOnlyWatch& watch, const std::string& pixels, const std::string& image) {
    ImageWrite w;
    {
        // Only the comparison is timed; the result is kept outside the block for the report below.
        Stopwatch timed(&reply.checkSeconds);
        w = watch.written();
    }
    if (w.kind == ImageWrite::Pixels) {
        error("the module wrote into " + pixels + WriteNote(w));
    } else if (w.kind == ImageWrite::Padding) {
        error("the module wrote past the last pixel of a row of " + image + WriteNote(w));
    }
}

// Tells whether the record lies wholly inside one image the host holds, and whether the module may
// write there. When nothing matches, *writable is left as it was.
bool Host::Impl::findRegion(const PixelBuffer* b, bool* writable) const {
    const uint8_t* first = b->data;
    const uint8_t* last = first;  // one past the last byte the record covers
    // The last row counts only its pixels, not its padding. An 8x6 record with rowBytes 40 covers
    // 5 x 40 + 32 = 232 bytes. A record with no rows or no columns covers none.
    if (b->width > 0 && b->height > 0)
        last = first + static_cast<size_t>(b->height - 1) * static_cast<size_t>(b->rowBytes) +
               4 * static_cast<size_t>(b->width);
    auto within = [&](const Image& image, bool canWrite) {
        const uint8_t* begin = image.data();
        const uint8_t* end = begin + image.byteSize();
        // Both ends must fall in the same image, so a record cannot start in one and run into
        // another. An empty record may point just past the end.
        if (first >= begin && first <= end && last >= first && last <= end) {
            *writable = canWrite;
            return true;
        }
        return false;
    };
    // The output and the module's own buffers are writable; the input layer and checked-out layers
    // are not. A checkout without an image is skipped.
    if (outputImage && within(*outputImage, true)) return true;
    for (const Buffer& buffer : buffers)
        if (within(*buffer.image, true)) return true;
    if (inputImage && within(*inputImage, false)) return true;
    for (const Checkout& c : checkouts)
        if (c.image && within(*c.image, false)) return true;
    return false;
}

// Returns the reason for refusing the record, or an empty string when it may be used. The null and
// sign checks must come before findRegion, which reads the record and casts its sizes to unsigned.
std::string Host::Impl::checkImage(const char* role, const PixelBuffer* b, bool write) const {
    std::string name = role;
    if (b == nullptr) return "no " + name + " record";
    if (b->data == nullptr) return "the " + name + " has no pixels";
    if (b->width < 0 || b->height < 0)
        return "the " + name + " has a negative size " + Num(b->width) + "x" + Num(b->height);
    // A pixel takes four bytes, so a width of 8 needs rowBytes of at least 32. With no rows the
    // value does not matter.
    if (b->height > 0 && b->rowBytes < 4 * b->width)
        return "the " + name + "'s rowBytes " + Num(b->rowBytes) + " is less than 4 x its width " + Num(b->width);
    bool writable = false;
    if (!findRegion(b, &writable)) return "the " + name + " does not describe an image the host handed out";
    if (write && !writable) return "the " + name + " is a layer image, which the module may only read";
    return "";
}

}  // namespace lumivex
