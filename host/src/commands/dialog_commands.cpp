/*
 * Asks the user for files or folders through services.dialogs and answers with their paths, or
 * with entries read from disk. File system calls get the path as the dialog gave it; lossy_utf8 is
 * applied only to paths placed in the answer, because a Linux path can hold bytes that are not
 * UTF-8. The handlers keep no state of their own.
 */
#include <sys/stat.h>

#include "commands/command_groups.hpp"
#include "commands/file_io.hpp"
#include "commands/path_text.hpp"

namespace sonwick {
namespace {

// No choice gives null, not an error.
Json optional_path(const std::optional<std::string>& path) { return path ? Json(lossy_utf8(*path)) : Json(nullptr); }

CommandResult pick_folder(const Args&, Services& services) { return command_ok(optional_path(services.dialogs.pick_folder())); }

CommandResult select_lyric_file(const Args&, Services& services) {
  return command_ok(optional_path(services.dialogs.pick_file(lyric_filter())));
}

CommandResult select_audio_files(const Args&, Services& services) {
  Json paths = Json::array();
  for (const std::string& path : services.dialogs.pick_files(audio_filter())) paths.push_back(lossy_utf8(path));
  return command_ok(std::move(paths));
}

CommandResult select_audio_entries(const Args&, Services& services) {
  std::vector<AudioFileEntry> entries;
  for (const std::string& path : services.dialogs.pick_files(audio_filter())) {
    struct stat attributes;
    // One picked file whose attributes cannot be read fails the whole command, and the entries
    // built so far are dropped. A lyric that is not found leaves only its own entry without one.
    if (const int error = file_status(path, attributes)) return os_failure(error);
    AudioFileEntry entry = build_audio_entry(path, attributes);
    if (auto lyric = read_sidecar_lyric(path)) entry.set_lyric(std::move(*lyric));
    entries.push_back(std::move(entry));
  }
  return command_ok(json_list(entries));
}

CommandResult select_audio_directory_entries(const Args&, Services& services) {
  const auto folder = services.dialogs.pick_folder();
  if (!folder) return command_ok(nullptr);
  return answer(scan_directory_entries(*folder), [&](const std::vector<AudioFileEntry>& entries) {
    return directory_scan_text(lossy_utf8(*folder), entries);
  });
}

}  // namespace

std::vector<CommandSpec> dialog_commands() {
  return {
      {"select_directory", CommandThread::worker, pick_folder},
      {"select_import_workspace", CommandThread::worker, pick_folder},
      {"select_lyric_file", CommandThread::worker, select_lyric_file},
      {"select_audio_files", CommandThread::worker, select_audio_files},
      {"select_audio_entries", CommandThread::worker, select_audio_entries},
      {"select_audio_directory_entries", CommandThread::worker, select_audio_directory_entries},
  };
}

}  // namespace sonwick
