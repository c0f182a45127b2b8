/*
 * Checks that a window geometry survives being written as text and read back, and that a stored
 * geometry is fitted to a given list of monitor areas. Parsing and fitting both answer an
 * optional, so a test asserts that there is a value before it reads the fields. The areas are
 * passed in as plain numbers, so no display is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/window_geometry.hpp"

namespace sonwick {
namespace {

TEST(WindowGeometry, ReadsBackWhatItWrites) {
  // The flag is true because a flag that cannot be read comes back as false; a false here would
  // not show that it got lost.
  const WindowGeometry stored{-40, 1100, 1300, 900, true};
  const auto read = parse_window_geometry(window_geometry_text(stored));
  ASSERT_TRUE(read);
  EXPECT_EQ(-40, read->x);
  EXPECT_EQ(1100, read->y);
  EXPECT_EQ(1300, read->width);
  EXPECT_EQ(900, read->height);
  EXPECT_TRUE(read->maximized);
}

TEST(WindowGeometry, RefusesUnreadableRecords) {
  // In order: no JSON object, a missing height, a width of the wrong type, sizes that are not
  // positive, a fraction, and a number beyond 32 bits.
  const std::vector<std::string> cases = {
      "",
      "not json",
      "[]",
      R"({"x":0,"y":0,"width":1200})",
      R"({"x":0,"y":0,"width":"1200","height":800})",
      R"({"x":0,"y":0,"width":0,"height":800})",
      R"({"x":0,"y":0,"width":1200,"height":-5})",
      R"({"x":0.5,"y":0,"width":1200,"height":800})",
      R"({"x":99999999999,"y":0,"width":1200,"height":800})",
  };
  for (const std::string& text : cases) EXPECT_FALSE(parse_window_geometry(text)) << "record: " << text;
}

TEST(WindowGeometry, AMissingMaximisedFlagMeansNotMaximised) {
  // A flag of the wrong type does not refuse the record, as a width of the wrong type does.
  const auto read = parse_window_geometry(R"({"x":1,"y":2,"width":1000,"height":700,"maximized":"yes"})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->maximized);
}

TEST(WindowGeometry, FitsIntoTheMonitorsPresentNow) {
  const std::vector<ScreenArea> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    WindowGeometry stored;
    std::vector<ScreenArea> areas;
    WindowGeometry expected;
  };
  // Worked numbers: 1500 + 1200 passes 1920, so x becomes 1920 - 1200 = 720; centring gives (1920
  // - 1000) / 2 = 460; a window from 1800 to 2800 has 120 columns on the first monitor and 880 on
  // the second.
  const std::vector<Case> cases = {
      {"inside its monitor: unchanged", {100, 80, 1200, 800, false}, two, {100, 80, 1200, 800, false}},
      {"on the second monitor: stays there", {2000, 100, 1100, 760, true}, two, {2000, 100, 1100, 760, true}},
      {"hanging off the right edge: moved back", {1500, 500, 1200, 800, false}, {{0, 0, 1920, 1040}},
       {720, 240, 1200, 800, false}},
      {"larger than the monitor: shrunk to it", {0, 0, 2500, 1600, false}, {{0, 0, 1920, 1040}},
       {0, 0, 1920, 1040, false}},
      {"its monitor is gone: centred on the first", {2400, 200, 1000, 700, false}, {{0, 0, 1920, 1040}},
       {460, 170, 1000, 700, false}},
      {"never below the minimum size", {0, 0, 300, 200, false}, {{0, 0, 1920, 1040}}, {0, 0, 980, 680, false}},
      {"a monitor smaller than the minimum keeps the minimum", {0, 0, 1200, 800, false}, {{0, 0, 800, 600}},
       {0, 0, 980, 680, false}},
      {"mostly on the second monitor: fitted there", {1800, 50, 1000, 700, false}, two,
       {1920, 50, 1000, 700, false}},
  };
  for (const Case& c : cases) {
    const auto fitted = fit_window_geometry(c.stored, c.areas, 980, 680);
    ASSERT_TRUE(fitted) << c.what;
    EXPECT_EQ(c.expected.x, fitted->x) << c.what;
    EXPECT_EQ(c.expected.y, fitted->y) << c.what;
    EXPECT_EQ(c.expected.width, fitted->width) << c.what;
    EXPECT_EQ(c.expected.height, fitted->height) << c.what;
    EXPECT_EQ(c.expected.maximized, fitted->maximized) << c.what;
  }
  EXPECT_FALSE(fit_window_geometry({0, 0, 1200, 800, false}, {}, 980, 680)) << "no monitor at all";
}

}  // namespace
}  // namespace sonwick
