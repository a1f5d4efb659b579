/*
 * Splits a file name around its one frame number, then builds names from frames and reads frames
 * back from names. Parse and Literal fill the prefix, suffix and width that name() joins;
 * frameOf() checks its answer by calling name(), so the two directions cannot disagree.
 */
#include "tool/cli/pattern.h"

namespace tool {

bool FramePattern::Parse(const std::string& text, FramePattern* out, std::string* why) {
    FramePattern p;
    p.text_ = text;
    // Text collects in the prefix until the frame number is read, then in the suffix:
    // "a%%b_%03d.png" gives "a%b_", width 3 and ".png".
    std::string* part = &p.prefix_;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        size_t start = i;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        int width = 0;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '0') {
            ++j;
            size_t digits = j;
            // Reading at most three digits keeps width from overflowing, yet still lets 21 to 999
            // be seen and refused.
            while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - digits < 3) {
                width = width * 10 + (text[j] - '0');
                ++j;
            }
            if (j == digits || width < 1 || width > 20) {
                *why = "\"" + text.substr(start, j + 1 - start) + "\" at character " + std::to_string(start + 1) +
                       ": the width N in %0Nd is 1 to 20";
                return false;
            }
        }
        // "%4d" also ends here: a width is read only after a '0'.
        if (j >= text.size() || text[j] != 'd') {
            *why = "\"" + text.substr(start, j + 1 - start) + "\" at character " + std::to_string(start + 1) +
                   ": a name takes only %d or %0Nd for the frame number, and %% for a per-cent sign";
            return false;
        }
        if (p.hasFrame_) {
            *why = "a second frame number at character " + std::to_string(start + 1) + ": a name takes one";
            return false;
        }
        p.hasFrame_ = true;
        p.width_ = width;
        part = &p.suffix_;
        i = j;
    }
    *out = p;
    return true;
}

FramePattern FramePattern::Literal(const std::string& text) {
    FramePattern p;
    p.text_ = text;
    p.prefix_ = text;
    return p;
}

std::string FramePattern::name(int64_t frame) const {
    if (!hasFrame_) return prefix_;
    // Negating the smallest int64_t would overflow, so 1 is added before negating and again
    // afterwards, unsigned.
    uint64_t magnitude = frame < 0 ? static_cast<uint64_t>(-(frame + 1)) + 1 : static_cast<uint64_t>(frame);
    std::string digits = std::to_string(magnitude);
    // The sign counts towards the width: frame -7 at width 4 is "-007". With width 0 and a
    // negative frame, room wraps round, so the width_ > 0 test below must stay.
    size_t room = static_cast<size_t>(width_) - (frame < 0 ? 1 : 0);
    if (width_ > 0 && digits.size() < room) digits.insert(0, room - digits.size(), '0');
    return prefix_ + (frame < 0 ? "-" : "") + digits + suffix_;
}

bool FramePattern::frameOf(const std::string& text, int64_t* frame) const {
    if (!hasFrame_) {
        *frame = 0;
        return text == prefix_;
    }
    // Strictly longer, so prefix and suffix cannot overlap and digits[0] exists.
    if (text.size() <= prefix_.size() + suffix_.size() || text.compare(0, prefix_.size(), prefix_) != 0 ||
        text.compare(text.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
        return false;
    const std::string digits = text.substr(prefix_.size(), text.size() - prefix_.size() - suffix_.size());
    const bool negative = digits[0] == '-';
    // At most 18 digits, so that the number fits in 64 bits; name() says whether the spelling is its own.
    if (digits.size() > (negative ? 19u : 18u) || (negative && digits.size() == 1)) return false;
    int64_t n = 0;
    for (size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        n = n * 10 + (digits[i] - '0');
    }
    n = negative ? -n : n;
    // Refuses other spellings of the number: for "L_%04d.png", "L_7.png" reads as 7, but frame 7
    // is named "L_0007.png".
    if (name(n) != text) return false;
    *frame = n;
    return true;
}

}  // namespace tool
