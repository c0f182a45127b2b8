#include "commands/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "commands/path_text.hpp"

namespace sonwick {
namespace {

// The folders from the walk's start down to one folder, to recognise a link
// that leads back into its own branch.
struct Ancestor {
  dev_t device;
  ino_t inode;
  std::shared_ptr<const Ancestor> parent;
};

bool within(const std::shared_ptr<const Ancestor>& chain, const struct stat& folder) {
  for (const Ancestor* a = chain.get(); a != nullptr; a = a->parent.get()) {
    if (a->device == folder.st_dev && a->inode == folder.st_ino) return true;
  }
  return false;
}

struct PendingFolder {
  std::string path;
  std::shared_ptr<const Ancestor> chain;  // includes this folder
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle open_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return DirHandle(::opendir(path.empty() ? "." : path.c_str()));
}

}  // namespace

int walk_files(const std::string& folder, const WalkVisitor& visitor) {
  struct stat top;
  DirHandle first = open_folder(folder);
  if (!first) return errno;
  if (::fstat(::dirfd(first.get()), &top) != 0) return errno;

  std::vector<PendingFolder> pending;
  pending.push_back({folder, std::make_shared<const Ancestor>(Ancestor{top.st_dev, top.st_ino, nullptr})});
  while (!pending.empty()) {
    PendingFolder current = std::move(pending.back());
    pending.pop_back();
    DirHandle dir = first ? std::move(first) : open_folder(current.path);
    if (!dir) continue;
    const int dir_fd = ::dirfd(dir.get());
    std::vector<PendingFolder> subfolders;
    std::string path;
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(dir.get());
      if (item == nullptr) break;
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      const bool plain_file = item->d_type == DT_REG;
      if (plain_file && !visitor.wants(name)) continue;
      struct stat attributes;
      if (::fstatat(dir_fd, item->d_name, &attributes, 0) != 0) continue;
      path = path_join(current.path, name);
      if (S_ISDIR(attributes.st_mode)) {
        if (within(current.chain, attributes)) continue;
        subfolders.push_back(
            {path, std::make_shared<const Ancestor>(Ancestor{attributes.st_dev, attributes.st_ino, current.chain})});
        continue;
      }
      if (!plain_file && !visitor.wants(name)) continue;
      visitor.visit(WalkedFile{path, name, attributes});
    }
    dir.reset();
    // Depth first, in listing order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  return 0;
}

}  // namespace sonwick
