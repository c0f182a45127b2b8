#include <sys/stat.h>

#include <algorithm>

#include "commands/command_groups.hpp"
#include "commands/file_io.hpp"
#include "commands/local_files.hpp"
#include "commands/os_error.hpp"
#include "commands/path_text.hpp"

namespace sonwick {
namespace {

CommandResult scan_audio_directory(const Args& args, Services&) {
  const std::string directory = args.text("directory");
  auto scanned = scan_directory_entries(directory);
  if (auto* error = std::get_if<CommandError>(&scanned)) return *error;
  return command_ok(directory_scan_json(directory, std::get<0>(scanned)));
}

// The name a read file is answered with; nothing when path is no regular file.
std::optional<std::string> readable_file_name(const std::string& path) {
  struct stat attributes;
  if (file_status(path, attributes) != 0 || !S_ISREG(attributes.st_mode)) return std::nullopt;
  const auto name = path_file_name(path);
  return name && is_valid_utf8(*name) ? std::string(*name) : std::string("file");
}

Json local_file_bytes(std::string file_name, const std::vector<std::uint8_t>& bytes) {
  Json json = Json::object();
  json["fileName"] = std::move(file_name);
  json["bytes"] = bytes_to_json(bytes);
  return json;
}

CommandResult read_local_file_bytes(const Args& args, Services&) {
  const std::string path = args.text("path");
  auto file_name = readable_file_name(path);
  if (!file_name) return command_fail("文件不存在，请重新选择");
  const ReadResult read = read_whole_file(path);
  if (read.error != 0) return command_fail(os_error_text(read.error));
  return command_ok(local_file_bytes(std::move(*file_name), read.bytes));
}

CommandResult read_local_file_head_bytes(const Args& args, Services&) {
  const std::string path = args.text("path");
  const std::uint64_t max_bytes = args.unsigned_integer("maxBytes");
  auto file_name = readable_file_name(path);
  if (!file_name) return command_fail("文件不存在，请重新选择");
  const ReadResult read = read_file_head(path, static_cast<std::size_t>(std::min(max_bytes, kHeadReadCeiling)));
  if (read.error != 0) return command_fail(os_error_text(read.error));
  return command_ok(local_file_bytes(std::move(*file_name), read.bytes));
}

}  // namespace

std::vector<CommandSpec> scan_and_read_commands() {
  return {
      {"scan_audio_directory", CommandThread::worker, scan_audio_directory},
      {"read_local_file_bytes", CommandThread::worker, read_local_file_bytes},
      {"read_local_file_head_bytes", CommandThread::worker, read_local_file_head_bytes},
  };
}

}  // namespace sonwick
