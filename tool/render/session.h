// One effect's life in the host stand-in, as the commands use it: the module
// loaded, set up and its parameters declared on construction; the controls
// found by the names the declaration gave them; torn down at the end.
#ifndef VERGISCOPE_TOOL_SESSION_H
#define VERGISCOPE_TOOL_SESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tool/cli/commands.h"

namespace tool {

// What a result code from the module or the host means, for messages:
// "0x206 (cancelled)".
std::string ResultText(int32_t code);

// A popup item the host shows as a separator, which its menu cannot choose:
// its text begins "(-".
bool IsSeparatorItem(const std::string& text);

class Session {
public:
    // Loads the module, sends global set-up and the declaration, and finds
    // the controls; throws a Failure (exit 1) when any of that fails.
    explicit Session(const CommonOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    lumivex::Host& host() { return *host_; }
    const std::string& modulePath() const { return modulePath_; }

    // Slots of the declared controls, as the host numbered them.
    int32_t leftView() const { return leftView_; }
    int32_t rightView() const { return rightView_; }
    int32_t offset() const { return offset_; }
    int32_t swap() const { return swap_; }
    int32_t mode() const { return mode_; }
    int32_t balance() const { return balance_; }
    const lumivex::ParamInfo& param(int32_t index) const { return *host_->param(index); }

    // The "3D View" items a user may choose by name: every item but the
    // separators, as (item number, text).
    std::vector<std::pair<int32_t, std::string>> modes() const;
    // Finds a mode by its text, its short name or its number; false and the
    // reason (listing the modes) otherwise.
    bool findMode(const std::string& text, int32_t* item, std::string* why) const;
    std::string modeText() const;  // the current item's text
    bool isSeparator(int32_t item) const;  // whether "3D View" item `item` is a separator
    // Sets "3D View" from a mode the user named; a usage error of `command`
    // naming `option` and listing the modes when there is no such mode.
    void chooseMode(const std::string& command, const std::string& option, const std::string& text);
    // Lines listing the modes a user may choose, for a usage error's notes.
    std::vector<std::string> modeNotes() const;

    // Sets a control as its host control would, refusing a value outside the
    // valid range; the option and its text name the failure (a usage error).
    void setControl(const std::string& command, const std::string& option, int32_t index, int32_t value);

    // Any host error reported since the last look becomes a Failure (exit 1)
    // naming `where`; the errors are its notes.
    void checkHostErrors(const std::string& where);

    // Tears the module down and checks that the host found nothing wrong.
    void finish();

private:
    int32_t need(const std::string& name, int32_t type, const char* kind);

    std::unique_ptr<lumivex::Host> host_;
    std::string modulePath_;
    int32_t leftView_ = -1, rightView_ = -1, offset_ = -1, swap_ = -1, mode_ = -1, balance_ = -1;
};

}  // namespace tool

#endif
