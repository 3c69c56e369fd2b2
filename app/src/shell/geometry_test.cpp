/*
 * Table tests that pin how the main window's size, minimum and position follow from the monitor's
 * work area, its scale and the stored settings, and when a settings text counts as holding a size
 * at all. The expected numbers are exact, so a change in the order of limiting, scaling and
 * centring shows up here.
 */
#include "shell/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/testing_internal.h"

namespace shell {
namespace {

using platform::LogicalSize;
using platform::PhysicalPosition;

TEST(MainGeometry, SizesAndPlaces) {
  struct Row {
    std::string name;
    std::optional<platform::Monitor> monitor;
    bool stored;
    LogicalSize settings;
    MainGeometry expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sizes are logical and positions physical. At scale 2 the 1280 x 850 window covers 2560 x 1700
  // pixels, so it is centred at (3840 - 2560) / 2 = 640 and (2160 - 1700) / 2 = 230. A length is
  // held to nine tenths of the work area: 600 gives 540, which lowers the minimum width as well.
  const std::vector<Row> rows = {
      {"first start, 1920 x 1080",
       testing::monitor(1920, 1080),
       false,
       {1280, 850},
       {{1728, 972}, LogicalSize{640, 480}, PhysicalPosition{96, 54}}},
      {"stored size on a 4K monitor at scale 2",
       testing::monitor(3840, 2160, 2.0),
       true,
       {1280, 850},
       {{1280, 850}, LogicalSize{640, 480}, PhysicalPosition{640, 230}}},
      {"small work area",
       testing::monitor(600, 500),
       true,
       {1280, 850},
       {{540, 450}, LogicalSize{540, 450}, PhysicalPosition{30, 25}}},
      {"work area away from the origin",
       testing::monitor(1000, 1000, 1.0, {-1000, 200}),
       true,
       {700, 700},
       {{700, 700}, LogicalSize{640, 480}, PhysicalPosition{-850, 350}}},
      {"a stored length that is not a number",
       testing::monitor(1000, 1000),
       true,
       {nan, 500},
       {{900, 500}, LogicalSize{640, 480}, PhysicalPosition{50, 250}}},
      {"no monitor",
       std::nullopt,
       true,
       {1000, 700},
       {{1000, 700}, std::nullopt, std::nullopt}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MainGeometry got = main_window_geometry(row.monitor, row.stored, row.settings);
    EXPECT_EQ(got.size, row.expected.size);
    EXPECT_EQ(got.minimum, row.expected.minimum);
    EXPECT_EQ(got.position, row.expected.position);
  }
}

TEST(MainGeometry, PositionsStayWithin32Bits) {
  auto far = testing::monitor(1000, 1000);
  // A width of 100 is centred 450 pixels in, and the largest 32-bit value plus 450 wraps to the
  // smallest plus 449.
  far.work_position = {std::numeric_limits<std::int32_t>::max(), 0};
  const MainGeometry got = main_window_geometry(far, true, {100, 100});
  // The addition wraps, as the window system's 32-bit coordinates do.
  EXPECT_EQ(got.position->x, std::numeric_limits<std::int32_t>::min() + 449);
}

TEST(MainGeometry, AStoredSizeNeedsTwoNumbers) {
  struct Row {
    std::string text;
    bool stored;
  };
  // Both members must be JSON numbers, whole or fractional; text that does not parse and a
  // top-level array answer false.
  const std::vector<Row> rows = {
      {R"({"width": 1000, "height": 700.5})", true},
      {R"({"width": "1000", "height": 700})", false},
      {R"({"height": 700})", false},
      {R"({"width": 1, "height": null})", false},
      {"not json", false},
      {"[1000, 700]", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(has_stored_size(row.text), row.stored);
  }
}

}  // namespace
}  // namespace shell
