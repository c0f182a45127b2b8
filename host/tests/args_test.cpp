/*
 * Checks how command arguments are decoded by running a small echoing command and comparing the
 * text that comes back. Success shows as the dumped JSON of the decoded values, a refusal as the
 * error text, so both kinds of case compare plain strings. The keys present in a case decide which
 * accessors run, so its JSON alone selects what is tested. run_command is called directly, without
 * a Dispatcher.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "fakes.hpp"

namespace sonwick {
namespace {

// A command that decodes the arguments of the table's commands.
CommandSpec decoding_command(std::string name) {
  return {std::move(name), CommandThread::main, [](const Args& args, Services&) {
            Json out = Json::object();
            if (args.raw().contains("path")) out["path"] = args.text("path");
            // A second key also triggers the read, which makes a missing maxBytes testable:
            // {"path":"/a","directory":1} gets here without it and must fail. Below, fileName does
            // the same for bytes.
            if (args.raw().contains("maxBytes") || args.raw().contains("directory")) {
              out["maxBytes"] = args.unsigned_integer("maxBytes");
            }
            if (args.raw().contains("bytes") || args.raw().contains("fileName")) {
              const auto bytes = args.bytes("bytes");
              // Copied into a vector of numbers so that the dump shows a JSON array such as
              // [0,127,255].
              out["bytes"] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
            }
            return command_ok(out);
          }};
}

// The command name matters even though the command's behaviour is the same for any name, because
// the error texts quote it.
std::string run_text(const std::string& command, const std::string& args_json) {
  testing::FakeServices fake;
  const CommandResult result = run_command(decoding_command(command), Json::parse(args_json), fake.services);
  if (const auto* error = std::get_if<CommandError>(&result)) return error->text;
  return std::get<Json>(result).dump();
}

TEST(ArgsDecoding, RefusesMissingKeysAndWrongTypes) {
  struct Case {
    std::string command;
    std::string args;
    std::string expected;
  };
  // The texts separate a wrong type from a value out of range: 1.5 is an invalid type for u64,
  // while -1 is an integer and so an invalid value. In the same way 256 is one past the largest
  // u8. An element that fails inside the array is reported under the key `bytes`, without its
  // index.
  const std::vector<Case> cases{
      {"read_local_file_head_bytes", R"({"path":"/a","maxBytes":"12"})",
       "invalid args `maxBytes` for command `read_local_file_head_bytes`: invalid type: string \"12\", expected u64"},
      {"read_local_file_head_bytes", R"({"path":"/a","maxBytes":-1})",
       "invalid args `maxBytes` for command `read_local_file_head_bytes`: invalid value: integer `-1`, expected u64"},
      {"read_local_file_head_bytes", R"({"path":"/a","maxBytes":1.5})",
       "invalid args `maxBytes` for command `read_local_file_head_bytes`: invalid type: floating point `1.5`, expected u64"},
      {"read_local_file_head_bytes", R"({"path":"/a","directory":1})",
       "invalid args `maxBytes` for command `read_local_file_head_bytes`: missing required key maxBytes"},
      {"read_local_file_bytes", R"({"path":7})",
       "invalid args `path` for command `read_local_file_bytes`: invalid type: integer `7`, expected a string"},
      {"read_local_file_bytes", R"({"path":null})",
       "invalid args `path` for command `read_local_file_bytes`: invalid type: null, expected a string"},
      {"save_downloaded_file", R"({"fileName":"a.mp3","bytes":[1,256]})",
       "invalid args `bytes` for command `save_downloaded_file`: invalid value: integer `256`, expected u8"},
      {"save_downloaded_file", R"({"fileName":"a.mp3","bytes":[-1]})",
       "invalid args `bytes` for command `save_downloaded_file`: invalid value: integer `-1`, expected u8"},
      {"save_downloaded_file", R"({"fileName":"a.mp3","bytes":"abc"})",
       "invalid args `bytes` for command `save_downloaded_file`: invalid type: string \"abc\", expected a sequence"},
      {"save_downloaded_file", R"({"fileName":"a.mp3","bytes":[true]})",
       "invalid args `bytes` for command `save_downloaded_file`: invalid type: boolean `true`, expected u8"},
      {"save_downloaded_file", R"({"fileName":"a.mp3"})",
       "invalid args `bytes` for command `save_downloaded_file`: missing required key bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, run_text(c.command, c.args)) << "args: " << c.args;
}

TEST(ArgsDecoding, AcceptsWellFormedArgumentsAndIgnoresUnknownKeys) {
  struct Case {
    std::string args;
    std::string expected;
  };
  // The first case shows that an unknown key is no error: "extra" is missing from the result
  // because the command copies only what it decodes. The others cover the edges, such as zero, an
  // empty array, and both 0 and 255 as bytes.
  const std::vector<Case> cases{
      {R"({"path":"/音乐/晴天.mp3","extra":true})", R"({"path":"/音乐/晴天.mp3"})"},
      {R"({"path":"/a","maxBytes":33554432})", R"({"path":"/a","maxBytes":33554432})"},
      {R"({"path":"/a","maxBytes":0})", R"({"path":"/a","maxBytes":0})"},
      {R"({"fileName":"a","bytes":[]})", R"({"bytes":[]})"},
      {R"({"fileName":"a","bytes":[0,127,255]})", R"({"bytes":[0,127,255]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, run_text("cmd", c.args)) << "args: " << c.args;
}

// With the array replaced by an empty object, key lookups through raw() keep working and simply
// find nothing.
TEST(ArgsDecoding, TreatsANonObjectAsEmpty) {
  const Args args(Json::array());
  EXPECT_TRUE(args.raw().is_object());
  EXPECT_TRUE(args.raw().empty());
}

}  // namespace
}  // namespace sonwick
