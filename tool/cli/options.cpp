/*
 * Turns command-line words into checked option values, and reads numbers and ranges strictly from
 * text. ParseArgs matches words against a table and fills a ParsedArgs, from which ParseInt32
 * later takes a value to convert and the option's spelling for its message. Both report a bad
 * command line by throwing through UsageFail, while the functions that parse a bare text return
 * false, leave the result untouched and let the caller word the error.
 */
#include "tool/cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool/cli/failure.h"
#include "tool/cli/suggest.h"

namespace tool {

std::string ParsedArgs::value(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

std::string ParsedArgs::show(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return name;
    return name + " " + it->second;
}

ParsedArgs ParseArgs(const std::string& command, const std::vector<OptionDef>& table,
                     const std::vector<std::string>& words) {
    ParsedArgs args;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and a word such as "-5" or "-64-64" are positional, so negative numbers need
        // no "--" before them.
        if (optionsEnded || word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) {
            args.addPositional(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word, inlineValue;
        bool hasInline = false;
        size_t eq = word.find('=');
        // Split at the first '=', so "--name=a=b" gives the value "a=b". A word with a single dash
        // is not split.
        if (word.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            inlineValue = word.substr(eq + 1);
            hasInline = true;
        }
        const OptionDef* option = nullptr;
        for (const OptionDef& o : table)
            if (name == o.name || (o.alias != nullptr && name == o.alias)) option = &o;
        if (option == nullptr) {
            std::vector<std::string> names;
            for (const OptionDef& o : table) {
                if (o.help == nullptr) continue;  // a private option is never suggested
                names.push_back(o.name);
                if (o.alias != nullptr) names.push_back(o.alias);
            }
            const std::string meant = NearestWord(name, names);
            UsageFail(command, word, meant.empty() ? "unknown option" : "unknown option; did you mean " + meant + "?");
        }
        // Kept under the main name, so an option and its alias together count as given twice, and
        // callers ask by one name.
        std::string canonical = option->name;
        if (args.has(canonical)) UsageFail(command, canonical, "given twice; give it once");
        if (option->value == nullptr) {
            // hasInline is kept apart from the text so that "--trace=" is refused too.
            if (hasInline) UsageFail(command, word, std::string(option->name) + " takes no value");
            args.set(canonical, "");
            continue;
        }
        // The next word is the value whatever it starts with, which lets "--name -5" through. An
        // empty text after this means an empty word, "--name=" or the end of the line.
        if (!hasInline && i + 1 < words.size()) inlineValue = words[++i];
        if (inlineValue.empty())
            UsageFail(command, name, std::string("needs a value: ") + option->name + " " + option->value);
        args.set(canonical, inlineValue);
    }
    return args;
}

void PrintOptions(const std::vector<OptionDef>& table) {
    std::vector<std::string> heads;
    size_t width = 0;
    for (const OptionDef& o : table) {
        std::string head = std::string(o.name) + (o.alias ? std::string(", ") + o.alias : std::string());
        if (o.value) head += std::string(" ") + o.value;
        // Hidden options do not widen the column, but they still add a head below so that heads
        // and table share their indices.
        if (o.help) width = head.size() > width ? head.size() : width;
        heads.push_back(head);
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].help == nullptr) continue;
        std::string help = table[i].help;
        std::string pad(width + 4, ' ');
        std::string text;
        // Continuation lines are indented by width + 4: the two blanks before the head and the two
        // after it.
        for (char c : help) text += c == '\n' ? "\n" + pad : std::string(1, c);
        printf("  %-*s  %s\n", static_cast<int>(width), heads[i].c_str(), text.c_str());
    }
}

bool ParseInt64Text(const std::string& text, int64_t* value) {
    if (text.empty() || text.size() > 20) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Tested before multiplying, so v * 10 + 9 cannot pass INT64_MAX. The largest magnitude
        // taken is thus 9223372036854775799, and its negative fits as well.
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

bool ParseDecimalText(const std::string& text, double* value) {
    if (text.empty()) return false;
    // Plain decimals only: digits, one point, an optional sign.
    bool digit = false, point = false;
    // strtod would also take leading blanks, exponents, hexadecimal, "inf" and "nan"; this scan
    // refuses them first, while ".5" and "5." pass.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && !point) point = true;
        else if (!((c == '-' || c == '+') && i == 0)) return false;
    }
    if (!digit) return false;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would fail a good
    // number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

int32_t ParseInt32(const std::string& command, const ParsedArgs& args, const std::string& name) {
    int64_t v = 0;
    std::string text = args.value(name);
    if (!ParseInt64Text(text, &v)) UsageFail(command, args.show(name), "not a whole number");
    // The text is parsed in 64 bits first, so that 3000000000 gets this message and not the one
    // above.
    if (v < INT32_MIN || v > INT32_MAX) UsageFail(command, args.show(name), "outside the 32-bit range of the host");
    return static_cast<int32_t>(v);
}

namespace {

// A number at text[*i], with an optional '-' when allowed.
bool TakeNumber(const std::string& text, size_t* i, bool allowNegative, int64_t* value) {
    // Leaves *i at the first character after the number. Without digits the piece is empty or a
    // lone '-', which ParseInt64Text refuses.
    size_t start = *i;
    if (*i < text.size() && text[*i] == '-' && allowNegative) ++*i;
    while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') ++*i;
    return ParseInt64Text(text.substr(start, *i - start), value);
}

}  // namespace

// Reads left to right with one cursor. In "-64-64" the first '-' is a sign and the second the
// separator, giving -64 to 64. *range is written only on success, *why only on failure.
bool ParseRangeText(const std::string& text, bool allowNegative, bool allowStep, Range* range, std::string* why) {
    const char* form = allowStep ? (allowNegative ? "give FIRST-LAST or FIRST-LAST:STEP, as 0-640:32 or -64-64"
                                                  : "give FIRST-LAST or FIRST-LAST:STEP, as 1-100:2")
                                 : (allowNegative ? "give FIRST-LAST, as -10-10" : "give FIRST-LAST, as 1-100, or one number");
    size_t i = 0;
    Range r;
    if (!TakeNumber(text, &i, allowNegative, &r.first)) {
        *why = form;
        return false;
    }
    r.last = r.first;
    if (i < text.size() && text[i] == '-') {
        ++i;
        if (!TakeNumber(text, &i, allowNegative, &r.last)) {
            *why = form;
            return false;
        }
    }
    if (i < text.size() && text[i] == ':' && allowStep) {
        ++i;
        // The step goes to the host as a 32-bit number.
        if (!TakeNumber(text, &i, false, &r.step) || r.step < 1 || r.step > INT32_MAX) {
            *why = "the step after ':' is 1 to " + std::to_string(INT32_MAX);
            return false;
        }
        r.hasStep = true;
    }
    // Catches trailing text, and a ':' where no step is allowed.
    if (i != text.size()) {
        *why = form;
        return false;
    }
    if (!allowNegative && r.first < 0) {
        *why = "frame numbers are 0 or more";
        return false;
    }
    if (r.last < r.first) {
        *why = "the last (" + std::to_string(r.last) + ") comes before the first (" + std::to_string(r.first) + ")";
        return false;
    }
    // first <= last holds by now, so one test at each end covers both numbers.
    if (r.first < INT32_MIN || r.last > INT32_MAX) {
        *why = "outside the 32-bit range of the host";
        return false;
    }
    *range = r;
    return true;
}

}  // namespace tool
