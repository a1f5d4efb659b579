// Text into the module's buffers: formatText and copyText, each kept within
// its destination (the reply's message, or a parameter slot's name).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

// Writes the module's text into fixed-size buffers, cuts what is too long and ends whatever it
// writes with a zero byte. formatText and copyText both get the room from capacityOf, which goes
// by the address alone: the start of out.message has MessageCapacity bytes, and any other pointer
// is taken for a slot's name. A cut text ends in refuse, but by then the shortened text is already
// in the buffer.
static_assert(sizeof(long) == 4, "formatText's %ld is a 32-bit integer on every target");

size_t Host::Impl::capacityOf(const char* buffer) const {
    return buffer == out.message ? MessageCapacity : sizeof(ParamSlot{}.name);
}

int32_t Host::Impl::formatText(char* buffer, const char* format, va_list values) {
    std::string args = "buffer=" + Ptr(buffer) + ", format=" + Quote(format);
    if (buffer == nullptr || format == nullptr)
        return refuse("formatText", args, HostErrBadArgument, "null buffer or format");
    size_t capacity = capacityOf(buffer);
    va_list copy;
    // Printing uses up a va_list, and the values are needed twice, so the measuring pass works on
    // a copy.
    va_copy(copy, values);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return refuse("formatText", args, HostErrBadArgument, "the format cannot be printed");
    // The text is built apart from the destination, so a value that points into buffer is read
    // before buffer changes.
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    vsnprintf(text.data(), text.size(), format, values);
    // The zero byte needs room too: with a capacity of 32, 31 characters fit whole, while 32 are
    // cut to 31 and refused.
    size_t length = static_cast<size_t>(needed) < capacity ? static_cast<size_t>(needed) : capacity - 1;
    memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    if (static_cast<size_t>(needed) >= capacity)
        return refuse("formatText", args, HostErrBadArgument,
                      "the text of " + Num(needed) + " characters does not fit the " + Num(capacity) +
                          "-byte destination; cut to " + Quote(buffer, 40));
    return done("formatText", args, ErrNone, "wrote " + Quote(buffer));
}

char* Host::Impl::copyText(char* buffer, const char* text) {
    std::string args = "buffer=" + Ptr(buffer) + ", text=" + Quote(text);
    if (buffer == nullptr || text == nullptr) {
        refuse("copyText", args, HostErrBadArgument, "null buffer or text");
        return nullptr;
    }
    size_t capacity = capacityOf(buffer);
    size_t needed = strlen(text);
    size_t length = needed < capacity ? needed : capacity - 1;
    // memmove, because text may overlap buffer.
    memmove(buffer, text, length);
    buffer[length] = 0;
    // The caller gets buffer back even after a cut, so only the host error and the recorded code
    // tell of it.
    if (needed >= capacity)
        refuse("copyText", args, HostErrBadArgument,
               "the text of " + Num(needed) + " characters does not fit the " + Num(capacity) + "-byte destination");
    else
        done("copyText", args, ErrNone);
    return buffer;
}

}  // namespace lumivex
