/*
 * Maps a path to a content type by cutting it down to its last component, lower-casing what
 * follows the last dot and scanning a fixed table. The answers are views of string literals, so
 * they stay valid after the path is gone.
 */
#include "core/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace sonwick {
namespace {

// The length is written out and has to grow with each added entry, or the table does not compile.
// Extensions must be in lower case, since the lookup lower-cases only the path's side.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"txt", "text/plain"},
    {"lrc", "text/plain"},
    {"csv", "text/csv"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"flac", "audio/flac"},
    {"wav", "audio/wav"},
    {"aac", "audio/aac"},
    {"m4a", "audio/mp4"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"pdf", "application/pdf"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // The directories go first so that their dots do not count: "/disc.mp3/cover" has no extension.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace sonwick
