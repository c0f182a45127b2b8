// Small POSIX file operations that answer the error number of a failure, so
// the commands can report it as the system describes it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sonwick {

// The attributes of path, following symbolic links. Answers 0 or errno.
int file_status(const std::string& path, struct stat& attributes);

inline bool file_exists(const std::string& path) {
  struct stat attributes;
  return file_status(path, attributes) == 0;
}
// True when something holds the name, a symbolic link included (even one
// whose target is missing): an exclusive create of it would fail.
bool name_taken(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// Milliseconds since the Unix epoch of the modification time; 0 before it.
std::uint64_t modified_millis(const struct stat& attributes);

struct ReadResult {
  std::vector<std::uint8_t> bytes;
  int error = 0;
};

// The whole file.
ReadResult read_whole_file(const std::string& path);

// The whole file name in the open folder folder_fd.
ReadResult read_whole_file_at(int folder_fd, const std::string& name);

// One read request of at most limit bytes from the start of the file; the
// answer holds what that single read delivered.
ReadResult read_file_head(const std::string& path, std::size_t limit);

// Creates path (it must not exist: EEXIST otherwise) and writes all bytes.
// When writing fails after the file was created, the file is removed again.
int write_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes all bytes to path, creating it or replacing what is there. An
// existing file is replaced only once the new content is completely written,
// so a failed write leaves it as it was. A symbolic link is followed: its
// target gets the bytes and the link stays.
int write_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes);

// mkdir -p with the system's default permissions. Answers 0 or errno.
int create_directories(const std::string& path);

}  // namespace sonwick
