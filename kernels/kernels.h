// The compositing kernels, one pair for each kernel mode of the table in
// kernels/modes.h: a plain kernel and an offset kernel ("Composite" plus the
// mode's kernel name, and "Offset"), run here from the mode's entry.
#ifndef VERGISCOPE_KERNELS_KERNELS_H
#define VERGISCOPE_KERNELS_KERNELS_H

#include "kernels/modes.h"

// Which of a mode's two kernels runs.
enum KernelAddressing {
    AddressingPlain,   // sources read in step with the destination; no offset
    AddressingOffset,  // left pixel x - offset, right pixel x + offset, clamped
};

// Runs one kernel of a kernel mode (CompositionKernel) over the destination:
// b is the balance factor (read only by the kernels that take one), `offset`
// the pixel offset (read only with offset addressing).
int32_t RunModeKernel(const InvocationIn* in, const ViewModeEntry* mode, KernelAddressing addressing,
                      int32_t offset, double b, const PixelBuffer* left, const PixelBuffer* right,
                      PixelBuffer* dest);

// The render command's choice: the offset kernel when the offset is not 0,
// else the plain one.
int32_t CompositeMode(const InvocationIn* in, const ViewModeEntry* mode, int32_t offset, double b,
                      const PixelBuffer* left, const PixelBuffer* right, PixelBuffer* dest);

#endif
