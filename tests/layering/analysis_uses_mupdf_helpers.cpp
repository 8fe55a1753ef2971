// Deliberately wrong: MuPDF's helpers are private to the pdf module. This file must fail to build.
#include "core/analysis/color_extractor.h"
#include "core/pdf/mupdf_support.h"

int layering_probe() { return 0; }
