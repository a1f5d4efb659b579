// The text of the host's trace: how each argument, record and command reads
// in a line such as `copyScaled(ref=0x4c560001, source=8x4@0x..., ...) = 0`.
#ifndef VERGISCOPE_HOST_TRACE_H
#define VERGISCOPE_HOST_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/records.h"

namespace lumivex {
namespace tracetext {

const char* CommandName(int32_t command);  // "CmdRender"
std::string Hex(uint32_t v);                // "0x4c560001"
std::string Ptr(const void* p);             // "0x56ecdcd0", or "null"
// In double quotes, control characters escaped, cut with "..." after limit characters.
std::string Quote(const char* text, size_t limit = 80);
std::string RectText(const HostRect* r);       // "{top 0, left 0, bottom 4, right 8}"
std::string BufferText(const PixelBuffer* b);  // "8x4@0x...", with " rowBytes N" when padded
std::string Num(int64_t v);
std::string Real(double v);  // every digit a double has

}  // namespace tracetext
}  // namespace lumivex

#endif
