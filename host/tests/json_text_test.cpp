/*
 * Holds a JSON writer that appends straight to a string to the same text that Json::dump gives.
 * The tests encode a value both ways and compare the results, so a difference in escaping, number
 * format or refusal of bad input shows up. The last test does this for whole answers, including
 * one whose value is already encoded.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bridge_protocol.hpp"
#include "core/command.hpp"

namespace sonwick {
namespace {

std::string written(const std::string& text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonText, WritesStringsAsJsonDumpDoes) {
  std::vector<std::string> texts;
  // Each of the 128 ASCII characters stands between two letters, so control characters, quote and
  // backslash are tried inside a text.
  for (int c = 0; c < 0x80; ++c) texts.push_back("a" + std::string(1, static_cast<char>(c)) + "b");
  // The explicit length 6 keeps the NUL and the "in" after it. The last text covers U+007F, U+0080
  // and U+10FFFF, the edges of the encoded lengths.
  texts.insert(texts.end(), {"", "歌手 1/专辑 2/0 歌曲.MP3", "\xEF\xBF\xBD \xEF\xBF\xBD.flac", "\xE2\x80\xA8\xE2\x80\xA9",
                             "😀 \"quoted\" back\\slash", std::string("nul\0in", 6), "\x7F\xC2\x80\xF4\x8F\xBF\xBF"});
  for (const std::string& text : texts) EXPECT_EQ(Json(text).dump(), written(text)) << text;
}

TEST(JsonText, RefusesInvalidUtf8AsJsonDumpDoes) {
  // In order: a byte UTF-8 never uses, a broken pair, an overlong form, a surrogate, a code point
  // above U+10FFFF and a cut-off sequence.
  for (const std::string text : {"\xFF", "a\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\xAD"}) {
    EXPECT_THROW((void)Json(text).dump(), Json::type_error) << text;
    EXPECT_THROW((void)written(text), Json::type_error) << text;
  }
}

TEST(JsonText, WritesObjectsNumbersAndByteLists) {
  std::string out;
  JsonObjectText record(out);
  record.field("名", std::string("x\ty"));
  record.field("n", std::uint64_t{18446744073709551615u});
  record.field("none", std::optional<std::string>{});
  record.field("bytes", std::optional<std::vector<std::uint8_t>>{{0, 7, 255}});
  record.field("empty", std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>{}});
  record.end();
  const Json expected{{"名", "x\ty"},
                      {"n", 18446744073709551615u},
                      {"none", nullptr},
                      {"bytes", {0, 7, 255}},
                      {"empty", Json::array()}};
  EXPECT_EQ(expected.dump(), out);
}

TEST(JsonText, AnswersCarryEncodedValuesAsTheyAre) {
  const Json value{{"a", "中文"}, {"b", {1, 2}}};
  const Json expected{{"id", "x1"}, {"ok", true}, {"value", value}};
  EXPECT_EQ(expected.dump(), answer_of("x1", command_ok(value)));
  // Encoded text must go in unquoted; treated as a string it would gain quotes and escapes.
  EXPECT_EQ(expected.dump(), answer_of("x1", command_ok(JsonText{value.dump()})));
  EXPECT_EQ(R"({"id":null,"ok":false,"error":"失败\n了"})", answer_of(nullptr, command_fail("失败\n了")));
}

}  // namespace
}  // namespace sonwick
