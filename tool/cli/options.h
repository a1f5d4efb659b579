// The command line: options of one command, parsed against its table.
#ifndef VERGISCOPE_TOOL_OPTIONS_H
#define VERGISCOPE_TOOL_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tool {

struct OptionDef {
    const char* name;   // "--left": how the option is found and named in messages
    const char* alias;  // another spelling ("-q" for "--quiet"), or null
    const char* value;  // what the value is called ("FILE"), or null for a switch
    const char* help;   // lines separated by "\n"; null keeps the option out of --help
};

// What a command line gave, after its options were checked against a table.
class ParsedArgs {
public:
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The value given to an option (empty for a switch or an option not given).
    std::string value(const std::string& name) const;
    // "--left L.png", as messages name an option.
    std::string show(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // Every option given, by its name, with its value.
    const std::map<std::string, std::string>& values() const { return values_; }

    void set(const std::string& name, const std::string& value) { values_[name] = value; }
    void addPositional(const std::string& word) { positional_.push_back(word); }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

// Parses words against a table; "--name=value", "--name value" and "-o value"
// are all taken, "--" ends the options. An unknown option, a missing value or
// an option given twice is a usage error of the command (thrown as a Failure).
ParsedArgs ParseArgs(const std::string& command, const std::vector<OptionDef>& table,
                     const std::vector<std::string>& words);

// Prints a table of options, aligned, for --help.
void PrintOptions(const std::vector<OptionDef>& table);

// Strict numbers for option values: the whole text, in range; else a usage
// error that names the option and its text.
int32_t ParseInt32(const std::string& command, const ParsedArgs& args, const std::string& name);
bool ParseInt64Text(const std::string& text, int64_t* value);
bool ParseDecimalText(const std::string& text, double* value);

// "A-B" or a single "N" (A <= B); with allowStep also "A-B:STEP" (STEP >= 1).
// Negative ends are allowed when allowNegative is set ("-64-64"). The ends and
// the step are the host's 32-bit numbers, so a parsed range is counted and
// walked in 64 bits without overflow: for (n = 0; n < count(); ++n) at(n).
struct Range {
    int64_t first = 0, last = 0, step = 1;
    bool hasStep = false;
    int64_t count() const { return (last - first) / step + 1; }  // the values from first to last, step apart
    int64_t at(int64_t n) const { return first + n * step; }     // the nth of them, from 0
};
bool ParseRangeText(const std::string& text, bool allowNegative, bool allowStep, Range* range, std::string* why);

}  // namespace tool

#endif
