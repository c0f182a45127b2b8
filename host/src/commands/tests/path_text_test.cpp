/*
 * Fixes the rules of the text and path helpers with tables of inputs and exact output bytes. The
 * functions are called on plain strings and no file is created, so the paths need not exist.
 * Broken UTF-8 appears among the inputs because file names on Linux are arbitrary bytes.
 */
#include "commands/path_text.hpp"

#include <gtest/gtest.h>

namespace sonwick {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // String literals are split after some escapes because a hex escape takes in every hex digit
  // that follows: "\xFFb" would be read as one number.
  const Case cases[] = {
      {"plain", "plain"},
      {"歌曲", "歌曲"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE6\xAD", "\xEF\xBF\xBD"},                      // truncated 3-byte sequence: one replacement
      {"\xE6\xAD" "x", "\xEF\xBF\xBD" "x"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: each byte invalid
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"\xF0\x9F\x8E", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, lossy_utf8(c.input)) << "input: " << c.input;
}

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // White space inside the text stays, and an invalid byte is kept as it is rather than replaced.
  const Case cases[] = {
      {"  歌手 \t", "歌手"},
      {"\xE3\x80\x80" "七里香" "\xE3\x80\x80", "七里香"},  // ideographic space
      {"\xC2\xA0" "a b" "\r\n", "a b"},
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},  // a byte-order mark is no white space
      {"   ", ""},
      {"", ""},
      {"\xFF ", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, trim_unicode(c.input)) << "input: " << c.input;
}

TEST(PathParts, SplitsLikeTheFileSystemNamesThem) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> parent;
    std::optional<std::string> stem;
    std::optional<std::string> extension;
  };
  // An absent part differs from an empty one: "noext" has no extension, "song." has an empty one,
  // and "a" has an empty parent while "/" has none.
  const Case cases[] = {
      {"/m/song.mp3", "song.mp3", "/m", "song", "mp3"},
      {"/m/a.b.MP3", "a.b.MP3", "/m", "a.b", "MP3"},
      {"/m/.mp3", ".mp3", "/m", ".mp3", std::nullopt},
      {"/m/noext", "noext", "/m", "noext", std::nullopt},
      {"/m/dir/", "dir", "/m", "dir", std::nullopt},
      {"/m/./x.lrc", "x.lrc", "/m", "x", "lrc"},
      {"/a", "a", "/", "a", std::nullopt},
      {"a", "a", "", "a", std::nullopt},
      {"/", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"/m/..", std::nullopt, "/m", std::nullopt, std::nullopt},
      {"/m/song.", "song.", "/m", "song", ""},
  };
  for (const Case& c : cases) {
    // Copies the view into an owned string so that it can be compared with the table's optional
    // strings.
    const auto opt = [](std::optional<std::string_view> v) {
      return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };
    EXPECT_EQ(c.name, opt(path_file_name(c.path))) << "name of " << c.path;
    EXPECT_EQ(c.parent, opt(path_parent(c.path))) << "parent of " << c.path;
    EXPECT_EQ(c.stem, opt(path_stem(c.path))) << "stem of " << c.path;
    EXPECT_EQ(c.extension, opt(path_extension(c.path))) << "extension of " << c.path;
  }
}

TEST(PathJoin, AbsolutePartReplacesAndSeparatorIsNotDoubled) {
  EXPECT_EQ("/ws/songs", path_join("/ws", "songs"));
  EXPECT_EQ("/ws/songs", path_join("/ws/", "songs"));
  EXPECT_EQ("/abs/x", path_join("/ws", "/abs/x"));
  EXPECT_EQ("x", path_join("", "x"));
  // Joining an empty part leaves a trailing separator.
  EXPECT_EQ("/ws/", path_join("/ws", ""));
}

}  // namespace
}  // namespace sonwick
