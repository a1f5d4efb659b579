// Access to the host's suites, acquired and released within one command.
#ifndef VERGISCOPE_PLUGIN_SUITES_H
#define VERGISCOPE_PLUGIN_SUITES_H

#include "plugin/records.h"

// Fetches the named suite into *suite (which the caller sets to null first).
// On failure shows `message`, or a fixed text when it is null, and returns
// ErrSuiteUnavailable.
int32_t AcquireSuite(InvocationIn* in, InvocationOut* out, const char* name, int32_t version,
                     const char* message, const void** suite);

// Gives the named suite back. With no suite access table to do it through,
// shows `message` (or a fixed text) and returns ErrSuiteUnavailable.
int32_t ReleaseSuite(InvocationIn* in, InvocationOut* out, const char* name, int32_t version,
                     const char* message);

#endif
