// Where the main window goes at start: its size from the settings, kept
// within nine tenths of its monitor's work area, centred in that area.
#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace shell {

// The share of the work area that the window may take in each direction.
inline constexpr double work_area_share = 0.9;
// The minimum size is at most this.
inline constexpr platform::LogicalSize minimum_bound{640, 480};

struct MainGeometry {
  platform::LogicalSize size;                          // logical pixels
  std::optional<platform::LogicalSize> minimum;        // none: no minimum size
  std::optional<platform::PhysicalPosition> position;  // none: centre the window
};

// Whether the settings file's text holds a stored window size: it reads as
// JSON and its members `width` and `height` are both numbers.
bool has_stored_size(std::string_view settings_text);

// The main window's geometry. `settings_size` is the settings' width and
// height (already within their ranges); `stored` tells whether the file held
// them. With a monitor whose work area is (x, y, W, H) physical at scale s:
// the largest size is (0.9 W / s, 0.9 H / s); the size is, per direction,
// the smaller of the stored and the largest size (the largest when nothing
// is stored, and the one that is a number when the other is not); the
// minimum is the smaller of the size and 640 x 480; the position is
// (x + trunc((W - s w) / 2), y + trunc((H - s h) / 2)), each half limited
// to 32 bits (not a number: 0) and added with 32-bit wrapping. Without a
// monitor: the settings' size, no minimum, centred.
MainGeometry main_window_geometry(const std::optional<platform::Monitor>& monitor,
                                  bool stored, platform::LogicalSize settings_size);

}  // namespace shell
