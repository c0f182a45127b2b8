/*
 * Builds and reads the addresses under which local files are served. encode_file_path packs a path
 * into base64url, and file_request_path reverses it after matching the token, answering nullopt as
 * soon as a part does not fit. Bytes pass through unchanged, so a path need not be valid UTF-8.
 */
#include "core/file_address.hpp"

#include <array>
#include <random>


namespace sonwick {

std::string new_file_token() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Each draw gives 32 bits, written as eight hex digits from the highest four bits down; four
    // draws make the 32 digits.
    const std::uint32_t value = source();
    for (int shift = 28; shift >= 0; shift -= 4) token.push_back(kHex[(value >> shift) & 0xF]);
  }
  return token;
}

std::string file_address_base(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token) + "/";
}

namespace {

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One character left over after groups of four carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // Fewer than 8 bits wait between characters, so older bits shifted out of the buffer have
    // already been written. The 2 or 4 bits left at the end are padding and are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::string encode_file_path(std::string_view path) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : path) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kBase64Url[(buffer >> bits) & 0x3F]);
    }
  }
  // Left-over bits are filled up with zeros on the right: "/a" is 16 bits, giving "L2" and then
  // 0001 widened to 000100, "E".
  if (bits > 0) out.push_back(kBase64Url[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::optional<std::string> file_request_path(std::string_view request_path, std::string_view token) {
  // An empty token is refused because starts_with would match it against every request.
  if (token.empty() || !request_path.starts_with('/')) return std::nullopt;
  request_path.remove_prefix(1);
  // The length test keeps the index in range, and the slash ensures that the token is the whole
  // first component.
  if (!request_path.starts_with(token) || request_path.size() <= token.size() || request_path[token.size()] != '/') {
    return std::nullopt;
  }
  std::string_view encoded = request_path.substr(token.size() + 1);
  // The file name after the next slash is ignored; the encoded part alone chooses the file.
  encoded = encoded.substr(0, encoded.find('/'));
  auto path = base64url_decode(encoded);
  // A zero byte is refused because it would end the path early wherever it is used as a C string.
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// The port is required and the match is exact, so a bare "localhost" is refused.
bool is_own_host(std::string_view host_header, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  return host_header == "127.0.0.1:" + port_text || host_header == "localhost:" + port_text;
}

}  // namespace sonwick
