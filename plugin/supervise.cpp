// Control supervision and host suite access.
#include "plugin/supervise.h"

#include "plugin/handlers.h"
#include "plugin/strings.h"

namespace {

const char AcquireFailedText[] = "Not able to acquire LMVX Suite.";
const char ReleaseFailedText[] = "Not able to release LMVX Suite.";

// The message travels as a value, never as the format: a host text with a
// per-cent sign in it is printed as it stands.
void ShowMessage(const InvocationIn* in, InvocationOut* out, const char* message) {
    out->outFlags |= OutFlagShowMessage;
    (void)in->utils->formatText(out->message, "%s", message);
}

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

}  // namespace

int32_t AcquireSuite(InvocationIn* in, InvocationOut* out, const char* name, int32_t version,
                     const char* message, const void** suite) {
    SuiteAccessTable* suites = InvocationSuites(in);
    if (suites != nullptr) {
        (void)suites->acquire(name, version, suite);  // a delivered suite is what counts
        if (*suite != nullptr) return ErrNone;
    }
    ShowMessage(in, out, message != nullptr ? message : AcquireFailedText);
    return ErrSuiteUnavailable;
}

int32_t ReleaseSuite(InvocationIn* in, InvocationOut* out, const char* name, int32_t version,
                     const char* message) {
    SuiteAccessTable* suites = InvocationSuites(in);
    if (suites != nullptr) {
        (void)suites->release(name, version);
        return ErrNone;
    }
    ShowMessage(in, out, message != nullptr ? message : ReleaseFailedText);
    return ErrSuiteUnavailable;
}

int32_t HandleSupervise(InvocationIn* in, InvocationOut* out, ParamSlot** params) {
    const int32_t mode = params[ParamIndexViewMode]->value.popup.value;

    const void* found = nullptr;
    const int32_t err = AcquireSuite(in, out, ParamUtilsSuiteName, ParamUtilsSuiteVersion,
                                     SuiteMessage(in, StrAcquireFailed), &found);
    if (found != nullptr && err == ErrNone) {
        const ParamUtilsSuite* suite = static_cast<const ParamUtilsSuite*>(found);
        // Balance serves the balanced modes (and the separator among them);
        // Convergence Offset every mode but "Stereo Pair".
        const uint32_t balanceFlags = mode > 6 ? 0 : UiFlagDisabled;
        const uint32_t convergenceFlags = mode > ViewModeStereoPair ? 0 : UiFlagDisabled;
        if (SendControlState(in, suite, ParamIndexBalance, params[ParamIndexBalance],
                             balanceFlags) == ErrNone) {
            (void)SendControlState(in, suite, ParamIndexConvergence, params[ParamIndexConvergence],
                                   convergenceFlags);
        }
    }
    // Whatever happened above, the suite is given back.
    return ReleaseSuite(in, out, ParamUtilsSuiteName, ParamUtilsSuiteVersion,
                        SuiteMessage(in, StrReleaseFailed));
}
