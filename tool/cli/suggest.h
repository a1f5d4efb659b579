// "Did you mean": the nearest of the words a user could have meant, for a
// word the tool does not know (a mistyped option or mode).
#ifndef VERGISCOPE_TOOL_CLI_SUGGEST_H
#define VERGISCOPE_TOOL_CLI_SUGGEST_H

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

// Edits (a letter added, dropped, changed, or two neighbours exchanged) that
// turn one word into the other.
size_t EditDistance(const std::string& a, const std::string& b);

// The candidate nearest to the word, when it is near enough to be what was
// meant: at most a third of the word's letters edited (at least one edit
// allowed), and nearer than every other candidate. Empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace tool

#endif
