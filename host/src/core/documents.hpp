// The embedded documents: files compressed with Brotli at build time and
// looked up by request path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sonwick {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js", ...
  const std::uint8_t* data;  // Brotli stream
  std::size_t compressed_size;
  std::size_t size;  // size after decompression
};

using FileTable = std::span<const EmbeddedFile>;

// The path to look up for a request URL or path: query and fragment ignored,
// percent-decoded, a trailing slash dropped; the root means "/index.html".
std::string document_path(std::string_view url);

// Looks a request up in the table: the path itself, then the path with
// ".html" appended, then "/index.html". Answers nullptr only when the table
// has no index page either.
const EmbeddedFile* find_document(FileTable table, std::string_view url);

// The exact entry for a path, or nullptr.
const EmbeddedFile* find_file(FileTable table, std::string_view path);

// The file's contents. Throws std::runtime_error when the stream is corrupt.
std::string decompress(const EmbeddedFile& file);

}  // namespace sonwick
