// What the commands share.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "host/module_loader.h"
#include "tool/cli/commands.h"
#include "tool/cli/failure.h"

namespace tool {

void Warn(const std::string& text) {
    // Kept for the whole run: insert reports false for a text already warned about, which is then
    // not printed again.
    static std::set<std::string> warned;
    if (!warned.insert(text).second) return;
    fprintf(stderr, "%s%s\n", WarningHead, text.c_str());
}

// A run of other characters becomes one dash, with none at either end: "Offset (px)" gives
// "offset-px". A text without letters or digits gives an empty string.
std::string Slug(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

std::string ModulePathOf(const CommonOptions& common) {
    return common.modulePath.empty() ? lumivex::DefaultModulePath() : common.modulePath;
}

}  // namespace tool
