// The wireframe preview drawn when no view layer is chosen.
#ifndef VERGISCOPE_PREVIEW_PREVIEW_H
#define VERGISCOPE_PREVIEW_PREVIEW_H

#include "plugin/records.h"

int32_t DrawWireframePreview(const InvocationIn* in, PixelBuffer* output, const PixelBuffer* inputLayer);

#endif
