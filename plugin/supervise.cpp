// Control supervision and host suite access.
#include "plugin/handlers.h"

int32_t HandleSupervise(InvocationIn* in, InvocationOut* out, ParamSlot** params) {
    (void)in; (void)out; (void)params;
    return ErrNone;  // arrives with the plug-in boundary work
}
