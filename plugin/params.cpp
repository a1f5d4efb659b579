// Parameter declaration: six parameters, in ParamIndex order.
#include "kernels/modes.h"
#include "plugin/handlers.h"
#include "plugin/strings.h"

namespace {

// The host appends a parameter declared at this index after those before it.
constexpr int32_t AppendIndex = -1;

// Each declaration starts from an all-zero slot named from the string table.
void StartSlot(const InvocationIn* in, ParamSlot* slot, int32_t index, int32_t type,
               int32_t nameEntry) {
    // One slot serves all six declarations. Without this clearing, the disabled flag set for
    // convergence would carry over to the swap checkbox, which never writes uiFlags itself.
    memset(slot, 0, sizeof *slot);
    slot->id = index;
    slot->type = type;
    (void)in->utils->copyText(slot->name, FetchString(in, nameEntry));
}

// The image stays all zero, so its data pointer is null, which marks a slot with no layer chosen.
void DeclareLayer(const InvocationIn* in, ParamSlot* slot, int32_t index, int32_t nameEntry) {
    StartSlot(in, slot, index, ParamTypeLayer, nameEntry);
    slot->value.layer.layerTail = 0;
}

void DeclareConvergence(const InvocationIn* in, ParamSlot* slot) {
    StartSlot(in, slot, ParamIndexConvergence, ParamTypeSlider, StrConvergence);
    slot->uiFlags = UiFlagDisabled;
    slot->flags = ParamFlagHostHint;
    SliderValue& v = slot->value.slider;
    v.value = 0;
    v.text0[0] = 0;
    v.text1[0] = 0;
    // The accepted range is wider than the slider's own: -100 is valid here although the slider
    // stops at -60. These are plain integers, unlike the balance values.
    v.validMin = -128;
    v.validMax = 128;
    v.sliderMin = -60;
    v.sliderMax = 20;
    v.defaultValue = 0;
    v.precision = 0;
    v.displayFlags = 0;
}

void DeclareSwap(const InvocationIn* in, ParamSlot* slot) {
    StartSlot(in, slot, ParamIndexSwap, ParamTypeCheckbox, StrSwapName);
    CheckboxValue& v = slot->value.checkbox;
    v.value = 0;
    v.defaultValue = 0;
    v.label = FetchString(in, StrSwapLabel);  // the host's pointer itself, not a copy
}

void DeclareViewMode(const InvocationIn* in, ParamSlot* slot) {
    StartSlot(in, slot, ParamIndexViewMode, ParamTypePopup, StrViewMode);
    // This is the only parameter declared with the supervise flag; convergence and balance start
    // disabled.
    slot->flags = ParamFlagSupervise;
    PopupValue& v = slot->value.popup;
    v.value = ViewModeStereoPair;
    // Must equal the number of bar-separated entries in the item text fetched below. Items count
    // from 1, so 0 is no valid choice.
    v.itemCount = ViewModeCount;
    v.defaultItem = ViewModeStereoPair;
    v.items = FetchString(in, StrViewModeItems);  // the host's pointer itself, not a copy
}

void DeclareBalance(const InvocationIn* in, ParamSlot* slot) {
    StartSlot(in, slot, ParamIndexBalance, ParamTypeFixedSlider, StrBalance);
    slot->uiFlags = UiFlagDisabled;
    slot->flags = ParamFlagHostHint;
    // A bound is its real value times 65536: 20 becomes 1310720, which is 0x140000.
    SliderValue& v = slot->value.slider;  // 16.16 values
    v.value = 0x80000;                    // 8.0
    v.text0[0] = 0;
    v.text1[0] = 0;
    v.validMin = 0;              // 0.0
    v.validMax = 0x320000;       // 50.0
    v.sliderMin = 0;             // 0.0
    v.sliderMax = 0x140000;      // 20.0
    v.defaultValue = 0x80000;    // 8.0
    v.precision = 1;
    v.displayFlags = 0;
}

}  // namespace

int32_t HandleDeclareParams(InvocationIn* in, InvocationOut* out, ParamSlot** params,
                            PixelBuffer* output) {
    (void)params;
    (void)output;
    ParamSlot slot;
    // Starts at 1 because index 0 is the input layer, which is not declared here. Since every slot
    // is appended, the loop order alone decides each parameter's position.
    for (int32_t index = ParamIndexLeftView; index <= ParamIndexBalance; ++index) {
        switch (index) {
            case ParamIndexLeftView:
                DeclareLayer(in, &slot, index, StrLeftView);
                break;
            case ParamIndexRightView:
                DeclareLayer(in, &slot, index, StrRightView);
                break;
            case ParamIndexConvergence:
                DeclareConvergence(in, &slot);
                break;
            case ParamIndexSwap:
                DeclareSwap(in, &slot);
                break;
            case ParamIndexViewMode:
                DeclareViewMode(in, &slot);
                break;
            // Only index 6 arrives here. A parameter added after balance needs its own case, or it
            // would be declared as a second balance slider.
            default:
                DeclareBalance(in, &slot);
                break;
        }
        const int32_t err = in->addParam(in->effectRef, AppendIndex, &slot);
        if (err != ErrNone) return err;  // what was declared stays declared
    }
    // Reached only once all six calls have succeeded; after an early error the count in the output
    // record is left untouched.
    out->paramCount = ParamCount;
    return ErrNone;
}
