// Parameter declaration.
#include "plugin/handlers.h"

int32_t HandleDeclareParams(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                            PixelBuffer* output) {
    (void)in; (void)out; (void)params; (void)output;
    return ErrNone;  // arrives with the plug-in boundary work
}
