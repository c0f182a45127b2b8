// The recursive folder walk shared by the audio scans and the workspace
// statistics. Symbolic links to folders are followed; a folder that is
// already being walked further up the same branch (a link cycle) is not
// entered again. Subfolders that cannot be listed and items whose attributes
// cannot be read are skipped.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace sonwick {

struct WalkedFile {
  const std::string& path;  // folder joined with the name
  std::string_view name;    // the name as listed
  const struct stat& attributes;
};

struct WalkVisitor {
  // Decides, from the name alone, whether a non-folder item is wanted; an
  // item that is certainly a regular file and is not wanted costs no
  // attribute read.
  std::function<bool(std::string_view name)> wants;
  std::function<void(const WalkedFile&)> visit;
};

// Walks folder and everything below it. Answers 0, or the error number when
// folder itself cannot be listed.
int walk_files(const std::string& folder, const WalkVisitor& visitor);

}  // namespace sonwick
