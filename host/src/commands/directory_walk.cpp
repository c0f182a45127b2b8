/*
 * Walks a folder tree with an explicit stack instead of recursion, and folds names so that
 * look-ups beside a file can ignore case. For each folder the walk reads the full listing, makes a
 * FolderNames of it, then passes wanted files to the visitor and queues subfolders. Each queued
 * folder carries the chain of its ancestors, which stops link cycles. The path, names and folder
 * descriptor given to the visitor are borrowed and valid only during the visit call.
 */
#include "commands/directory_walk.hpp"

#include <dirent.h>
#include <glib.h>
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
    // An inode number is unique only within one device, so both must match.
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
  // c_str() would end at the NUL and open another folder. errno is set because walk_files answers
  // it.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return DirHandle(::opendir(path.empty() ? "." : path.c_str()));
}

}  // namespace

namespace {

// True when every character outside ASCII is one without case (CJK
// punctuation, kana, ideographs, Hangul syllables), so folding ASCII letters
// folds the whole name.
bool only_ascii_has_case(std::string_view name) {
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return true;  // invalid: bytes compare as they are
    // In "歌.MP3" the ideograph U+6B4C lies in the first range, so lowering ASCII is enough; in
    // "É.MP3" U+00C9 lies in none, and the full Unicode folding is used.
    if (!((c >= 0x3000 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7B0) || (c >= 0xF900 && c < 0xFB00))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace

std::string fold_name_case(std::string_view name) {
  if (only_ascii_has_case(name)) {
    std::string folded(name);
    for (char& c : folded) c = g_ascii_tolower(c);
    return folded;
  }
  gchar* folded = g_utf8_casefold(name.data(), static_cast<gssize>(name.size()));
  std::string out(folded);
  g_free(folded);
  return out;
}

bool FolderNames::may_contain(std::string_view name) const {
  // The folded set is built at the first question, so a folder nobody asks about costs no folding.
  // This const method writes folded_ without a lock: use one object from one thread.
  if (!folded_) {
    folded_.emplace();
    folded_->reserve(names_.size());
    for (const std::string& listed : names_) folded_->insert(fold_name_case(listed));
  }
  return folded_->contains(fold_name_case(name));
}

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
    // The start folder is already open and serves the first round; moving leaves first empty, so
    // later rounds open by path.
    DirHandle dir = first ? std::move(first) : open_folder(current.path);
    if (!dir) continue;
    const int dir_fd = ::dirfd(dir.get());
    struct Listed {
      std::string name;
      unsigned char type;
    };
    std::vector<Listed> listed;
    for (;;) {
      const dirent* item = ::readdir(dir.get());
      if (item == nullptr) break;
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      listed.push_back({std::string(name), item->d_type});
    }
    std::vector<std::string> names;
    names.reserve(listed.size());
    for (const Listed& item : listed) names.push_back(item.name);
    const FolderNames siblings(std::move(names), dir_fd);

    // Pushed in reverse below: for A, B, C the stack ends with A on top, so A and everything under
    // it is walked before B.
    std::vector<PendingFolder> subfolders;
    std::string path;
    for (const Listed& item : listed) {
      // Other types need their attributes before wants is asked: a link or an item of unknown type
      // may turn out to be a folder, which the name filter must not drop.
      const bool plain_file = item.type == DT_REG;
      if (plain_file && !visitor.wants(item.name)) continue;
      struct stat attributes;
      if (::fstatat(dir_fd, item.name.c_str(), &attributes, 0) != 0) continue;
      path = path_join(current.path, item.name);
      if (S_ISDIR(attributes.st_mode)) {
        if (within(current.chain, attributes)) continue;
        subfolders.push_back(
            {path, std::make_shared<const Ancestor>(Ancestor{attributes.st_dev, attributes.st_ino, current.chain})});
        continue;
      }
      if (!plain_file && !visitor.wants(item.name)) continue;
      visitor.visit(WalkedFile{path, item.name, attributes, siblings});
    }
    dir.reset();
    // Depth first, in listing order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  return 0;
}

}  // namespace sonwick
