// Paths as the command bridge sees them: byte strings on disk, UTF-8 text on
// the wire. These helpers split a path into its parts the way the commands
// need them and turn bytes into text without losing the rest of the name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonwick {

// The bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Length of the longest valid UTF-8 prefix (bytes.size() when all is valid).
std::size_t utf8_valid_up_to(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return utf8_valid_up_to(bytes) == bytes.size(); }

// Removes surrounding Unicode white space (White_Space property).
std::string_view trim_unicode(std::string_view text);

// The last normal component of a path: "b" for "/a/b/", nothing for "/",
// "", "." or a path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The path without its last component; nothing for "" or a root.
std::optional<std::string_view> path_parent(std::string_view path);

// Stem and extension of a file name, split at its last dot. A name that
// starts with its only dot (".mp3") has no extension; ".." has neither.
struct NameParts {
  std::optional<std::string_view> stem;
  std::optional<std::string_view> extension;
};
NameParts split_file_name(std::string_view name);

// The extension of the path's last component, when there is one.
std::optional<std::string_view> path_extension(std::string_view path);
// The stem of the path's last component, when there is one.
std::optional<std::string_view> path_stem(std::string_view path);

// base joined with part: part itself when it is absolute, otherwise part
// appended after one separator (none is added when base already ends in one
// or is empty).
std::string path_join(std::string_view base, std::string_view part);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace sonwick
