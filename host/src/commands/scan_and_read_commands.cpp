#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "commands/command_groups.hpp"
#include "commands/file_io.hpp"
#include "commands/path_text.hpp"

namespace sonwick {
namespace {

CommandResult scan_audio_directory(const Args& args, Services&) {
  const std::string directory = args.text("directory");
  return answer(scan_directory_entries(directory),
                [&](const std::vector<AudioFileEntry>& entries) { return directory_scan_text(directory, entries); });
}

// Audio entries for paths the user dropped on a window, in their order: an
// audio file gives its entry, a folder the sorted entries found under it;
// anything else, and what cannot be read, gives nothing. A file met twice
// is listed once.
CommandResult scan_audio_paths(const Args& args, Services&) {
  const auto found = args.raw().find("paths");
  if (found == args.raw().end()) throw InvalidArgs("paths", "missing field `paths`");
  const Json& paths = *found;
  if (!paths.is_array() || !std::all_of(paths.begin(), paths.end(), [](const Json& p) { return p.is_string(); })) {
    throw InvalidArgs("paths", "invalid type: expected a sequence of strings");
  }
  std::vector<AudioFileEntry> entries;
  std::set<std::string> listed;
  const auto add = [&](AudioFileEntry entry) {
    if (listed.insert(entry.path).second) entries.push_back(std::move(entry));
  };
  for (const Json& item : paths) {
    const std::string path = item.get<std::string>();
    struct stat attributes;
    if (file_status(path, attributes) != 0) continue;
    if (S_ISDIR(attributes.st_mode)) {
      if (auto found = scan_directory_entries(path); auto* list = std::get_if<std::vector<AudioFileEntry>>(&found)) {
        for (AudioFileEntry& entry : *list) add(std::move(entry));
      }
      continue;
    }
    if (!S_ISREG(attributes.st_mode) || !is_audio_file(path)) continue;
    AudioFileEntry entry = build_audio_entry(path, attributes);
    if (auto lyric = read_sidecar_lyric(path)) entry.set_lyric(std::move(*lyric));
    add(std::move(entry));
  }
  return command_ok(json_list(entries));
}

// The name a read file is answered with; nothing when path is no regular file.
std::optional<std::string> readable_file_name(const std::string& path) {
  struct stat attributes;
  // Folders, pipes and devices are turned away before any read; opening a pipe, for one, could
  // block the worker.
  if (file_status(path, attributes) != 0 || !S_ISREG(attributes.st_mode)) return std::nullopt;
  return file_bytes_name(path);
}

// LocalFileBytes of the regular file at path, with the bytes that read gives.
template <class Read>
CommandResult answer_file_bytes(const std::string& path, Read&& read) {
  const auto file_name = readable_file_name(path);
  if (!file_name) return command_fail("文件不存在，请重新选择");
  // The file can still vanish or change after the check above; a read that fails then is answered
  // with its own error number.
  const ReadResult result = read();
  if (result.error != 0) return os_failure(result.error);
  return command_ok(local_file_bytes_json(*file_name, result.bytes));
}

CommandResult read_local_file_bytes(const Args& args, Services&) {
  const std::string path = args.text("path");
  return answer_file_bytes(path, [&] { return read_whole_file(path); });
}

CommandResult read_local_file_head_bytes(const Args& args, Services&) {
  const std::string path = args.text("path");
  const std::uint64_t max_bytes = args.unsigned_integer("maxBytes");
  // The limit is capped while still 64 bits wide, so narrowing to size_t can't wrap. A maxBytes of
  // 104857600 becomes 33554432, while 4096 stays as it is.
  const auto limit = static_cast<std::size_t>(std::min(max_bytes, kHeadReadCeiling));
  return answer_file_bytes(path, [&] { return read_file_head(path, limit); });
}

}  // namespace

std::vector<CommandSpec> scan_and_read_commands() {
  return {
      {"scan_audio_directory", CommandThread::worker, scan_audio_directory},
      {"scan_audio_paths", CommandThread::worker, scan_audio_paths},
      {"read_local_file_bytes", CommandThread::worker, read_local_file_bytes},
      {"read_local_file_head_bytes", CommandThread::worker, read_local_file_head_bytes},
  };
}

}  // namespace sonwick
