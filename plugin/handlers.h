// The command handlers that main dispatches to.
#ifndef VERGISCOPE_PLUGIN_HANDLERS_H
#define VERGISCOPE_PLUGIN_HANDLERS_H

#include "plugin/records.h"

// Each handler serves one host command and returns an error code. Global set-up creates the string
// table and the block that holds it, and teardown releases both.
int32_t HandleAbout(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output);
int32_t HandleGlobalSetup(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                          PixelBuffer* output);
int32_t HandleGlobalTeardown(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                             PixelBuffer* output);
int32_t HandleDeclareParams(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                            PixelBuffer* output);
int32_t HandleRender(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output);
// Unlike the others it receives no output image, and the dispatcher discards its result, so a
// returned error code alone never reaches the host.
int32_t HandleSupervise(InvocationIn* in, InvocationOut* out, ParamSlot** params);

// The entry function, exported under the name "main".
extern "C" __attribute__((visibility("default"))) int32_t LVX_CALL VergiscopeMain(
    int32_t command, InvocationIn* in, InvocationOut* out,
                                           ParamSlot** params, PixelBuffer* output, void* extra);

#endif
