// The head of one HTTP/1.1 request as the loopback file server reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonwick {

struct HttpRequestHead {
  std::string method;
  std::string target;   // as sent: path and query, still percent-encoded
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed

  // The first header of this (lower-case) name.
  const std::string* header(std::string_view name) const;
  std::string_view path() const;   // target up to '?'
  std::string_view query() const;  // after '?', or empty
  // HTTP/1.1 without "Connection: close".
  bool keeps_alive() const;
};

// Reads a request head: the request line and header lines separated by CRLF
// (a lone LF is accepted), without the blank line that ends it. A head that
// is not a request answers nullopt.
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

// The value of one parameter of a query string, percent-decoded ("+" is a
// space); nullopt when it is absent.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

}  // namespace sonwick
