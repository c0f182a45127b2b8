/*
 * Turns arbitrary bytes into input for the host's parsers and aborts when an answer breaks a rule.
 * Each entry reads the bytes as text through text_of, calls its parser and states the rules with
 * require. A rejected message, file address or request head is not a failure. The entries keep no
 * state between calls, so inputs can run in any order.
 */
#include "fuzz_entries.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/bridge_protocol.hpp"
#include "core/byte_range.hpp"
#include "core/documents.hpp"
#include "core/file_address.hpp"
#include "core/http_request.hpp"
#include "core/window_settings.hpp"

namespace sonwick::fuzz {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

void bridge_message(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_invocation(text_of(data, size));
  if (auto* invocation = std::get_if<Invocation>(&parsed)) {
    require(invocation->args.is_object());
    const Args args(invocation->args);
    for (const auto& [key, value] : invocation->args.items()) {
      // The key is decoded as one kind after another, whatever its value holds. A wrong kind may
      // throw only InvalidArgs, and the error must name the key asked for; another exception type
      // escapes and ends the run.
      try {
        (void)args.text(key);
      } catch (const InvalidArgs& error) {
        require(error.key() == key);
      }
      try {
        (void)args.unsigned_integer(key);
      } catch (const InvalidArgs& error) {
        require(error.key() == key);
      }
      try {
        for (std::uint8_t byte : args.bytes(key)) (void)byte;
      } catch (const InvalidArgs& error) {
        require(error.key() == key);
      }
    }
    try {
      (void)window_settings_from(args);
    } catch (const InvalidArgs&) {
    }
    (void)answer_of(invocation->id, command_ok(invocation->args));
  }
}

void byte_range(const std::uint8_t* data, std::size_t size) {
  std::uint64_t file_size = 0;
  if (size >= 8) {
    std::memcpy(&file_size, data, 8);
    // Keeps the size below 2^40 bytes. With fewer than 8 input bytes the size stays 0 and the
    // whole input is the header text.
    file_size %= (1ULL << 40);
    data += 8;
    size -= 8;
  }
  const ByteRange range = parse_byte_range(text_of(data, size), file_size);
  if (range.kind == ByteRange::Kind::partial) {
    require(range.first <= range.last);
    // This cannot hold for a file size of 0, so an empty file must never get a partial range.
    require(range.last < file_size);
    require(range.length() == range.last - range.first + 1);
  }
  (void)content_range(range, file_size);
}

void document_path(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kEmpty[] = {0x3b};  // an empty Brotli stream
  static const EmbeddedFile kTable[] = {
      {"/index.html", kEmpty, sizeof kEmpty, 0},
      {"/assets/index-a.js", kEmpty, sizeof kEmpty, 0},
      {"/about.html", kEmpty, sizeof kEmpty, 0},
  };
  const std::string path = sonwick::document_path(text_of(data, size));
  require(!path.empty() && path.front() == '/');
  require(path == "/" || path.back() != '/');
  const EmbeddedFile* file = find_document(kTable, text_of(data, size));
  // Every input has to find some entry of the table, even a path the table does not list.
  require(file != nullptr);
}

void file_address(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = text_of(data, size);
  const std::string token = "0123456789abcdef0123456789abcdef";
  if (auto path = file_request_path(input, token)) {
    require(!path->empty() && path->front() == '/');
    require(path->find('\0') == std::string::npos);
  }
  std::string absolute = "/";
  absolute.append(input);
  if (absolute.find('\0') == std::string::npos) {
    // For the input "a b" the path "/a b" is encoded between the token and a trailing name, and
    // must come back as "/a b" without that name. Input with a NUL is left out, since an accepted
    // path must not hold one.
    require(file_request_path("/" + token + "/" + encode_file_path(absolute) + "/name", token) == absolute);
  }
}

void http_request(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = text_of(data, size);
  if (auto head = parse_request_head(input)) {
    require(!head->method.empty());
    require(!head->target.empty() && head->target.front() == '/');
    require(head->version == "HTTP/1.1" || head->version == "HTTP/1.0");
    for (const auto& [name, value] : head->headers) {
      require(!name.empty());
      require(value.find('\n') == std::string::npos);
    }
    require(head->path().size() <= head->target.size());
    (void)query_parameter(head->query(), "args");
    (void)head->keeps_alive();
  }
}

}  // namespace sonwick::fuzz
