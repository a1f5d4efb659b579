// "Did you mean": the distance between words, and when a word is near enough
// to one candidate to be named.
#include <gtest/gtest.h>

#include "tool/cli/suggest.h"

namespace {

TEST(Suggest, EditDistance) {
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    };
    const Case cases[] = {
        {"", "", 0},          {"offset", "offset", 0}, {"ofset", "offset", 1},  {"offest", "offset", 1},
        {"offset", "", 6},    {"red-cyn", "red-cyan", 1}, {"mode", "modes", 1}, {"abc", "cab", 2},
        {"kitten", "sitting", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool::EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(tool::EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(Suggest, NearestWord) {
    const std::vector<std::string> options = {"--offset", "--mode", "--swap", "--balance", "--left", "--right"};
    struct Case {
        const char* word;
        const char* meant;
    };
    const Case cases[] = {
        {"--ofset", "--offset"}, {"--mdoe", "--mode"},  {"--ballance", "--balance"},
        {"--frobnicate", ""},    // nothing near
        {"--lift", "--left"},    {"--xyz", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tool::NearestWord(c.word, options), c.meant) << c.word;
    // Two candidates as near as each other: neither is named.
    EXPECT_EQ(tool::NearestWord("ab", {"ac", "ad"}), "");
}

}  // namespace
