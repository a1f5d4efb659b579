/*
 * Finds the candidate closest to a mistyped word by counting edits, and gives no answer when the
 * closest is too far off or shares its distance with another. NearestWord sets the limit from the
 * word's length and scores each candidate with EditDistance.
 */
#include "tool/cli/suggest.h"

#include <algorithm>

namespace tool {

size_t EditDistance(const std::string& a, const std::string& b) {
    // Optimal string alignment distance, over three rows of the table.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the rows: the finished row becomes last, last becomes before, and the oldest is
        // overwritten in the next pass.
        before.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
    // Integer division: 5 letters allow one edit, 6 allow two.
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    std::string best;
    size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const std::string& c : candidates) {
        const size_t d = EditDistance(word, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
            tie = false;
        } else if (d == bestDistance && c != best) {
            tie = true;
        }
    }
    return bestDistance <= allowed && !tie ? best : std::string();
}

}  // namespace tool
