// Little-endian numbers read from a block of bytes, for the module file and
// registration readers.
#ifndef VERGISCOPE_HOST_LITTLE_ENDIAN_H
#define VERGISCOPE_HOST_LITTLE_ENDIAN_H

#include <cstdint>

namespace lumivex {
namespace littleendian {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace littleendian
}  // namespace lumivex

#endif
