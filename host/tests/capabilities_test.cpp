#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/capabilities.hpp"
#include "core/file_address.hpp"
#include "core/schemes.hpp"

namespace sonwick {
namespace {

constexpr std::string_view kPage = "sonwick://app/index.html";

TEST(Capabilities, GrantsTheListedOperationsToTheThreeWindows) {
  const std::vector<std::string> operations{
      "window:minimize", "window:toggle_maximize", "window:internal_toggle_maximize", "window:start_dragging",
      "window:set_fullscreen", "window:is_fullscreen", "window:close", "window:destroy", "window:create",
      "window:set_ignore_cursor_events", "window:cursor_position", "window:current_monitor", "window:scale_factor",
      "window:outer_position", "window:outer_size", "window:set_position", "window:set_always_on_top",
      "event:emit", "event:emit_to", "event:listen", "event:unlisten", "webview:toggle_devtools"};
  for (const std::string label : {"main", "desktop-lyrics", "desktop-lyrics-settings"}) {
    for (const std::string& op : operations) {
      EXPECT_EQ(std::nullopt, check_window_request(op, kPage, label, "")) << op << " in " << label;
    }
  }
}

TEST(Capabilities, RefusesEverythingElse) {
  struct Case {
    std::string op;
    std::string url;
    std::string caller;
    std::string target;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"window:set_title", std::string(kPage), "main", "",
       "window operation `window:set_title` is not allowed: it is not in the capability set"},
      {"window:hide", std::string(kPage), "main", "",
       "window operation `window:hide` is not allowed: it is not in the capability set"},
      {"window:set_decorations", std::string(kPage), "desktop-lyrics", "",
       "window operation `window:set_decorations` is not allowed: it is not in the capability set"},
      {"window:minimize", "https://example.com/", "main", "",
       "window operation `window:minimize` is not allowed: only the app's own documents may use window facilities"},
      {"window:minimize", "sonwick://apple/", "main", "",
       "window operation `window:minimize` is not allowed: only the app's own documents may use window facilities"},
      {"window:minimize", std::string(kPage), "other", "",
       "window operation `window:minimize` is not allowed for window `other`"},
      {"window:create", std::string(kPage), "main", "popup",
       "window operation `window:create` is not allowed on window `popup`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, check_window_request(c.op, c.url, c.caller, c.target).value_or("granted"))
        << c.op << " from " << c.url;
  }
}

TEST(Capabilities, CommandsOnlyFromTheEmbeddedDocuments) {
  EXPECT_EQ(std::nullopt, check_command_caller("ping", "sonwick://app/index.html?view=desktop-lyrics"));
  EXPECT_EQ("command `ping` is not allowed: only the app's own documents may invoke commands",
            check_command_caller("ping", "http://127.0.0.1:8080/").value_or(""));
}

TEST(WindowUrl, AcceptsOnlyEmbeddedDocuments) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/?view=desktop-lyrics", "sonwick://app/?view=desktop-lyrics"},
      {"index.html?view=desktop-lyrics-settings", "sonwick://app/index.html?view=desktop-lyrics-settings"},
      {"?view=x", "sonwick://app/?view=x"},
      {"", "sonwick://app/"},
      {"sonwick://app/index.html", "sonwick://app/index.html"},
      {"https://example.com/", std::nullopt},
      {"//example.com/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"sonwick://apple/", std::nullopt},
      {"http://127.0.0.1:4711/token/%2Fetc%2Fpasswd", std::nullopt},
  };
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(expected, embedded_window_url(requested)) << "requested: " << requested;
  }
}

TEST(FileAddress, NamesTheAbsolutePathBehindTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/" + token + "/%2Fhome%2Fa%2F%E6%99%B4%E5%A4%A9%20(live).mp3", "/home/a/晴天 (live).mp3"},
      {"/" + token + "/%2Ftmp%2Fa%3Fb%23c.flac", "/tmp/a?b#c.flac"},
      {"/" + token + "/%2Ftmp%2Fa%2541.mp3", "/tmp/a%41.mp3"},
      {"/" + token + "//tmp/plain.mp3", "/tmp/plain.mp3"},
      {"/" + token + "/relative.mp3", std::nullopt},
      {"/" + token + "/", std::nullopt},
      {"/" + token, std::nullopt},
      {"/" + token + "/%2Ftmp%00x", std::nullopt},
      {"/ffffffffffffffffffffffffffffffff/%2Ftmp%2Fx.mp3", std::nullopt},
      {"/" + token + "x/%2Ftmp%2Fx.mp3", std::nullopt},
      {"/%2Ftmp%2Fx.mp3", std::nullopt},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(expected, file_request_path(request, token, true)) << "request: " << request;
  }
  EXPECT_EQ(std::nullopt, file_request_path("//tmp/x", "", true));
}

TEST(FileAddress, TakesAnAlreadyDecodedPathAsItIs) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/" + token + "//tmp/x (live)#1.mp3", "/tmp/x (live)#1.mp3"},
      {"/" + token + "//tmp/a%41.mp3", "/tmp/a%41.mp3"},
      {"/" + token + "/relative.mp3", std::nullopt},
      {"/wrong//tmp/x.mp3", std::nullopt},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(expected, file_request_path(request, token, false)) << "request: " << request;
  }
}

TEST(FileAddress, BuildsTheBaseAndKnowsItsHost) {
  EXPECT_EQ("http://127.0.0.1:4711/abc/", file_address_base(4711, "abc"));
  EXPECT_TRUE(is_own_host("127.0.0.1:4711", 4711));
  EXPECT_TRUE(is_own_host("localhost:4711", 4711));
  EXPECT_FALSE(is_own_host("evil.example:4711", 4711));
  EXPECT_FALSE(is_own_host("127.0.0.1:4712", 4711));
  EXPECT_FALSE(is_own_host("", 4711));
  const std::string token = new_file_token();
  EXPECT_EQ(32u, token.size());
  EXPECT_NE(token, new_file_token());
}

}  // namespace
}  // namespace sonwick
