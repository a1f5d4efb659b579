// The demo's scene now lives with the small commands; this name stays for
// the kernel benchmark, which includes it from here.
#include "tool/commands/scene.h"
