#pragma once
// Every pixel operation of the image module at once. New code includes the header of what it
// uses; this one stays for includes written before the module was split.
#include "core/image/grey_file_combine.h"
#include "core/image/grey_ops.h"
#include "core/image/image_limits.h"
#include "core/image/lanczos_resize.h"
#include "core/image/paste.h"
#include "core/image/png_io.h"
