// What draws OpenGL on the desktop's X display: the GPU, or the processor
// (Mesa's software renderers, as on a virtual display or a machine without
// a GPU driver). The web views composite their pages with OpenGL, which on
// the processor makes the first frames of a page wait for seconds.
#pragma once

namespace platform {

enum class GlRenderer {
  Unknown,   // no X display, or EGL cannot tell
  Software,  // the processor
  Hardware,  // anything else
};

// Asks EGL on an XCB connection of its own to the display named by DISPLAY,
// so that it may run on any thread beside the window thread; it loads the
// display's OpenGL driver, which takes some tens of milliseconds.
GlRenderer x11_gl_renderer();

}  // namespace platform
