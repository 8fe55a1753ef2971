// The control: a module's declared dependencies are visible, so this file builds.
#include "core/base/json_io.h"
#include "core/image/lanczos_resize.h"

int layering_probe() { return 0; }
