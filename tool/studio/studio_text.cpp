#include "tool/studio/studio_text.h"

#include <cctype>
#include <cstdio>

#include "tool/images/image_files.h"

namespace tool {

namespace {

// The length of the valid UTF-8 sequence of a printable character at `at`,
// or 0 for a control character or a byte that starts no valid sequence
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
size_t PrintableUtf8At(const std::string& s, size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the byte after the first
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned b = static_cast<unsigned char>(s[at + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    // The C1 controls, U+0080 to U+009F.
    if (c == 0xC2 && static_cast<unsigned char>(s[at + 1]) < 0xA0) return 0;
    return length;
}

}  // namespace

std::string PageText(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        size_t n = PrintableUtf8At(bytes, at);
        if (n == 0) {
            out += EscapeFileText(bytes.substr(at, 1));
            ++at;
        } else {
            out.append(bytes, at, n);
            at += n;
        }
    }
    return out;
}

std::string ShellWord(const std::string& word) {
#ifdef _WIN32
    const std::string safe = "_./=:,+-@%\\";
#else
    const std::string safe = "_./=:,+-@%";
#endif
    bool plain = !word.empty();
    for (char c : word) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || safe.find(c) != std::string::npos);
    if (plain) return word;
#ifdef _WIN32
    std::string out = "\"";
    for (char c : word) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
#else
    // Pieces one after another: quoted runs, a quote escaped, and printf's
    // octal escapes for the bytes that are not shown as they are.
    std::string out, run, escaped;
    auto endRun = [&]() {
        if (!run.empty()) out += "'" + run + "'";
        run.clear();
    };
    auto endEscaped = [&]() {
        if (!escaped.empty()) out += "\"$(printf '" + escaped + "')\"";
        escaped.clear();
    };
    for (size_t at = 0; at < word.size();) {
        size_t n = word[at] == '\n' ? 1 : PrintableUtf8At(word, at);
        if (n == 0) {
            endRun();
            char octal[8];
            snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(word[at])));
            escaped += octal;
            ++at;
            continue;
        }
        endEscaped();
        if (word[at] == '\'') {
            endRun();
            out += "\\'";
        } else {
            run.append(word, at, n);
        }
        at += n;
    }
    endRun();
    endEscaped();
    return out.empty() ? "''" : out;
#endif
}

}  // namespace tool
