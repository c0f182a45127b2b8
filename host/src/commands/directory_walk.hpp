// The recursive folder walk shared by the audio scans and the workspace
// statistics. Symbolic links to folders are followed; a folder that is
// already being walked further up the same branch (a link cycle) is not
// entered again. Subfolders that cannot be listed and items whose attributes
// cannot be read are skipped.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sonwick {

// The names listed in one folder. Lets a look-up for a file beside another
// skip asking the file system for names that are certainly not there; the
// comparison ignores case, so a case-insensitive file system still gets
// asked for every name it might match.
class FolderNames {
 public:
  explicit FolderNames(std::vector<std::string> names, int folder_fd = -1)
      : names_(std::move(names)), folder_fd_(folder_fd) {}
  const std::vector<std::string>& names() const { return names_; }
  bool may_contain(std::string_view name) const;
  // The folder, open while it is being walked (-1 when not known); files in
  // it are read relative to it.
  int folder_fd() const { return folder_fd_; }

 private:
  std::vector<std::string> names_;
  int folder_fd_;
  mutable std::optional<std::unordered_set<std::string>> folded_;
};

// The name with its case folded (Unicode rules), for FolderNames.
std::string fold_name_case(std::string_view name);

struct WalkedFile {
  const std::string& path;  // folder joined with the name
  std::string_view name;    // the name as listed
  const struct stat& attributes;
  const FolderNames& siblings;  // everything listed in the same folder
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
