/*
 * Puts together the help texts that depend on the module, with a plainer set for when there is
 * none. DescribeRenderModule opens a session of its own, reads what the module declared for three
 * controls and words it; WithoutModule fills the same struct from fixed texts. Both use the same
 * opening for the mode and the same effect sentences, so the two versions differ only in numbers
 * and defaults.
 */
#include "tool/render/render_help.h"

#include "tool/cli/effect_help.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/render/session.h"

namespace tool {

namespace {

const char* const ModeHead = "\"3D View\": the item's text, a short name (the leading words of the\n"
                             "name vergiscope params gives it) or its number";

// Option texts are wrapped to 68 columns, narrower than the 86 of the paragraphs.
std::string Wrapped(const std::string& text) { return Wrap(text, 68, ""); }

// With an empty `why` the modes text stays empty, so the help has no paragraph about them at all.
RenderModuleHelp WithoutModule(const std::string& why) {
    RenderModuleHelp help;
    if (!why.empty())
        help.modes = Wrap("The modes, their numbers and the controls' ranges and defaults are the ones the module "
                          "declares; they are left out here: " + why + ".",
                          86, "") +
                     "\n";
    help.mode = std::string(ModeHead) + "\n(vergiscope params lists them)";
    help.offset = Wrapped("\"Convergence Offset\", in " + std::string(OffsetEffect));
    help.balance = Wrapped("\"Balance\", a decimal: " + std::string(BalanceEffect));
    return help;
}

}  // namespace

RenderModuleHelp DescribeRenderModule(const CommonOptions* common) {
    if (common == nullptr) return WithoutModule("");
    // A copy, so the trace is off for this session while the caller's options keep theirs.
    CommonOptions quiet = *common;
    quiet.trace = false;
    try {
        Session session(quiet);
        const lumivex::ParamInfo& mode = session.param(session.mode());
        const lumivex::ParamInfo& offset = session.param(session.offset());
        const lumivex::ParamInfo& balance = session.param(session.balance());
        RenderModuleHelp help;
        help.modes = Wrap("What each \"3D View\" mode of " + BaseName(session.modulePath()) + " makes; " +
                              LrEffect + ":",
                          86, "") +
                     "\n" + ModeEffectLines(session.modes());
        // Items are numbered from 1, so default 1 is popupItems[0]. A default outside the list
        // gives an empty name instead of an index out of range.
        help.mode = std::string(ModeHead) + " 1 to " + std::to_string(mode.popupItems.size()) + ";\ndefault \"" +
                    (mode.defaultValue >= 1 && mode.defaultValue <= static_cast<int32_t>(mode.popupItems.size())
                         ? mode.popupItems[mode.defaultValue - 1]
                         : std::string()) +
                    "\" (vergiscope params lists them)";
        help.offset = Wrapped("\"Convergence Offset\", " + std::to_string(offset.validMin) + " to " +
                              std::to_string(offset.validMax) + ", in " + OffsetEffect + "; default " +
                              std::to_string(offset.defaultValue));
        help.balance = Wrapped("\"Balance\", a decimal, " + RangeText(balance) + ", " + BalanceEffect);
        session.finish();
        return help;
    } catch (const Failure& f) {
        // The help is still shown when the module cannot be loaded, with the failure's text as the
        // reason.
        return WithoutModule(f.text);
    }
}

}  // namespace tool
