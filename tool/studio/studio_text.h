// Text the studio sends to its page: names of files as the page shows them,
// and the words of a command line as the platform's shell reads them back.
// A file name is bytes, which need not be UTF-8 (a name written on another
// system, or in a legacy code page); the page's JSON is UTF-8 throughout, so
// a name is never put into it as it stands. The studio keeps the real bytes
// for reading and writing files.
#ifndef VERGISCOPE_TOOL_STUDIO_TEXT_H
#define VERGISCOPE_TOOL_STUDIO_TEXT_H

#include <string>

namespace tool {

// The name as the page shows it: valid UTF-8 stays, and every other byte and
// every control character becomes "\xNN", as the tool escapes file text.
std::string PageText(const std::string& bytes);

// A word as the platform's shell reads it back unchanged. For a POSIX shell:
// plain words stand as they are, others go in single quotes, and bytes that
// are not UTF-8 or are control characters (but a line end) come from
// printf, "$(printf '\351')", so that the line is UTF-8 and still exact. On
// Windows double quotes, where a backslash is a plain character of a path.
std::string ShellWord(const std::string& word);

}  // namespace tool

#endif
