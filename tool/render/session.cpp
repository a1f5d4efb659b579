/*
 * Loads an effect module into the host, takes it through set-up and parameter declaration, and
 * then lets commands set its controls by slot. The constructor runs those steps in order and looks
 * up each control's slot, on which the mode and control methods rely. Errors gather in the host,
 * so a call into the module is followed by checkHostErrors, which turns them into one Failure. A
 * mode named by the user goes through findMode to an item number, which chooseMode passes to
 * setControl. A command ends with finish, since the destructor reports nothing.
 */
#include "tool/render/session.h"

#include <cctype>
#include <cstdio>

#include "tool/cli/failure.h"
#include "tool/cli/suggest.h"
#include "tool/images/files.h"

namespace tool {

// Gives the code in decimal and hexadecimal, then its meaning if it has a case here. The cast to
// unsigned shows a negative code as its 32-bit pattern: -1 becomes 0xffffffff.
std::string ResultText(int32_t code) {
    const char* meaning = nullptr;
    switch (code) {
        case ErrNone: meaning = "no error"; break;
        case ErrOutOfMemory: meaning = "out of memory"; break;
        case ErrSuiteUnavailable: meaning = "a host suite is unavailable"; break;
        case lumivex::HostErrBadArgument: meaning = "the host refused a bad argument"; break;
        case lumivex::HostErrUnknownResource: meaning = "the host does not know the resource"; break;
        case lumivex::HostErrBadRect: meaning = "a rectangle outside its image"; break;
        case lumivex::HostErrWrongState: meaning = "the host does not take that call now"; break;
        case lumivex::HostErrCancelled: meaning = "cancelled"; break;
        case lumivex::HostErrNoSuite: meaning = "no such host suite"; break;
        default: break;
    }
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return "code " + std::to_string(code) + " (" + hex + (meaning ? std::string(", ") + meaning : std::string()) + ")";
}

bool IsSeparatorItem(const std::string& text) { return text.compare(0, 2, "(-") == 0; }

namespace {

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string Lower(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits at dashes and drops empty pieces, so "a--b-" gives "a" and "b", and an empty text gives
// no words.
std::vector<std::string> Words(const std::string& slug) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= slug.size()) {
        size_t dash = slug.find('-', start);
        if (dash == std::string::npos) dash = slug.size();
        if (dash > start) words.push_back(slug.substr(start, dash - start));
        start = dash + 1;
    }
    return words;
}

}  // namespace

Session::Session(const CommonOptions& options) {
    modulePath_ = ModulePathOf(options);
    if (!IsFile(modulePath_))
        Fail("cannot load the module", modulePath_,
             IsFolder(modulePath_) ? "it is a folder" : "no such file (choose one with --module PATH)");
    std::string error;
    host_ = lumivex::Host::Load(modulePath_, &error);
    if (!host_) Fail("cannot load the module", modulePath_, error);
    // Set before the first call to the module, so that the trace covers set-up too.
    if (options.trace) host_->setTrace([](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); });

    int32_t result = host_->GlobalSetup();
    // Host errors are looked at before the result code, so when both are present the failure lists
    // the host's errors.
    checkHostErrors("global set-up");
    if (result != ErrNone)
        Fail("the module's global set-up failed", modulePath_,
             ResultText(result) + (host_->lastReply().message.empty() ? "" : ": " + host_->lastReply().message));
    result = host_->DeclareParams();
    checkHostErrors("parameter declaration");
    if (result != ErrNone) Fail("the module's parameter declaration failed", modulePath_, ResultText(result));

    leftView_ = need("Left View", ParamTypeLayer, "layer");
    rightView_ = need("Right View", ParamTypeLayer, "layer");
    offset_ = need("Convergence Offset", ParamTypeSlider, "slider");
    swap_ = need("Swap Left-Right", ParamTypeCheckbox, "checkbox");
    mode_ = need("3D View", ParamTypePopup, "popup");
    balance_ = need("Balance", ParamTypeFixedSlider, "fixed-point slider");
}

Session::~Session() = default;  // the host tears the module down if it is still set up

// Both name and type must match, because later code hands the slot over without checking the type
// again. A module that lacks a control is refused during construction, not in the middle of a
// render.
int32_t Session::need(const std::string& name, int32_t type, const char* kind) {
    int32_t index = host_->findParam(name);
    if (index < 0 || host_->param(index)->type != type)
        Fail("unexpected module", modulePath_, "it declared no " + std::string(kind) + " \"" + name + "\"");
    return index;
}

// Item numbers start at 1 and count the separators, as the popup's value does: items A, "(-", B
// give (1, A) and (3, B).
std::vector<std::pair<int32_t, std::string>> Session::modes() const {
    std::vector<std::pair<int32_t, std::string>> out;
    const std::vector<std::string>& items = param(mode_).popupItems;
    for (size_t i = 0; i < items.size(); ++i)
        if (!IsSeparatorItem(items[i])) out.emplace_back(static_cast<int32_t>(i) + 1, items[i]);
    return out;
}

std::string Session::modeText() const { return param(mode_).valueText(); }

bool Session::isSeparator(int32_t item) const {
    const std::vector<std::string>& items = param(mode_).popupItems;
    // The range is tested first, so any number may be asked about; one outside the list is no
    // separator.
    return item >= 1 && item <= static_cast<int32_t>(items.size()) && IsSeparatorItem(items[item - 1]);
}

// Tries the readings from strictest to loosest: an item number, the whole text without regard to
// case, then leading words of the short name. `item` is written only on success and `why` only on
// failure.
bool Session::findMode(const std::string& text, int32_t* item, std::string* why) const {
    const std::vector<std::string>& items = param(mode_).popupItems;
    // At most nine digits, so that stol cannot overflow even where long has 32 bits. A longer
    // number is treated as a name.
    bool digits = !text.empty() && text.size() < 10;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        long n = std::stol(text);
        if (n < 1 || n > static_cast<long>(items.size())) {
            *why = "there is no item " + text + "; the items are 1 to " + std::to_string(items.size());
            return false;
        }
        *item = static_cast<int32_t>(n);
        return true;
    }
    if (IsSeparatorItem(text)) {
        *why = "a separator is not a mode";
        return false;
    }
    for (const auto& m : modes())
        if (Lower(m.second) == Lower(text)) {
            *item = m.first;
            return true;
        }
    // A short name: the leading words of an item's file-name form.
    std::vector<std::string> query = Words(Slug(text));
    std::vector<std::pair<int32_t, std::string>> matches;
    // Without this test a text that yields no words would count as a prefix of every mode.
    if (!query.empty()) {
        for (const auto& m : modes()) {
            std::vector<std::string> words = Words(Slug(m.second));
            bool prefix = query.size() <= words.size();
            // Whole words are compared: "a-b" leads "a-b-c" but not "a-bc".
            for (size_t i = 0; prefix && i < query.size(); ++i) prefix = query[i] == words[i];
            // A complete short name wins at once, even if an earlier mode also begins with it;
            // otherwise "a-b" would be ambiguous beside "a-b-c".
            if (prefix && query.size() == words.size()) {
                *item = m.first;
                return true;
            }
            if (prefix) matches.push_back(m);
        }
    }
    if (matches.size() == 1) {
        *item = matches[0].first;
        return true;
    }
    if (matches.size() > 1) {
        *why = "ambiguous: it could be";
        // Three matches read: "A", "B" or "C".
        for (size_t i = 0; i < matches.size(); ++i)
            *why += (i == 0 ? " \"" : i + 1 == matches.size() ? " or \"" : ", \"") + matches[i].second + "\"";
        return false;
    }
    // The nearest mode's file-name form, or the leading words of one, as
    // "did you mean".
    std::vector<std::string> names;
    for (const auto& m : modes()) {
        const std::vector<std::string> words = Words(Slug(m.second));
        std::string prefix;
        for (size_t i = 0; i < words.size(); ++i) {
            prefix += (i == 0 ? "" : "-") + words[i];
            // Each mode offers its full short name and the prefix with as many words as the query.
            // For a misspelt single word, "a-b-c" offers "a" and "a-b-c", so a short query is
            // compared with something of its own length.
            if (i + 1 == query.size() || i + 1 == words.size()) names.push_back(prefix);
        }
    }
    const std::string meant = NearestWord(Slug(text), names);
    *why = meant.empty() ? "no such mode" : "no such mode; did you mean " + meant + "?";
    return false;
}

void Session::chooseMode(const std::string& command, const std::string& option, const std::string& text) {
    int32_t item = 0;
    std::string why;
    if (!findMode(text, &item, &why)) UsageFail(command, option, why, modeNotes());
    setControl(command, option, mode_, item);
}

std::vector<std::string> Session::modeNotes() const {
    std::vector<std::string> notes{"the modes (by text, short name or number):"};
    // The extra space before numbers below 10 lines them up with two-digit ones.
    for (const auto& m : modes())
        notes.push_back((m.first < 10 ? "   " : "  ") + std::to_string(m.first) + "  \"" + m.second + "\"  " +
                        Slug(m.second));
    return notes;
}

// A value the host refuses is the user's error, whereas faults raised while the module reacts to
// the change are the module's. Its message is printed only after that check, and does not stop the
// command.
void Session::setControl(const std::string& command, const std::string& option, int32_t index, int32_t value) {
    std::string error;
    if (!host_->setValue(index, value, &error)) UsageFail(command, option, error);
    checkHostErrors("supervision after " + option);
    const lumivex::Reply& reply = host_->lastReply();
    if (reply.showMessage() && !reply.message.empty())
        fprintf(stderr, "vergiscope: the module says: %s\n", reply.message.c_str());
}

void Session::checkHostErrors(const std::string& where) {
    if (host_->errors().empty()) return;
    Failure f = MakeFailure(ExitFailed, "the host found faults in the module", where,
                            std::to_string(host_->errors().size()) +
                                (host_->errors().size() == 1 ? " host error" : " host errors"));
    for (const std::string& e : host_->errors()) f.notes.push_back("host error: " + e);
    // Cleared once copied into the notes, so that a later check does not report the same errors
    // again.
    host_->clearErrors();
    throw f;
}

// Call this when the work is done: tear-down left to the destructor has its errors and result
// checked by nobody here.
void Session::finish() {
    int32_t result = host_->Teardown();
    checkHostErrors("tear-down");
    if (result != ErrNone) Fail("the module's tear-down failed", modulePath_, ResultText(result));
}

}  // namespace tool
