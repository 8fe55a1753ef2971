// Deliberately wrong: the base module may not see the pdf module above it. This file must fail to
// build (see tests.cmake); it is never part of the program.
#include "core/base/json_io.h"
#include "core/pdf/pdf_document.h"

int layering_probe() { return 0; }
