/*
 * Leads a request address to an embedded file by a linear search of the given table, and unpacks
 * that file when asked. Nothing is cached, so each decompress call does the whole work again.
 */
#include "core/documents.hpp"

#include <stdexcept>

#include <brotli/decode.h>

#include "core/percent.hpp"

namespace sonwick {

std::string document_path(std::string_view url) {
  std::string path = percent_decode(url_path(url));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

const EmbeddedFile* find_file(FileTable table, std::string_view path) {
  for (const EmbeddedFile& file : table) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

const EmbeddedFile* find_document(FileTable table, std::string_view url) {
  const std::string path = document_path(url);
  if (const EmbeddedFile* file = find_file(table, path)) return file;
  // For example "/settings/" is looked up as "/settings" and then as "/settings.html".
  if (const EmbeddedFile* file = find_file(table, path + ".html")) return file;
  return find_file(table, "/index.html");
}

std::string decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t out_size = out.size();
  const auto status = BrotliDecoderDecompress(file.compressed_size, file.data, &out_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream shorter than the recorded size can still decode successfully and would leave zero
  // bytes at the end, so the size is compared as well.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) {
    throw std::runtime_error("corrupt embedded file " + std::string(file.path));
  }
  return out;
}

}  // namespace sonwick
