// The byte encoding of an effect's life for the module-boundary fuzz target,
// shared with the test that writes its seed corpus.
//
// A life is a sequence of steps, each an opcode byte and its arguments; every
// number is little-endian and a missing byte reads as 0, so any byte string is
// a life. Sizes are taken modulo small bounds so that a run stays quick.
#ifndef VERGISCOPE_FUZZ_LIFE_H
#define VERGISCOPE_FUZZ_LIFE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace life {

enum Op : uint8_t {
    OpSetup,      // fail
    OpAbout,      // fail
    OpDeclare,    // fail
    OpSupervise,  // u8 which (even: CmdSuperviseA), u8 mode, u8 suite table present (odd), fail
    OpRender,     // u8 width, u8 height, u8 padding, u8 mode, i32 convergence, i32 swap, i32 balance,
                  // i32 time, i32 timeStep, i32 timeScale, i32 scaleXNum, u32 scaleXDen, fail
    OpTeardown,   // fail
    OpOther,      // i32 command code
    OpLayers,     // three times (input, left, right): u8 present (odd), u8 width, u8 height, u8 padding, u8 seed
    OpCount
};
// "fail" is two bytes: the number (from 1) of the host callback that fails in
// this command, 0 for none, and an index into FailureCodes.

constexpr int32_t MaxSide = 40;     // widths and heights are byte % MaxSide
constexpr int32_t MaxPadding = 24;  // row padding in bytes is byte % MaxPadding
constexpr int32_t FirstMode = -1;   // the mode is byte % ModeSpan + FirstMode: -1 to 12
constexpr int32_t ModeSpan = 14;

inline const std::vector<int32_t>& FailureCodes() {
    static const std::vector<int32_t> codes = {1, 4, 0x201, 0x206, 516, -1, INT32_MIN, INT32_MAX};
    return codes;
}

// Reads a life.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Writes one.
class Writer {
public:
    Writer& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Writer& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer& mode(int32_t m) { return u8(static_cast<uint8_t>(m - FirstMode)); }
    Writer& fail(uint8_t nth = 0, uint8_t code = 0) { return u8(nth).u8(code); }
    std::vector<uint8_t> bytes;
};

}  // namespace life

#endif
