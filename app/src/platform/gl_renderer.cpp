/*
 * Finds out whether EGL on X11 draws with hardware or in software, without creating a window or a
 * context. It opens and initializes a display of its own, asks it about its device or driver, and
 * terminates it again. Each optional EGL function is looked up only after the extension that
 * provides it has been found, and a step that is not available leads to Unknown or to the next way
 * of asking.
 */
#include "platform/gl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>

namespace platform {
namespace {

// Compares whole words of a space-separated list, so a name that is only the beginning of a longer
// one does not match. A null list, which a failed query gives, holds nothing.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    // For the last word find() gives npos, and substr() then takes all that is left.
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// What the initialized display runs on: its EGL device says
// EGL_MESA_device_software for Mesa's software renderers; without device
// queries, Mesa names its driver.
GlRenderer renderer_of(EGLDisplay display) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // Client extensions belong to the EGL library and are asked for without a display; they are a
  // separate list from the display's own.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // eglGetProcAddress may return a pointer even for a function that is not supported, so the
  // extension list has to be checked as well.
  if (has_extension(client, "EGL_EXT_device_query")) {
    auto query_attribute = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(
        eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLAttrib device = 0;
    if (query_attribute && query_string &&
        query_attribute(display, EGL_DEVICE_EXT, &device) && device != 0) {
      const char* device_extensions =
          query_string(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
      return has_extension(device_extensions, "EGL_MESA_device_software")
                 ? GlRenderer::Software
                 : GlRenderer::Hardware;
    }
  }
  // Also reached when device queries are listed but gave no device.
  if (has_extension(extensions, "EGL_MESA_query_driver")) {
    using DriverName = const char* (*)(EGLDisplay);
    auto driver =
        reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
    // A missing function and a missing name both end in null and fall through to Unknown.
    if (const char* name = driver ? driver(display) : nullptr) {
      const std::string_view shown(name);
      return shown == "swrast" || shown == "kms_swrast" ? GlRenderer::Software
                                                        : GlRenderer::Hardware;
    }
  }
  return GlRenderer::Unknown;
}

}  // namespace

GlRenderer x11_gl_renderer() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_xcb")) return GlRenderer::Unknown;
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return GlRenderer::Unknown;
  // The default display on the XCB platform: EGL connects to DISPLAY
  // itself, apart from the window thread's connection.
  EGLDisplay display = get_display(EGL_PLATFORM_XCB_EXT, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return GlRenderer::Unknown;
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) return GlRenderer::Unknown;
  // Must come before eglTerminate, since the queries need an initialized display.
  const GlRenderer answer = renderer_of(display);
  eglTerminate(display);
  // Drops the EGL state kept for the calling thread, which terminating the display does not do.
  eglReleaseThread();
  return answer;
}

}  // namespace platform
