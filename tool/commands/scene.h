// A synthetic stereo pair made in code: a textured backdrop behind the screen
// and three textured objects in front of it, each seen by the two eyes with
// its own horizontal disparity, so that every output mode has depth to show.
#ifndef VERGISCOPE_TOOL_SCENE_H
#define VERGISCOPE_TOOL_SCENE_H

#include "host/image.h"

namespace tool {

struct StereoPair {
    lumivex::Image left;
    lumivex::Image right;
};

// Both views of the scene at the given size (opaque, anti-aliased edges).
StereoPair MakeDemoPair(int32_t width, int32_t height);

}  // namespace tool

#endif
