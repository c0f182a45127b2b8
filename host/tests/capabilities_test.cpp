/*
 * Checks who may do what: which window operations and commands a document may call, which
 * addresses a new window may load, and which file a local request may read. The two permission
 * checks answer nullopt for a grant and a full message for a refusal, whereas the address
 * functions answer the accepted string and use nullopt for a refusal. File requests go through a
 * pair of functions: encode_file_path turns a path into address text, and file_request_path turns
 * it back once the token in front of it matches. The messages are compared word for word, so
 * rewording one in the host breaks a test here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/capabilities.hpp"
#include "core/file_address.hpp"
#include "core/schemes.hpp"

namespace sonwick {
namespace {

// The address that passes the document check, so a refusal in a case that uses it comes from
// another rule.
constexpr std::string_view kPage = "sonwick://app/index.html";

TEST(Capabilities, GrantsTheListedOperationsToTheThreeWindows) {
  const std::vector<std::string> operations{
      "window:minimize", "window:toggle_maximize", "window:internal_toggle_maximize", "window:start_dragging",
      "window:set_fullscreen", "window:is_fullscreen", "window:close", "window:destroy", "window:create",
      "window:set_ignore_cursor_events", "window:cursor_position", "window:current_monitor", "window:scale_factor",
      "window:outer_position", "window:outer_size", "window:set_position", "window:set_always_on_top",
      "event:emit", "event:emit_to", "event:listen", "event:unlisten", "webview:toggle_devtools"};
  // With 22 operations and three labels this makes 66 checks. The message names the operation and
  // the window, since one expectation serves them all.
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
      {"window:set_skip_taskbar", std::string(kPage), "main", "",
       "window operation `window:set_skip_taskbar` is not allowed: it is not in the capability set"},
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
    // A wrongly granted request shows up as "granted" beside the message that was expected.
    EXPECT_EQ(c.expected, check_window_request(c.op, c.url, c.caller, c.target).value_or("granted"))
        << c.op << " from " << c.url;
  }
}

TEST(Capabilities, CommandsOnlyFromTheEmbeddedDocuments) {
  // A query string does not make the document a foreign one.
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
  const std::string prefix = "/" + token + "/";
  // Only the part right after the token names the file. Text after the next slash is ignored, so
  // "/whatever/else" still yields /tmp/x.mp3. The decoded path is taken literally: the %41 in it
  // stays %41 and does not become A. The case with a zero byte passes the length 8, because the
  // string would otherwise end at /tmp/a. A lone "L" carries six bits, too few for one byte.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {prefix + encode_file_path("/home/a/晴天 (live).mp3") + "/%E6%99%B4%E5%A4%A9%20(live).mp3",
       "/home/a/晴天 (live).mp3"},
      {prefix + encode_file_path("/tmp/a?b#c%41.flac"), "/tmp/a?b#c%41.flac"},
      {prefix + encode_file_path("/tmp/x.mp3") + "/whatever/else", "/tmp/x.mp3"},
      {prefix + encode_file_path("relative.mp3"), std::nullopt},
      {prefix + encode_file_path(std::string("/tmp/a\0b", 8)), std::nullopt},
      {prefix, std::nullopt},
      {"/" + token, std::nullopt},
      {prefix + "not*base64", std::nullopt},
      {prefix + "L", std::nullopt},
      {"/ffffffffffffffffffffffffffffffff/" + encode_file_path("/tmp/x.mp3"), std::nullopt},
      {"/" + token + "x/" + encode_file_path("/tmp/x.mp3"), std::nullopt},
      {"/" + encode_file_path("/tmp/x.mp3"), std::nullopt},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(expected, file_request_path(request, token)) << "request: " << request;
  }
  EXPECT_EQ(std::nullopt, file_request_path("//" + encode_file_path("/tmp/x"), ""));
}

TEST(FileAddress, EncodesPathsAsUnpaddedBase64Url) {
  // The input "/" is 0x2F, bits 00101111, split into 001011 and 110000 after filling with zeros:
  // 11 is L and 48 is w. The last case ends in the value 62, which this alphabet writes as - where
  // plain Base64 has +, a character with a meaning of its own in addresses.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/", "Lw"}, {"/a", "L2E"}, {"/ab", "L2Fi"}, {"/音", "L-mfsw"}, {"/?>", "Lz8-"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(expected, encode_file_path(path)) << "path: " << path;
}

TEST(FileAddress, BuildsTheBaseAndKnowsItsHost) {
  EXPECT_EQ("http://127.0.0.1:4711/abc/", file_address_base(4711, "abc"));
  // The port has to match as well as the name: 4712 is refused for a server on 4711.
  EXPECT_TRUE(is_own_host("127.0.0.1:4711", 4711));
  EXPECT_TRUE(is_own_host("localhost:4711", 4711));
  EXPECT_FALSE(is_own_host("evil.example:4711", 4711));
  EXPECT_FALSE(is_own_host("127.0.0.1:4712", 4711));
  EXPECT_FALSE(is_own_host("", 4711));
  const std::string token = new_file_token();
  EXPECT_EQ(32u, token.size());
  // Two calls in a row must differ, so a fixed token would fail here.
  EXPECT_NE(token, new_file_token());
}

}  // namespace
}  // namespace sonwick
