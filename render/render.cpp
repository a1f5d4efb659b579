// The render command.
#include "plugin/handlers.h"

int32_t HandleRender(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output) {
    (void)in; (void)out; (void)params; (void)output;
    return ErrNone;  // PENDING: the render command
}
