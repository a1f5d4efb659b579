// PENDING: the wireframe preview scene. Until it lands the preview only clears.
#include "preview/preview.h"

int32_t DrawWireframePreview(const InvocationIn* in, PixelBuffer* output, const PixelBuffer* inputLayer) {
    (void)inputLayer;
    return in->utils->fillBuffer(in->effectRef, nullptr, nullptr, output);
}
