/*
 * Works out the main window's size, minimum size and position from the stored settings and the
 * monitor's work area. has_stored_size() tells whether the settings text holds a size, which
 * main_window_geometry() takes as its `stored` flag. Sizes are logical and positions physical, so
 * the scale is divided out for one and multiplied back for the other.
 */
#include "shell/geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "json/strict.h"
#include "settings/settings.h"

namespace shell {
namespace {

// The smaller of two lengths; when one is not a number, the other.
double smaller(double a, double b) {
  // Tested first because comparisons with NaN are false, which would make std::min's result depend
  // on the argument order.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// Truncates toward zero into the 32-bit range; not a number gives 0.
std::int32_t truncate_to_i32(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
  // before the cast. For example, -2.7 gives -2.
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (value <= low) return std::numeric_limits<std::int32_t>::min();
  if (value >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, unsigned addition wraps: 2147483647 + 1 gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                   static_cast<std::uint32_t>(b));
}

}  // namespace

bool has_stored_size(std::string_view settings_text) {
  const auto value = json::parse_strict(settings_text, settings::key_may_repeat);
  // Text that does not parse counts as having no stored size.
  if (!value || !value->is_object()) return false;
  const auto width = value->find("width");
  const auto height = value->find("height");
  return width != value->end() && height != value->end() && width->is_number() &&
         height->is_number();
}

MainGeometry main_window_geometry(const std::optional<platform::Monitor>& monitor,
                                  bool stored, platform::LogicalSize settings_size) {
  MainGeometry geometry;
  if (!monitor) {
    geometry.size = settings_size;
    return geometry;
  }
  const double scale = monitor->scale;
  const double work_width = monitor->work_size.width;
  const double work_height = monitor->work_size.height;
  const platform::LogicalSize largest{work_area_share * work_width / scale,
                                      work_area_share * work_height / scale};
  geometry.size =
      stored ? platform::LogicalSize{smaller(settings_size.width, largest.width),
                                     smaller(settings_size.height, largest.height)}
             : largest;
  geometry.minimum =
      platform::LogicalSize{smaller(geometry.size.width, minimum_bound.width),
                            smaller(geometry.size.height, minimum_bound.height)};
  // With a 1920 x 1040 work area at (0, 40), scale 1.5 and a stored 1200 x 600, the largest size
  // is 1152 x 624, the size 1152 x 600, and the position (0 + 96, 40 + 70) = (96, 110).
  geometry.position = platform::PhysicalPosition{
      wrapping_add(monitor->work_position.x,
                   truncate_to_i32((work_width - scale * geometry.size.width) * 0.5)),
      wrapping_add(monitor->work_position.y,
                   truncate_to_i32((work_height - scale * geometry.size.height) * 0.5))};
  return geometry;
}

}  // namespace shell
