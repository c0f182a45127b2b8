// The contract between the command bridge and the native commands.
//
// A command receives its decoded argument object and the platform services,
// and answers either a JSON value or one error text. Commands decode every
// argument they need before doing anything with an effect, so a bad argument
// fails the call without running the command.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonwick {

// Ordered so that records keep their documented field order on the wire.
using Json = nlohmann::ordered_json;

struct CommandError {
  std::string text;
};

// A value already encoded as JSON text, byte for byte as Json::dump() would
// encode it (see core/json_text.hpp): for large answers whose JSON value
// would cost more to build and encode than the answer itself.
struct JsonText {
  std::string text;
};

using CommandResult = std::variant<Json, CommandError, JsonText>;

inline CommandResult command_ok(Json value) { return CommandResult{std::in_place_index<0>, std::move(value)}; }
inline CommandResult command_ok(JsonText value) { return CommandResult{std::in_place_index<2>, std::move(value)}; }
inline CommandResult command_fail(std::string text) { return CommandError{std::move(text)}; }

// Thrown by Args when an argument is missing or has the wrong type. The
// dispatcher turns it into "invalid args `{key}` for command `{name}`: {reason}".
class InvalidArgs : public std::runtime_error {
 public:
  InvalidArgs(std::string key, std::string reason)
      : std::runtime_error(reason), key_(std::move(key)), reason_(std::move(reason)) {}
  const std::string& key() const { return key_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string key_;
  std::string reason_;
};

// The argument object of one invocation, read by camelCase key. Keys the
// command does not ask for are ignored.
//
// An invocation may come with a binary body (the file server's POST): it is
// the value of a byte-array argument that the object itself does not hold.
class Args {
 public:
  explicit Args(Json object);
  Args(Json object, std::vector<std::uint8_t> body);

  std::string text(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  // Valid as long as these arguments are.
  std::span<const std::uint8_t> bytes(std::string_view key) const;

  const Json& raw() const { return object_; }

 private:
  const Json& require(std::string_view key) const;
  Json object_;
  std::optional<std::vector<std::uint8_t>> body_;
  mutable std::deque<std::vector<std::uint8_t>> decoded_;  // byte lists read from the object
};

// What a file-picking dialog offers, e.g. {"Audio", {"mp3", "flac"}}.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Native dialogs. Called from worker threads; each call shows its dialog on
// the main thread and blocks the calling worker until the user answers.
// Cancelling answers nullopt or an empty list.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  std::optional<std::string> pick_folder() { return pick_folder_impl(); }
  std::optional<std::string> pick_file(const FileFilter& filter) { return pick_file_impl(filter); }
  std::vector<std::string> pick_files(const FileFilter& filter) { return pick_files_impl(filter); }
  std::optional<std::string> pick_save_path(const std::string& default_name) { return pick_save_path_impl(default_name); }

 protected:
  virtual std::optional<std::string> pick_folder_impl() = 0;
  virtual std::optional<std::string> pick_file_impl(const FileFilter& filter) = 0;
  virtual std::vector<std::string> pick_files_impl(const FileFilter& filter) = 0;
  virtual std::optional<std::string> pick_save_path_impl(const std::string& default_name) = 0;
};

// Hands a path to the desktop's default handler without waiting for it.
// Answers the failure text, or nullopt when the hand-over succeeded.
class Opener {
 public:
  virtual ~Opener() = default;
  std::optional<std::string> open(const std::string& path) { return open_impl(path); }

 protected:
  virtual std::optional<std::string> open_impl(const std::string& path) = 0;
};

// Ends the application's event loop; the process then exits with status 0.
class AppControl {
 public:
  virtual ~AppControl() = default;
  void quit() { quit_impl(); }

 protected:
  virtual void quit_impl() = 0;
};

struct Services {
  Dialogs& dialogs;
  Opener& opener;
  AppControl& app;
};

enum class CommandThread { main, worker };

struct CommandSpec {
  std::string name;
  CommandThread thread;
  std::function<CommandResult(const Args&, Services&)> run;
};

}  // namespace sonwick
