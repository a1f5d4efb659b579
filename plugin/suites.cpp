// Host suite access.
#include "plugin/suites.h"

namespace {

const char AcquireFailedText[] = "Not able to acquire LMVX Suite.";
const char ReleaseFailedText[] = "Not able to release LMVX Suite.";

// The message travels as a value, never as the format: a host text with a
// per-cent sign in it is printed as it stands.
void ShowMessage(const InvocationIn* in, InvocationOut* out, const char* message) {
    out->outFlags |= OutFlagShowMessage;
    (void)in->utils->formatText(out->message, "%s", message);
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
