// The twelve compositing kernels: a plain and an offset one for each mode.
#ifndef VERGISCOPE_KERNELS_KERNELS_H
#define VERGISCOPE_KERNELS_KERNELS_H

#include "plugin/records.h"

int32_t CompositeInterlace(const InvocationIn* in, const PixelBuffer* left,
                           const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeInterlaceOffset(const InvocationIn* in, int32_t offset, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest);

int32_t CompositeRedGreen(const InvocationIn* in, const PixelBuffer* left,
                          const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeRedGreenOffset(const InvocationIn* in, int32_t offset, const PixelBuffer* left,
                                const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeRedBlue(const InvocationIn* in, const PixelBuffer* left,
                         const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeRedBlueOffset(const InvocationIn* in, int32_t offset, const PixelBuffer* left,
                               const PixelBuffer* right, PixelBuffer* dest);

int32_t CompositeBalancedRedGreen(const InvocationIn* in, double b, const PixelBuffer* left,
                                  const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeBalancedRedGreenOffset(const InvocationIn* in, int32_t offset, double b,
                                        const PixelBuffer* left, const PixelBuffer* right,
                                        PixelBuffer* dest);
int32_t CompositeBalancedRedBlue(const InvocationIn* in, double b, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeBalancedRedBlueOffset(const InvocationIn* in, int32_t offset, double b,
                                       const PixelBuffer* left, const PixelBuffer* right,
                                       PixelBuffer* dest);

int32_t CompositeBalancedColored(const InvocationIn* in, double b, const PixelBuffer* left,
                                 const PixelBuffer* right, PixelBuffer* dest);
int32_t CompositeBalancedColoredOffset(const InvocationIn* in, int32_t offset, double b,
                                       const PixelBuffer* left, const PixelBuffer* right,
                                       PixelBuffer* dest);

#endif
