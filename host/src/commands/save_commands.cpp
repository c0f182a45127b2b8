#include <sys/stat.h>

#include <cerrno>

#include "commands/command_groups.hpp"
#include "commands/file_io.hpp"
#include "commands/path_text.hpp"

namespace sonwick {
namespace {

// Enough to get past any number of saves of the same name racing this one.
constexpr int kCreateAttempts = 10000;

CommandResult save_downloaded_file(const Args& args, Services& services) {
  const std::string file_name = args.text("fileName");
  const std::span<const std::uint8_t> bytes = args.bytes("bytes");
  const auto path = services.dialogs.pick_save_path(clean_download_name(file_name));
  if (!path) return command_ok(nullptr);
  // The user chose this path in the dialog, so it may be replaced.
  if (const int error = write_file_replacing(*path, bytes)) return os_failure(error);
  return command_ok(lossy_utf8(*path));
}

CommandResult save_downloaded_file_to_directory(const Args& args, Services&) {
  const std::string directory = args.text("directory");
  const std::string file_name = args.text("fileName");
  const std::span<const std::uint8_t> bytes = args.bytes("bytes");

  struct stat attributes;
  if (file_status(directory, attributes) != 0) {
    if (const int error = create_directories(directory)) return os_failure(error);
  }
  if (!is_directory(directory)) return command_fail("下载目录不是有效文件夹");

  const std::string name = clean_download_name(file_name);
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && error == EEXIST; ++attempt) {
    // Created exclusively: when another save took the name meanwhile, the
    // next free name is tried.
    const std::string path = unique_file_path(directory, name);
    error = write_new_file(path, bytes);
    if (error == 0) return command_ok(lossy_utf8(path));
  }
  return os_failure(error);
}

}  // namespace

std::vector<CommandSpec> save_commands() {
  return {
      {"save_downloaded_file", CommandThread::worker, save_downloaded_file},
      {"save_downloaded_file_to_directory", CommandThread::worker, save_downloaded_file_to_directory},
  };
}

}  // namespace sonwick
