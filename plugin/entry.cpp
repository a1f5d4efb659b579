// The module's entry point: one call per host request, handed to its handler.
#include "plugin/handlers.h"

namespace {

// The host's request to bring the controls in step with the mode, under
// either of its two codes. A supervision failure reaches the host only
// through the message the handler wrote; the answer is always success.
int32_t SuperviseControls(InvocationIn* in, InvocationOut* out, ParamSlot** params) {
    (void)HandleSupervise(in, out, params);
    out->outFlags |= OutFlagControlsChanged;
    return ErrNone;
}

}  // namespace

extern "C" int32_t LVX_CALL VergiscopeMain(int32_t command, InvocationIn* in, InvocationOut* out,
                                           ParamSlot** params, PixelBuffer* output, void* extra) {
    (void)extra;  // never read
    // Negative codes become large unsigned values and fall out here too.
    const uint32_t code = static_cast<uint32_t>(command);
    if (code > static_cast<uint32_t>(CmdSuperviseB)) {
        return ErrNone;
    }
    switch (code) {
        case CmdAbout:
            return HandleAbout(in, out, params, output);
        case CmdGlobalSetup:
            return HandleGlobalSetup(in, out, params, output);
        case CmdGlobalTeardown:
            return HandleGlobalTeardown(in, out, params, output);
        case CmdDeclareParams:
            return HandleDeclareParams(in, out, params, output);
        case CmdRender:
            return HandleRender(in, out, params, output);
        case CmdSuperviseA:  // the two codes are not told apart
        case CmdSuperviseB:
            return SuperviseControls(in, out, params);
        default:
            // 2, 5 to 10 and 12: no handler, both records left as they are.
            return ErrNone;
    }
}
