// File names of a sequence: "L_%04d.png" names frame 7 "L_0007.png".
//
// The names come from the user, so they are never handed to printf as a
// format: they are read here, where exactly one frame number, "%d" or "%0Nd"
// (N from 1 to 20, zero-padded to N characters as printf would), is taken, and
// "%%" stands for one per-cent sign. Anything else after a "%" is refused.
#ifndef VERGISCOPE_TOOL_PATTERN_H
#define VERGISCOPE_TOOL_PATTERN_H

#include <cstdint>
#include <string>

namespace tool {

class FramePattern {
public:
    // Reads a name; false and the reason in *why for a malformed one. A name
    // without a frame number is valid (hasFrame() is then false).
    static bool Parse(const std::string& text, FramePattern* out, std::string* why);
    // A name taken as it stands, "%" signs and all, without a frame number.
    static FramePattern Literal(const std::string& text);

    bool hasFrame() const { return hasFrame_; }
    const std::string& text() const { return text_; }
    // The name of a frame; without a frame number, the name with "%%" read as "%".
    std::string name(int64_t frame) const;
    // The frame whose name is exactly `name` (the inverse of name()); false
    // when no frame is named so. Without a frame number, the one name is frame 0.
    bool frameOf(const std::string& name, int64_t* frame) const;

private:
    std::string text_;
    std::string prefix_, suffix_;
    int width_ = 0;
    bool hasFrame_ = false;
};

}  // namespace tool

#endif
