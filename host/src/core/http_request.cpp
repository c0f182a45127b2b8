/*
 * Parses the head of an HTTP request strictly and answers questions about the result.
 * parse_request_head reads the request line, then headers up to the first empty line, and gives
 * nullopt on the first malformed part. Header names are stored in lower case, which the later
 * lookups rely on.
 */
#include "core/http_request.hpp"

#include <algorithm>

#include "core/percent.hpp"

namespace sonwick {
namespace {

bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // These are the characters besides letters and digits that HTTP allows in methods and header
  // names.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Splits off the next line; CRLF or a lone LF ends it.
std::string_view next_line(std::string_view& rest) {
  // Without an LF the whole remainder is the line and rest becomes empty, which ends the caller's
  // loop.
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// The comparison is exact against stored lower-case names, so name must be given in lower case.
// With a repeated header the first one counts.
const std::string* HttpRequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The view points into target and is valid only while this head lives unchanged; the same holds
// for query().
std::string_view HttpRequestHead::path() const {
  const std::string_view whole(target);
  return whole.substr(0, whole.find('?'));
}

std::string_view HttpRequestHead::query() const {
  const auto mark = target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

bool HttpRequestHead::keeps_alive() const {
  // HTTP/1.0 connections are closed after the answer whatever their Connection header says.
  if (version != "HTTP/1.1") return false;
  const std::string* connection = header("connection");
  return connection == nullptr || lower(*connection).find("close") == std::string::npos;
}

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
  std::string_view rest = head;
  const std::string_view request_line = next_line(rest);
  HttpRequestHead parsed;
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  // Two different spaces are needed, with a method before the first. Splitting at the first and
  // last space leaves any extra ones in the target, where the check below rejects them: "GET /a b
  // HTTP/1.1" fails.
  if (first_space == std::string_view::npos || first_space == 0 || last_space == first_space) return std::nullopt;
  parsed.method = request_line.substr(0, first_space);
  parsed.target = request_line.substr(first_space + 1, last_space - first_space - 1);
  parsed.version = request_line.substr(last_space + 1);
  if (!std::all_of(parsed.method.begin(), parsed.method.end(), is_token_char)) return std::nullopt;
  if (parsed.target.empty() || parsed.target.front() != '/' ||
      parsed.target.find_first_of(" \t\r") != std::string::npos) {
    return std::nullopt;
  }
  if (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0") return std::nullopt;
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    // A space is not a token character, so this also refuses "Host : x" and continuation lines
    // that start with a blank.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    const std::string_view value = trim(line.substr(colon + 1));
    // next_line has removed one CR at the line's end; a CR remaining inside the value fails the
    // request.
    if (value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    parsed.headers.emplace_back(lower(name), std::string(value));
  }
  return parsed;
}

std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = pair.find('=');
    // The name is compared as it stands in the query, without decoding. The first match wins, and
    // a name without "=" gives an empty value rather than nullopt.
    if (pair.substr(0, equals) != name) continue;
    std::string value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    // Plus signs must be replaced before percent-decoding, or an encoded plus would turn into a
    // space too: "1%2B2+3" becomes "1+2 3".
    std::replace(value.begin(), value.end(), '+', ' ');
    return percent_decode(value);
  }
  return std::nullopt;
}

}  // namespace sonwick
