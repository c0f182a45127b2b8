/*
 * Reads and writes whole files and creates folders with plain system calls, reporting failure as
 * an error number and success as 0. UniqueFd holds the descriptors, read_all does the reading and
 * fill_and_close the writing. Replacing a regular file goes through a temporary file in the same
 * folder and a rename. errno is read directly after the failed call, and that order has to stay,
 * because a later call may overwrite it.
 */
#include "commands/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "commands/path_text.hpp"

namespace sonwick {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers the error of close, if any.
  int close() {
    // Forgets the number first, so the destructor cannot close it again after another thread has
    // been given the same number.
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// A NUL would cut the path short at the system call and name a different file.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

int open_path(const std::string& path, int flags, mode_t mode = 0) {
  if (has_nul(path)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes into an open, freshly created file and closes it.
int fill_and_close(UniqueFd& fd, std::span<const std::uint8_t> bytes) {
  const int error = write_all(fd.get(), bytes);
  // Closes even after a failed write. close can report a write error that came late, so its result
  // counts when the writing itself succeeded.
  const int close_error = fd.close();
  return error != 0 ? error : close_error;
}

// A short name of its own in the folder of path (a sibling named after a
// long file would itself be too long), created exclusively. Answers the
// open descriptor or -1 with errno set.
int create_temporary_sibling(const std::string& path, std::string& temporary) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string_view parent = path_parent(path).value_or("");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Only the low 48 bits make the name, as 12 hex digits. The counter starts at bit 40, so just
    // its lowest 8 bits take part: a count of 1 flips bit 40, and 256 changes nothing.
    const std::uint64_t mixed = static_cast<std::uint64_t>(now) ^ (counter.fetch_add(1) << 40) ^
                                (static_cast<std::uint64_t>(::getpid()) << 20);
    char name[32];
    std::snprintf(name, sizeof name, ".sonwick-%012llx", static_cast<unsigned long long>(mixed & 0xFFFFFFFFFFFFull));
    temporary = path_join(parent, name);
    const int fd = open_path(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int file_status(const std::string& path, struct stat& attributes) {
  if (has_nul(path)) return EINVAL;
  return ::stat(path.c_str(), &attributes) == 0 ? 0 : errno;
}

bool name_taken(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat attributes;
  // lstat looks at the link itself, so a link whose target is gone still counts as taken.
  return ::lstat(path.c_str(), &attributes) == 0;
}

bool is_directory(const std::string& path) {
  struct stat attributes;
  return file_status(path, attributes) == 0 && S_ISDIR(attributes.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat attributes;
  return file_status(path, attributes) == 0 && S_ISREG(attributes.st_mode);
}

std::uint64_t modified_millis(const struct stat& attributes) {
  // Times before 1970 become 0, as the result is unsigned. Otherwise 2 s and 345,678,901 ns give
  // 2345.
  if (attributes.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(attributes.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(attributes.st_mtim.tv_nsec) / 1000000u;
}

namespace {

// Takes ownership of raw_fd. A negative value means the open just failed, and errno must still
// hold its error.
ReadResult read_all(int raw_fd) {
  ReadResult result;
  UniqueFd fd(raw_fd);
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  struct stat attributes;
  std::size_t capacity = 8192;
  if (::fstat(fd.get(), &attributes) == 0 && attributes.st_size > 0) {
    // The extra byte leaves room for the read that finds the end: a 100-byte file fills 100 of 101
    // bytes, and the next read answers 0 without the buffer being doubled. Files under /proc can
    // report size 0 and still have content, so the loop reads on from the default capacity.
    capacity = static_cast<std::size_t>(attributes.st_size) + 1;
  }
  result.bytes.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == result.bytes.size()) result.bytes.resize(result.bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), result.bytes.data() + used, result.bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  result.bytes.resize(used);
  return result;
}

}  // namespace

ReadResult read_whole_file(const std::string& path) { return read_all(open_path(path, O_RDONLY)); }

ReadResult read_whole_file_at(int folder_fd, const std::string& name) {
  int fd;
  do {
    fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return read_all(fd);
}

ReadResult read_file_head(const std::string& path, std::size_t limit) {
  ReadResult result;
  UniqueFd fd(open_path(path, O_RDONLY));
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  result.bytes.resize(limit);
  ssize_t n;
  do {
    n = ::read(fd.get(), result.bytes.data(), limit);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    result.error = errno;
    result.bytes.clear();
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(n));
  return result;
}

int write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd(open_path(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (fd.get() < 0) return errno;
  const int error = fill_and_close(fd, bytes);
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int write_file_replacing(const std::string& chosen, std::span<const std::uint8_t> bytes) {
  if (has_nul(chosen)) return EINVAL;
  // A link the user chose stays a link: its target gets the new content.
  std::string path = chosen;
  struct stat link;
  if (::lstat(chosen.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = ::realpath(chosen.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  struct stat existing;
  if (file_status(path, existing) != 0) {
    const int error = write_new_file(path, bytes);
    if (error != EEXIST) return error;
    // The file appeared between the two checks, so it is replaced like one that was there from the
    // start.
    if (file_status(path, existing) != 0) return error;
  }
  if (S_ISDIR(existing.st_mode)) return EISDIR;
  if (!S_ISREG(existing.st_mode)) {
    // A device or pipe the user chose: write into it as it is.
    UniqueFd fd(open_path(path, O_WRONLY | O_TRUNC));
    if (fd.get() < 0) return errno;
    return fill_and_close(fd, bytes);
  }
  std::string temporary;
  UniqueFd fd(create_temporary_sibling(path, temporary));
  if (fd.get() < 0) return errno;
  ::fchmod(fd.get(), existing.st_mode & 07777);
  int error = fill_and_close(fd, bytes);
  // The rename puts the finished content in place in one step, and runs only after writing and
  // closing succeeded; until then the old file is unchanged. It needs both names on one file
  // system, hence the temporary in the same folder.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

int create_directories(const std::string& path) {
  if (has_nul(path)) return EINVAL;
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    // Create the missing parents first, then try again.
    const auto parent = path_parent(path);
    // For /a/b/c with only /a present, the first mkdir fails, the recursive call makes /a/b, and
    // the second mkdir makes c. The comparison with path stops a recursion that would not get
    // shorter.
    if (parent && !parent->empty() && *parent != path) {
      if (const int parent_error = create_directories(std::string(*parent))) return parent_error;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  // A folder that already exists, or that another process made meanwhile, counts as success; a
  // file in its place keeps the error.
  if (is_directory(path)) return 0;
  return error;
}

}  // namespace sonwick
