/*
 * Answers requests to list a folder's audio files or to return a file's bytes, whole or only its
 * beginning. Both reads pass through answer_file_bytes, which settles the file's name before
 * running the read it was handed, so they refuse and fail in the same way.
 */
#include <sys/stat.h>

#include <algorithm>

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
      {"read_local_file_bytes", CommandThread::worker, read_local_file_bytes},
      {"read_local_file_head_bytes", CommandThread::worker, read_local_file_head_bytes},
  };
}

}  // namespace sonwick
