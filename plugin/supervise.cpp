// Control supervision: "Convergence Offset" and "Balance" enabled or disabled
// to suit the chosen mode, through the host's parameter utility suite.
#include "kernels/modes.h"
#include "plugin/handlers.h"
#include "plugin/strings.h"
#include "plugin/suites.h"

namespace {

// The suite messages: from the registered table while there is one (the host
// may answer null, and the suite routines then use their fixed texts), else
// the module's own copy.
const char* SuiteMessage(const InvocationIn* in, int32_t index) {
    StringTableHandle table;
    if (!GlobalStringTable(in, &table)) return ModuleString(index);
    return in->getString(table, index);
}

// Sends the host a copy of `source` whose control state is exactly `uiFlags`.
int32_t SendControlState(const InvocationIn* in, const ParamUtilsSuite* suite, int32_t index,
                         const ParamSlot* source, uint32_t uiFlags) {
    ParamSlot copy;
    memcpy(&copy, source, sizeof copy);
    copy.uiFlags = uiFlags;
    return suite->updateParamUi(in->effectRef, index, &copy);
}

uint32_t ControlState(bool enabled) { return enabled ? 0 : UiFlagDisabled; }

}  // namespace

int32_t HandleSupervise(InvocationIn* in, InvocationOut* out, ParamSlot** params) {
    const ViewModeEntry* const mode = SupervisedViewMode(params[ParamIndexViewMode]->value.popup.value);

    const void* found = nullptr;
    const int32_t err = AcquireSuite(in, out, ParamUtilsSuiteName, ParamUtilsSuiteVersion,
                                     SuiteMessage(in, StrAcquireFailed), &found);
    if (found != nullptr && err == ErrNone) {
        const ParamUtilsSuite* suite = static_cast<const ParamUtilsSuite*>(found);
        // Balance first; Convergence Offset only once the host took that.
        if (SendControlState(in, suite, ParamIndexBalance, params[ParamIndexBalance],
                             ControlState(mode->usesBalance)) == ErrNone) {
            (void)SendControlState(in, suite, ParamIndexConvergence, params[ParamIndexConvergence],
                                   ControlState(mode->usesConvergence));
        }
    }
    // Whatever happened above, the suite is given back.
    return ReleaseSuite(in, out, ParamUtilsSuiteName, ParamUtilsSuiteVersion,
                        SuiteMessage(in, StrReleaseFailed));
}
