/*
 * Completes a workspace folder step by step and returns a scan of the result. The root comes
 * first, then the folders, then the files, since each needs the one before. The first error ends
 * the work and leaves what was already made, so a repeated call carries on from there.
 */
#include "workspace/initialize.hpp"

#include <cerrno>
#include <span>

#include "commands/file_io.hpp"
#include "commands/os_error.hpp"
#include "commands/path_text.hpp"
#include "workspace/layout.hpp"

namespace sonwick::workspace {
namespace {

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Fallible<ImportWorkspaceScan> initialize_import_workspace(const std::string& root) {
  struct stat attributes;
  if (file_status(root, attributes) != 0) {
    if (const int error = create_directories(root)) return CommandError{os_error_text(error)};
  }
  // This also catches a root that exists as an ordinary file, for which no creation was tried.
  if (!is_directory(root)) return CommandError{"请选择一个文件夹作为资料包工作区"};

  for (std::string_view folder : kFolders) {
    if (const int error = create_directories(path_join(root, folder))) return CommandError{os_error_text(error)};
  }

  const std::pair<std::string_view, std::string> files[] = {
      {kArtistSheet, sheet_template(kArtistHeader)},
      {kAlbumSheet, sheet_template(kAlbumHeader)},
      {kSongSheet, sheet_template(kSongHeader)},
      {kReadme, readme_text()},
  };
  for (const auto& [name, content] : files) {
    const std::string path = path_join(root, name);
    if (file_exists(path)) continue;
    // Created exclusively: a file that appears meanwhile is kept as it is.
    const int error = write_new_file(path, as_bytes(content));
    // EEXIST means the file appeared after the check above, and it counts as success.
    if (error != 0 && error != EEXIST) return CommandError{os_error_text(error)};
  }
  return scan_import_workspace_inner(root);
}

}  // namespace sonwick::workspace
