// Global set-up, about and tear-down, and the string table.
#include "plugin/handlers.h"

int32_t HandleGlobalSetup(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                          PixelBuffer* output) {
    (void)in; (void)out; (void)params; (void)output;
    return ErrNone;  // arrives with the plug-in boundary work
}

int32_t HandleAbout(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output) {
    (void)in; (void)out; (void)params; (void)output;
    return ErrNone;  // arrives with the plug-in boundary work
}

int32_t HandleGlobalTeardown(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                             PixelBuffer* output) {
    (void)in; (void)out; (void)params; (void)output;
    return ErrNone;  // arrives with the plug-in boundary work
}
