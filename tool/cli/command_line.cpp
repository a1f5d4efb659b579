/*
 * Builds two kinds of text: an argument quoted for Windows, and a sentence that folds a set of
 * frame numbers into runs.
 */
#include "tool/cli/command_line.h"

#include <vector>

namespace tool {

std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only ahead of a quote: one before a quote becomes three, one
        // before a letter stays one.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Doubled so that the last one does not escape the closing quote.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string WrittenFramesText(const std::set<int64_t>& frames) {
    if (frames.empty()) return "no frame was written";
    std::vector<std::string> parts;
    for (auto it = frames.begin(); it != frames.end();) {
        int64_t a = *it, b = a;
        // The set is sorted, so 1, 2, 3, 4 folds to a = 1, b = 4.
        for (++it; it != frames.end() && *it == b + 1; ++it) b = *it;
        parts.push_back(a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b));
    }
    std::string text = frames.size() == 1 ? "frame " : "frames ";
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text + (frames.size() == 1 ? " is written" : " are written");
}

}  // namespace tool
