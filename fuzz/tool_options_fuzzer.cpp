// The tool's readers of what a user types: frame patterns of file names, ranges
// of frames and times, whole and decimal numbers, image sizes, and a command's
// words against its option table. The first byte chooses the reader, the rest
// is the text. Whatever a reader accepts must be what it promises.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool/cli/failure.h"
#include "tool/images/images.h"
#include "tool/cli/options.h"
#include "tool/cli/pattern.h"

namespace {

// Aborting makes a broken promise a crash, which the fuzzer reports together with the input that
// caused it. The text is printed as a C string, so the message shows it only up to its first NUL.
[[noreturn]] void Broken(const std::string& what, const std::string& text) {
    fprintf(stderr, "tool options: %s (text \"%s\")\n", what.c_str(), text.c_str());
    abort();
}

// Names nine frames with an accepted pattern and compares every pair. With a frame number in the
// pattern no two names may match, or one frame's file would overwrite another's; without one all
// must be equal.
void Pattern(const std::string& text) {
    tool::FramePattern p;
    std::string why;
    if (!tool::FramePattern::Parse(text, &p, &why)) {
        if (why.empty()) Broken("a name refused without a reason", text);
        return;
    }
    const int64_t frames[] = {0, 1, 7, -1, 10, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
    std::vector<std::string> names;
    for (int64_t f : frames) names.push_back(p.name(f));
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            if (p.hasFrame() ? names[i] == names[j] : names[i] != names[j])
                Broken(p.hasFrame() ? "two frames share a name" : "a name without a frame number changes", text);
    // The pairs above have shown all literal names equal, so the first stands for the rest. A
    // shorter name than the text is accepted, a longer one is not.
    if (!p.hasFrame() && names[0].size() > text.size()) Broken("a literal name grew", text);
}

// The two flags are the caller's grammar: an accepted range must respect them as well as the
// 32-bit limits.
void RangeText(const std::string& text, bool allowNegative, bool allowStep) {
    tool::Range r;
    std::string why;
    if (!tool::ParseRangeText(text, allowNegative, allowStep, &r, &why)) {
        if (why.empty()) Broken("a range refused without a reason", text);
        return;
    }
    if (r.first > r.last || r.first < INT32_MIN || r.last > INT32_MAX) Broken("a range outside 32 bits", text);
    if (r.step < 1 || r.step > INT32_MAX) Broken("a step the host's 32 bits do not hold", text);
    if (!allowNegative && r.first < 0) Broken("a negative frame", text);
    if (!allowStep && (r.step != 1 || r.hasStep)) Broken("a step where none is taken", text);
    const int64_t n = r.count();
    // Testing the count first keeps at(n - 1) from being asked for a step before the start. For
    // 1-100:2 the walk has 50 steps and ends at 99: not past 100, and 100 - 99 is less than the
    // step, so no further frame would fit.
    if (n < 1 || r.at(0) != r.first || r.at(n - 1) > r.last || r.last - r.at(n - 1) >= r.step)
        Broken("the walk does not run from the first to the last", text);
}

void Numbers(const std::string& text) {
    int64_t v = 0;
    if (tool::ParseInt64Text(text, &v)) {
        // Values are compared, not spellings, so a text that std::to_string would write
        // differently still passes.
        int64_t again = 0;
        if (!tool::ParseInt64Text(std::to_string(v), &again) || again != v) Broken("a whole number does not read back", text);
    }
    double d = 0;
    // Only NaN differs from itself; an infinity would pass this check.
    if (tool::ParseDecimalText(text, &d) && d != d) Broken("a decimal read as NaN", text);
    int32_t width = 0, height = 0;
    std::string why;
    if (tool::ParseSizeText(text, &width, &height, &why)) {
        // The sides are tested before the casts, since a negative one would turn into a huge
        // unsigned number. Four bytes a pixel times two sides of at most 2^31 - 1 stays below
        // 2^64, so the product cannot wrap.
        if (width < 1 || height < 1 || 4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
                                            tool::MaxImageBytes)
            Broken("a size no image may have", text);
    } else if (why.empty()) {
        Broken("a size refused without a reason", text);
    }
}

void Words(const std::string& text) {
    // Starting with one empty word keeps back() valid for the first character. Neighbouring spaces
    // give empty words: "a  b" becomes "a", "" and "b".
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ') words.emplace_back();
        else words.back() += c;
    }
    // A null third field marks a switch, which the checks below rely on. The table mixes both
    // kinds, with and without a second spelling.
    const std::vector<tool::OptionDef> table = {
        {"--left", nullptr, "FILE", "a file"},
        {"--offset", nullptr, "N", "a number"},
        {"--quiet", "-q", nullptr, "a switch"},
        {"-o", "--output", "OUT", "the output"},
    };
    // Failure is the one accepted way to refuse a command line; any other exception leaves the
    // target and ends the run as a crash.
    try {
        tool::ParsedArgs args = tool::ParseArgs("render", table, words);
        for (const tool::OptionDef& o : table) {
            if (!args.has(o.name)) continue;
            if (o.value != nullptr && args.value(o.name).empty()) Broken("an option without its value", text);
            if (o.value == nullptr && !args.value(o.name).empty()) Broken("a switch with a value", text);
        }
        if (args.has("--offset")) {
            try {
                tool::ParseInt32("render", args, "--offset");
            } catch (const tool::Failure& f) {
                if (f.exitCode != tool::ExitUsage) Broken("a bad number is not a usage error", text);
            }
        }
    } catch (const tool::Failure& f) {
        if (f.exitCode != tool::ExitUsage || f.text.empty()) Broken("a refused command line is not a usage error", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte to choose by, and size - 1 would wrap round.
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The remainder lets every byte value reach a reader, while 0 to 6 choose their own case
    // directly.
    switch (data[0] % 7) {
        case 0: Pattern(text); break;
        case 1: RangeText(text, false, false); break;
        case 2: RangeText(text, true, true); break;
        case 3: RangeText(text, false, true); break;
        case 4: RangeText(text, true, false); break;
        case 5: Numbers(text); break;
        default: Words(text); break;
    }
    return 0;
}
