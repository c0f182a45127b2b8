/*
 * Decides from the raw request head alone whether a request is refused and how its body is
 * delimited. check_head splits the head into lines, tests the request line, then walks the headers
 * once, gathering counts, codings and flags. How these combine is judged only after the walk, so
 * Content-Length and Transfer-Encoding may come in either order. The first failure returns through
 * refused, so a caller must look at refusal before any other field.
 */
#include "framing.hpp"

#include "text.hpp"

#include <vector>

namespace sonwick::service {

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds 'A'-'Z' onto 'a'-'z' and brings no other byte into that range: '@'
  // becomes '`' and '[' becomes '{', both just outside.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Field values: visible characters, spaces, tabs and non-ASCII bytes.
bool is_field_value(std::string_view s) {
  // The bytes must be unsigned here: as a signed char, a UTF-8 byte would be negative, fall below
  // 0x20 and be refused.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool is_target(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds only name, so lower must already be in lower case or it never matches.
bool same_name(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

bool starts_lower(std::string_view value, std::string_view lower) {
  return value.size() >= lower.size() && same_name(value.substr(0, lower.size()), lower);
}

// Starts from a fresh Framing, so nothing gathered before the failure reaches the caller and body
// stays None.
Framing refused(int status, const char* message) {
  Framing f;
  f.refusal = status;
  f.refusal_message = message;
  return f;
}

}  // namespace

Framing check_head(std::string_view head) {
  constexpr const char* kMalformed = "请求格式错误";
  std::vector<std::string_view> lines;
  // The <= gives even an empty head one line, which keeps lines.front() valid. A head ending in
  // CRLF yields a last empty line, refused in the header loop.
  for (size_t at = 0; at <= head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  // Request line: method, target and version, one space apart.
  std::string_view request_line = lines.front();
  size_t first = request_line.find(' ');
  // A missing first space carries over as npos, so one test covers both. A third space ends up in
  // version and fails its shape check.
  size_t second = first == std::string_view::npos ? first : request_line.find(' ', first + 1);
  if (second == std::string_view::npos) return refused(400, kMalformed);
  std::string_view method = request_line.substr(0, first);
  std::string_view target = request_line.substr(first + 1, second - first - 1);
  std::string_view version = request_line.substr(second + 1);
  if (!is_token(method) || !is_target(target)) return refused(400, kMalformed);
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return refused(400, kMalformed);
  }
  // A well-formed but unsupported version such as HTTP/2.0 gets 505; a misshapen one such as
  // HTTP/11 has already got 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused(505, "不支持的 HTTP 版本");

  Framing f;
  f.open_path = target.substr(0, 10) == "/api/auth/";
  int lengths = 0, hosts = 0;
  bool has_encoding = false;
  std::vector<std::string> codings;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Folded lines, bare CR or LF, and space before the colon are refused.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return refused(400, kMalformed);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return refused(400, kMalformed);
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_view(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return refused(400, kMalformed);
    if (same_name(name, "content-length")) {
      // A second length is refused even when it repeats the same value. Nineteen digits are at
      // most 9999999999999999999, below 2^64, so stoull cannot overflow.
      if (++lengths > 1 || value.empty() || value.size() > 19 ||
          value.find_first_not_of("0123456789") != std::string_view::npos) {
        return refused(400, kMalformed);
      }
      f.length = std::stoull(std::string(value));
    } else if (same_name(name, "transfer-encoding")) {
      has_encoding = true;
      std::string list = ascii_lower(std::string(value));
      for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string_view coding = trim_view(std::string_view(list).substr(at, comma - at));
        // Copied because list dies with this block, while codings collects over repeated headers.
        // "gzip,,Chunked" adds gzip and chunked; the empty element is skipped.
        if (!coding.empty()) codings.emplace_back(coding);
        at = comma + 1;
      }
    } else if (same_name(name, "host")) {
      ++hosts;
    } else if (same_name(name, "content-type")) {
      f.multipart = starts_lower(value, "multipart/form-data");
    } else if (same_name(name, "authorization")) {
      // Notes only that a token is present; its value is not checked here.
      f.bearer = value.substr(0, 7) == "Bearer " && value.size() > 7;
    } else if (same_name(name, "expect")) {
      f.expect_continue = same_name(value, "100-continue");
    }
  }
  if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1")) return refused(400, kMalformed);
  if (has_encoding) {
    // Only chunked is understood; it must come once, last, and never beside
    // a length, and HTTP/1.0 has no transfer codings.
    if (lengths > 0 || version == "HTTP/1.0" || codings.empty()) return refused(400, kMalformed);
    // Unknown codings are looked for before repeats: "gzip, chunked" gets 501, "chunked, chunked"
    // gets 400.
    for (const auto& coding : codings) {
      if (coding != "chunked") return refused(501, "不支持的传输编码");
    }
    if (codings.size() > 1) return refused(400, kMalformed);
    f.body = Framing::Body::Chunked;
  } else if (lengths > 0 && f.length > 0) {
    f.body = Framing::Body::Length;
  }
  // "Content-Length: 0" leaves body at None, so a GET carrying it passes. DELETE may have a Length
  // body but not a chunked one.
  if (f.body != Framing::Body::None) {
    // Requests that carry no content here are refused rather than having a
    // body left on the connection.
    bool takes_body = method == "POST" || method == "PUT" || method == "PATCH" ||
                      (method == "DELETE" && f.body == Framing::Body::Length);
    if (!takes_body) return refused(400, kMalformed);
  }
  // Without a body the client has nothing to hold back, so no 100 Continue is due.
  if (f.body == Framing::Body::None) f.expect_continue = false;
  return f;
}

}  // namespace sonwick::service
