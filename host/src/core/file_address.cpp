#include "core/file_address.hpp"

#include <array>
#include <random>

#include "core/percent.hpp"

namespace sonwick {

std::string new_file_token() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t value = source();
    for (int shift = 28; shift >= 0; shift -= 4) token.push_back(kHex[(value >> shift) & 0xF]);
  }
  return token;
}

std::string file_address_base(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token) + "/";
}

std::optional<std::string> file_request_path(std::string_view request_path, std::string_view token, bool encoded) {
  if (token.empty() || !request_path.starts_with('/')) return std::nullopt;
  request_path.remove_prefix(1);
  if (!request_path.starts_with(token) || request_path.size() <= token.size() || request_path[token.size()] != '/') {
    return std::nullopt;
  }
  const std::string_view rest = request_path.substr(token.size() + 1);
  const std::string path = encoded ? percent_decode(rest) : std::string(rest);
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

bool is_own_host(std::string_view host_header, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  return host_header == "127.0.0.1:" + port_text || host_header == "localhost:" + port_text;
}

}  // namespace sonwick
