// The suites: acquireSuite and releaseSuite of the suite access table, and
// updateParamUi of the parameter utility suite.
#include <cstring>
#include <string>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

// Counts the module's holds on the one suite offered here, and lets the module change a
// parameter's control state only while that count is above zero. acquireSuite adds one to
// heldSuites under the name and version, releaseSuite takes one off, and updateParamUi looks up
// the same map before it touches a slot. An accepted update is stored in both slots and params,
// which keeps the two in step. Each exit goes through done or refuse, so every call leaves a
// record, and a refusal also reports a host error.
int32_t Host::Impl::acquireSuite(const char* name, int32_t suiteVersion, const void** suiteOut) {
    std::string args = "name=" + Quote(name) + ", version=" + Num(suiteVersion) + ", out=" + Ptr(suiteOut);
    if (suiteOut == nullptr) return refuse("acquireSuite", args, HostErrBadArgument, "no place for the suite");
    *suiteOut = nullptr;
    // From here on *suiteOut is null, so a failed call leaves no stale pointer with the module.
    if (name == nullptr) return refuse("acquireSuite", args, HostErrBadArgument, "no suite name");
    // Name and version must both match. A mismatch ends in done, not refuse: the module gets the
    // code, but no host error is reported.
    if (strcmp(name, ParamUtilsSuiteName) != 0 || suiteVersion != ParamUtilsSuiteVersion)
        return done("acquireSuite", args, HostErrNoSuite, "no such suite");
    *suiteOut = &suite.suite;
    // The first acquire creates the count at zero and raises it to 1; two acquires need two
    // releases.
    ++heldSuites[std::make_pair(std::string(name), suiteVersion)];
    return done("acquireSuite", args, ErrNone);
}

int32_t Host::Impl::releaseSuite(const char* name, int32_t suiteVersion) {
    std::string args = "name=" + Quote(name) + ", version=" + Num(suiteVersion);
    if (name == nullptr) return refuse("releaseSuite", args, HostErrBadArgument, "no suite name");
    auto it = heldSuites.find(std::make_pair(std::string(name), suiteVersion));
    // A released suite stays in the map with count 0, so both cases are tested; otherwise the
    // count would fall to -1.
    if (it == heldSuites.end() || it->second == 0)
        return refuse("releaseSuite", args, HostErrUnknownResource,
                      "suite \"" + std::string(name) + "\" version " + Num(suiteVersion) + " is not held");
    --it->second;
    return done("releaseSuite", args, ErrNone);
}

int32_t Host::Impl::updateParamUi(int32_t index, const ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", slot=" + Ptr(slot) +
                       (slot ? " uiFlags " + Hex(slot->uiFlags) : std::string());
    const char* s = "updateParamUi";
    auto held = heldSuites.find(std::make_pair(std::string(ParamUtilsSuiteName), ParamUtilsSuiteVersion));
    if (held == heldSuites.end() || held->second == 0)
        return refuse(s, args, HostErrWrongState, "the parameter utility suite is used without being held");
    if (slot == nullptr) return refuse(s, args, HostErrBadArgument, "no slot");
    // Parameters count from 1: with three declared, 1 to 3 pass and parameter 1 is slots[0].
    // arrayBefore is indexed by the number itself.
    if (index < 1 || index > static_cast<int32_t>(params.size()))
        return refuse(s, args, HostErrBadArgument, "index " + Num(index) + " is not a declared parameter");
    ParamSlot& own = slots[index - 1];
    if (slot->type != own.type || slot->id != own.id)
        return refuse(s, args, HostErrBadArgument,
                      "the slot given is not that of " + paramName(index) + " (id " + Num(slot->id) + ", type " +
                          Num(slot->type) + ")");
    // The module is to hand over a copy of the parameter's slot with only
    // the control state changed.
    const ParamSlot& reference = static_cast<size_t>(index) < arrayBefore.size() ? arrayBefore[index] : own;
    // Taking uiFlags from the given slot keeps the one permitted change out of the comparison.
    ParamSlot expected = reference;
    expected.uiFlags = slot->uiFlags;
    int64_t at = FirstDifference(&expected, slot, sizeof expected);
    // A difference is reported but does not stop the call: uiFlags is still stored, and no other
    // field is taken over.
    if (at >= 0)
        error("updateParamUi: the slot given for " + paramName(index) + " differs from the host's at byte " + Num(at) +
              " (besides uiFlags)");
    own.uiFlags = slot->uiFlags;
    params[index - 1].uiFlags = slot->uiFlags;
    return done(s, args, ErrNone, paramName(index) + (slot->uiFlags & UiFlagDisabled ? " disabled" : " enabled"));
}

}  // namespace lumivex
