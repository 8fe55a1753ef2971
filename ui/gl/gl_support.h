#pragma once
// What the running platform offers the OpenGL views.

namespace brelvik {

// Whether OpenGL widgets can live inside this platform's windows. The offscreen, minimal and
// framebuffer platforms cannot: a window holding one fails when it is flushed to the screen, so the
// views stay out of the window there and never get a GL surface.
bool gl_widgets_supported();

}  // namespace brelvik
