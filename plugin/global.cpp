// Global set-up, about and tear-down.
#include "kernels/rows.h"
#include "plugin/handlers.h"
#include "plugin/strings.h"

namespace {

const char SetupFailedMessage[] = "Vergiscope could not be initialized.";

// The version the about text shows; not derived from VergiscopeVersion.
constexpr int32_t AboutVersionMajor = 1;
constexpr int32_t AboutVersionMinor = 0;

}  // namespace

int32_t HandleGlobalSetup(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                          PixelBuffer* output) {
    (void)params;
    (void)output;
    // The processor is asked here, once, which instruction set the kernels' rows use.
    (void)KernelInstructionSet();
    StringTableHandle table = 0;
    int32_t err = in->createStringTable(StringTable, RegistrationWordBeforeName, EffectName,
                                        RegistrationWordAfterName, &table);
    if (err == ErrNone) {
        const Handle handle = in->utils->newHandle(sizeof(GlobalData));
        if (handle != nullptr) {
            static_cast<GlobalData*>(*handle)->stringTable = table;
            out->globalData = handle;
            out->version = VergiscopeVersion;
            return ErrNone;
        }
        err = ErrOutOfMemory;
    }
    // Registration may have left a table behind even when it failed.
    if (table != 0) {
        (void)in->disposeStringTable(table);
        table = 0;
    }
    out->outFlags |= OutFlagShowMessage;
    (void)in->utils->copyText(out->message, SetupFailedMessage);
    return err;
}

int32_t HandleAbout(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output) {
    (void)params;
    (void)output;
    const char* format = FetchString(in, StrAbout);
    (void)in->utils->formatText(out->message, format, AboutVersionMajor, AboutVersionMinor);
    return ErrNone;
}

int32_t HandleGlobalTeardown(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                             PixelBuffer* output) {
    (void)params;
    (void)output;
    const Handle handle = in->globalData;
    if (handle == nullptr) {
        // Nothing was set up: there is neither a table nor a block to release.
        out->globalData = nullptr;
        return ErrNone;
    }
    StringTableHandle table;
    if (GlobalStringTable(in, &table)) (void)in->disposeStringTable(table);
    // The host leaves the same handle in the output record.
    const Handle outHandle = out->globalData;
    if (outHandle != nullptr && *outHandle != nullptr) {
        static_cast<GlobalData*>(*outHandle)->stringTable = 0;
    }
    in->utils->disposeHandle(handle);
    out->globalData = nullptr;
    return ErrNone;
}
