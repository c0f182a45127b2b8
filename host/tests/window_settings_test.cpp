/*
 * Checks the built-in settings of the main window and the reading of window options from JSON
 * arguments. Reading has three outcomes: settings, a message string when the address is not one of
 * the app's own, or an InvalidArgs exception that names the offending key. The tests cover each
 * outcome, along with the defaults used for options that are left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/window_settings.hpp"

namespace sonwick {
namespace {

TEST(WindowSettings, MainWindowIsBuiltIn) {
  const WindowSettings main = main_window_settings();
  EXPECT_EQ("main", main.label);
  EXPECT_EQ("sonwick://app/index.html", main.url);
  EXPECT_EQ("Sonwick", main.title);
  EXPECT_EQ(1200, main.width);
  EXPECT_EQ(800, main.height);
  // The minimum sizes are optional; a missing one reads as 0 here and fails the comparison.
  EXPECT_EQ(980, main.min_width.value_or(0));
  EXPECT_EQ(680, main.min_height.value_or(0));
  // x and y are optional as well, so this asks whether a position is set at all, not whether it is
  // zero.
  EXPECT_FALSE(main.x || main.y || main.center);
  EXPECT_TRUE(main.decorations && main.resizable && main.visible && main.focus);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
}

TEST(WindowSettings, ReadsTheLyricsWindowOptions) {
  const Args args(Json::parse(R"({"label":"desktop-lyrics","url":"/?view=desktop-lyrics","title":"桌面歌词",
      "width":760,"height":118,"minWidth":420,"minHeight":86,"center":true,"decorations":false,
      "transparent":true,"shadow":false,"alwaysOnTop":true,"skipTaskbar":true,"resizable":true,"focus":false})"));
  const auto read = window_settings_from(args);
  // The assertion must stop the test here, since std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<WindowSettings>(read));
  const WindowSettings& lyrics = std::get<WindowSettings>(read);
  EXPECT_EQ("desktop-lyrics", lyrics.label);
  // A path that starts with a slash is put behind the app's own scheme and host.
  EXPECT_EQ("sonwick://app/?view=desktop-lyrics", lyrics.url);
  EXPECT_EQ("桌面歌词", lyrics.title);
  EXPECT_EQ(760, lyrics.width);
  EXPECT_EQ(118, lyrics.height);
  EXPECT_EQ(420, lyrics.min_width.value_or(0));
  EXPECT_EQ(86, lyrics.min_height.value_or(0));
  EXPECT_TRUE(lyrics.center && lyrics.transparent && lyrics.always_on_top && lyrics.skip_taskbar);
  EXPECT_FALSE(lyrics.decorations || lyrics.shadow || lyrics.focus);
}

TEST(WindowSettings, RoundsLogicalPixelsAndKeepsDefaults) {
  // Only the label is given with a usable x: 12.6 rounds to 13, a null y counts as absent, and the
  // missing url becomes the app's root.
  const auto read = window_settings_from(Args(Json::parse(R"({"label":"desktop-lyrics-settings","x":12.6,"y":null})")));
  ASSERT_TRUE(std::holds_alternative<WindowSettings>(read));
  const WindowSettings& settings = std::get<WindowSettings>(read);
  EXPECT_EQ("sonwick://app/", settings.url);
  EXPECT_EQ(13, settings.x.value_or(0));
  EXPECT_FALSE(settings.y);
  EXPECT_TRUE(settings.decorations && settings.resizable && settings.focus && settings.visible);
}

TEST(WindowSettings, RefusesOtherAddressesAndWrongTypes) {
  // The label "main" gives no exception to the address rule. The refusal comes back as a value,
  // while the malformed options below throw.
  const auto remote = window_settings_from(Args(Json::parse(R"({"label":"main","url":"https://example.com/"})")));
  ASSERT_TRUE(std::holds_alternative<std::string>(remote));
  EXPECT_EQ("a window may only show the app's own documents, not `https://example.com/`", std::get<std::string>(remote));

  // Each pair holds the options and the key the error must name. A width of 0 is refused although
  // it is a number, and 1e300 is far outside the range of integer pixels.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({})", "label"},
      {R"({"label":1})", "label"},
      {R"({"label":"x","width":"760"})", "width"},
      {R"({"label":"x","width":0})", "width"},
      {R"({"label":"x","transparent":"yes"})", "transparent"},
      {R"({"label":"x","x":1e300})", "x"},
  };
  for (const auto& [json, key] : cases) {
    try {
      (void)window_settings_from(Args(Json::parse(json)));
      // This records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << json;
    } catch (const InvalidArgs& error) {
      EXPECT_EQ(key, error.key()) << json;
    }
  }
}

}  // namespace
}  // namespace sonwick
