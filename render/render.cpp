// The render command: fetch the two views, choose the sources, compose one
// frame into the host's output image, give everything back in a fixed order.
//
// Everything the command owns lives in its own stack frame for the length of
// the call: the two fetched view slots, the two temporaries' records and their
// flags. The pixels of a temporary are the host's. Nothing outlives the call.
#include <cmath>

#include "kernels/kernels.h"
#include "plugin/handlers.h"
#include "preview/preview.h"
#include "render/render.h"

namespace {

// The command's own records for one frame.
struct RenderFrame {
    ParamSlot leftView;   // filled by checkoutParam
    ParamSlot rightView;  // filled by checkoutParam
    PixelBuffer* leftSource;
    PixelBuffer* rightSource;
    PixelBuffer leftTemporary;  // filled by newBuffer when the left source is conformed
    PixelBuffer rightTemporary;
    bool leftTemporaryMade;  // set only once its newBuffer call succeeded
    bool rightTemporaryMade;
};

// A layer has pixels when the host gives it a pixels pointer, whatever its
// width and height: an empty layer (a width or a height of 0) is still the
// chosen one, and is conformed or copied like any other.
bool HasPixels(const PixelBuffer* image) { return image->data != nullptr; }

bool SameSize(const PixelBuffer* a, const PixelBuffer* b) {
    return a->width == b->width && a->height == b->height;
}

int32_t FetchView(const InvocationIn* in, int32_t index, ParamSlot* slot) {
    return in->checkoutParam(in->effectRef, index, in->currentTime, in->timeStep, in->timeScale,
                             slot);
}

// The host's fill with no colour and no rectangle: the whole output in its default colour.
int32_t ClearOutput(const InvocationIn* in, PixelBuffer* output) {
    return in->utils->fillBuffer(in->effectRef, nullptr, nullptr, output);
}

// A HostRect holds the low 16 bits of each coordinate.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

HostRect MakeRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    HostRect r;
    r.top = Low16(top);
    r.left = Low16(left);
    r.bottom = Low16(bottom);
    r.right = Low16(right);
    return r;
}

// Each source, whole and at whatever size it has, squeezed by the host's
// scaled copy into its half of the output; for an odd width the right half is
// the wider one.
int32_t CompositeStereoPair(const InvocationIn* in, RenderFrame* frame, PixelBuffer* output) {
    const int32_t w = output->width;
    const int32_t h = output->height;
    const int32_t half = w / 2;
    const HostRect leftHalf = MakeRect(0, 0, h, half);
    int32_t e = in->utils->copyScaled(in->effectRef, frame->leftSource, output, nullptr, &leftHalf);
    if (e != ErrNone) return e;
    const HostRect rightHalf = MakeRect(0, half, h, w);
    e = in->utils->copyScaled(in->effectRef, frame->rightSource, output, nullptr, &rightHalf);
    return e;
}

// Gives one source the output's size through a temporary, unless it has it already.
int32_t ConformSource(const InvocationIn* in, const PixelBuffer* output, PixelBuffer** source,
                      PixelBuffer* temporary, bool* temporaryMade) {
    if (SameSize(*source, output)) return ErrNone;
    int32_t e = in->utils->newBuffer(in->effectRef, output->width, output->height, 0, temporary);
    if (e != ErrNone) return e;
    *temporaryMade = true;
    e = in->utils->copyScaled(in->effectRef, *source, temporary, nullptr, nullptr);
    if (e != ErrNone) return e;
    *source = temporary;
    return ErrNone;
}

// The kernels need two sources of exactly the output's size: right source first.
int32_t ConformToOutput(const InvocationIn* in, const PixelBuffer* output, RenderFrame* frame) {
    int32_t e = ConformSource(in, output, &frame->rightSource, &frame->rightTemporary,
                              &frame->rightTemporaryMade);
    if (e != ErrNone) return e;
    return ConformSource(in, output, &frame->leftSource, &frame->leftTemporary,
                         &frame->leftTemporaryMade);
}

}  // namespace

double RenderScaleX(const InvocationIn* in) {
    return static_cast<double>(in->scaleXNum) / static_cast<double>(in->scaleXDen);
}

// "Convergence Offset" times the render scale, truncated toward zero.
//
// A zero denominator makes the scale infinite or not a number; the offset is
// then 0. The product is saturated to the i32 range before it is converted
// (a double outside that range has no integer value). Every offset at least
// as large as the output's width reads the same edge columns of both sources,
// which have the output's width, so the offset is limited to that width
// (never below 1, so that a non-zero offset stays non-zero).
int32_t PixelOffset(const InvocationIn* in, int32_t convergence, int32_t outputWidth) {
    const double scale = RenderScaleX(in);
    if (!std::isfinite(scale)) return 0;
    const double product = scale * static_cast<double>(convergence);
    int32_t o;
    if (product >= 2147483647.0) {
        o = INT32_MAX;
    } else if (product <= -2147483648.0) {
        o = INT32_MIN;
    } else {
        o = static_cast<int32_t>(product);
    }
    const int32_t reach = outputWidth > 1 ? outputWidth : 1;
    if (o > reach) return reach;
    if (o < -reach) return -reach;
    return o;
}

// "Balance" (16.16) as the mode's kernels take it.
double BalanceFactor(const ViewModeEntry* mode, int32_t balance) {
    const double amount = static_cast<double>(balance) / 65536.0;
    return amount * mode->balanceScale;
}

namespace {

// After a failure: give everything back, ignoring what the releases answer.
int32_t EndAfterFailure(const InvocationIn* in, RenderFrame* frame, int32_t e) {
    if (frame->leftTemporaryMade) (void)in->utils->disposeBuffer(in->effectRef, &frame->leftTemporary);
    if (frame->rightTemporaryMade) (void)in->utils->disposeBuffer(in->effectRef, &frame->rightTemporary);
    (void)in->checkinParam(in->effectRef, &frame->leftView);
    (void)in->checkinParam(in->effectRef, &frame->rightView);
    return e;
}

// After success: the first release that fails gives the result; every
// release is made all the same.
int32_t EndNormally(const InvocationIn* in, RenderFrame* frame) {
    int32_t e = ErrNone;
    int32_t e2 = ErrNone;
    if (frame->leftTemporaryMade) e = in->utils->disposeBuffer(in->effectRef, &frame->leftTemporary);
    if (frame->rightTemporaryMade) e2 = in->utils->disposeBuffer(in->effectRef, &frame->rightTemporary);
    if (e != ErrNone || e2 != ErrNone) {
        (void)in->checkinParam(in->effectRef, &frame->leftView);
        (void)in->checkinParam(in->effectRef, &frame->rightView);
        return e != ErrNone ? e : e2;
    }
    const int32_t c1 = in->checkinParam(in->effectRef, &frame->leftView);
    const int32_t c2 = in->checkinParam(in->effectRef, &frame->rightView);
    return c1 != ErrNone ? c1 : c2;
}

int32_t EndRender(const InvocationIn* in, RenderFrame* frame, int32_t e) {
    return e != ErrNone ? EndAfterFailure(in, frame, e) : EndNormally(in, frame);
}

}  // namespace

int32_t HandleRender(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output) {
    (void)out;  // the render command neither reads nor writes the output record
    PixelBuffer* const inputLayer = &params[ParamIndexInput]->value.layer.image;
    const ViewModeEntry* const mode = FindViewMode(params[ParamIndexViewMode]->value.popup.value);

    RenderFrame frame;
    memset(&frame, 0, sizeof frame);

    int32_t e = FetchView(in, ParamIndexLeftView, &frame.leftView);
    if (e != ErrNone) {
        (void)ClearOutput(in, output);
        return e;
    }
    e = FetchView(in, ParamIndexRightView, &frame.rightView);
    if (e != ErrNone) {
        (void)in->checkinParam(in->effectRef, &frame.leftView);
        (void)ClearOutput(in, output);
        return e;
    }

    PixelBuffer* const leftLayer = &frame.leftView.value.layer.image;
    PixelBuffer* const rightLayer = &frame.rightView.value.layer.image;
    if (!HasPixels(leftLayer) && !HasPixels(rightLayer)) {
        return EndRender(in, &frame, DrawWireframePreview(in, output, inputLayer));
    }

    // A view without pixels is replaced by the input layer; the swap comes after.
    frame.leftSource = HasPixels(leftLayer) ? leftLayer : inputLayer;
    frame.rightSource = HasPixels(rightLayer) ? rightLayer : inputLayer;
    if ((params[ParamIndexSwap]->value.checkbox.value & 0xFF) != 0) {
        PixelBuffer* const exchanged = frame.leftSource;
        frame.leftSource = frame.rightSource;
        frame.rightSource = exchanged;
    }

    // A view missing and the input layer without pixels either, which the host
    // promises never to send: there is nothing to compose from, and no copy or
    // kernel is handed a source without pixels, so the output is only cleared.
    if (!HasPixels(frame.leftSource) || !HasPixels(frame.rightSource)) {
        (void)ClearOutput(in, output);
        return EndRender(in, &frame, ErrNone);
    }

    if (mode != nullptr && mode->composition == CompositionHostCopy) {
        return EndRender(in, &frame, CompositeStereoPair(in, &frame, output));
    }

    e = ConformToOutput(in, output, &frame);
    if (e != ErrNone) return EndRender(in, &frame, e);

    const int32_t o =
        PixelOffset(in, params[ParamIndexConvergence]->value.slider.value, output->width);
    // A mode without a kernel (a separator, a value outside the list) writes nothing.
    if (mode != nullptr && mode->composition == CompositionKernel) {
        const double b = BalanceFactor(mode, params[ParamIndexBalance]->value.slider.value);
        e = CompositeMode(in, mode, o, b, frame.leftSource, frame.rightSource, output);
    }
    return EndRender(in, &frame, e);
}
