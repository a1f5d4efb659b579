// Watching an image the module may only read: the input layer for the length
// of a command, a checked-out layer image from its check-out to its check-in.
//
// An image in a block of its own pages (Image::ownsPages) is watched by its
// pages: they are made read-only, and a write into them stops at the host's
// fault handler (a SIGSEGV handler on Linux, a vectored exception handler on
// Windows), which notes the image and the address, makes the block writable
// again and lets the write go on. Watching costs a few system calls,
// whatever the image's size. Any other image (a small one, one from a build
// whose images are not in pages of their own, or one whose pages could not be
// protected) is watched by a hash of its pixels and a look at its padding,
// taken at the start and again when asked.
//
// Several watches may cover one image (the input layer checked out as well,
// one layer in two hosts): its pages stay read-only until the last ends. A
// fault at an address no watch covers goes on to the handler that was there
// before, or ends the process as it would have without one.
#ifndef VERGISCOPE_HOST_IMAGE_GUARD_H
#define VERGISCOPE_HOST_IMAGE_GUARD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/image.h"

namespace lumivex {

// What a watch saw written.
struct ImageWrite {
    enum Kind { None, Pixels, Padding };
    Kind kind = None;
    // Where, when it is known: a pixel for Pixels, a row (y) for Padding;
    // -1 when the watch knows only that something changed.
    int32_t x = -1, y = -1;
};

class ReadOnlyWatch {
public:
    ReadOnlyWatch() = default;
    explicit ReadOnlyWatch(const Image& image);
    ~ReadOnlyWatch();
    ReadOnlyWatch(ReadOnlyWatch&& other) noexcept;
    ReadOnlyWatch& operator=(ReadOnlyWatch&& other) noexcept;
    ReadOnlyWatch(const ReadOnlyWatch&) = delete;
    ReadOnlyWatch& operator=(const ReadOnlyWatch&) = delete;

    // What was written into the image since the watch began (the first write
    // the watch can name). Cheap for a watch by pages; a hash of the pixels
    // otherwise.
    ImageWrite written() const;
    // Whether the image's pages are read-only for this watch (else it hashes).
    bool byPages() const { return slot_ >= 0; }

private:
    void end();

    const Image* image_ = nullptr;
    int slot_ = -1;               // the guarded block's entry, for a watch by pages
    uint32_t generation_ = 0;     // of that entry, when the watch began
    uint32_t writesBefore_ = 0;   // the entry's count of writes then
    uint64_t hash_ = 0;           // the pixels' hash, for a watch by hash
    bool paddingIntact_ = true;   // the padding then, for a watch by hash
};

// The pages of a block an image gives back are made writable again and
// forgotten, before the block is unmapped or kept for another image.
void ForgetGuardedBlock(const void* block, size_t bytes);

// A one-line note on where a write was: " (at pixel (3, 1))", " (in the
// padding of row 2)", or "" when it is not known.
std::string WriteNote(const ImageWrite& write);

}  // namespace lumivex

#endif
