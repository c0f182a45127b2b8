// How a request's bytes are framed (RFC 9112): the head is checked strictly
// before the HTTP parser reads it (the parser tolerates folded lines,
// repeated lengths, a body on a GET and unknown codings), so that the service
// and any proxy in front of it always agree on where one request ends and
// the next begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonwick::service {

// Longest request head (request line and headers) the service reads.
inline constexpr std::size_t kMaxHead = 64 * 1024;

struct Framing {
  enum class Body { None, Length, Chunked };
  // Non-zero: the status to answer with before closing the connection.
  int refusal = 0;
  std::string refusal_message;
  Body body = Body::None;
  std::uint64_t length = 0;  // of a Length body
  bool multipart = false;    // a form, read by a worker as it arrives
  bool bearer = false;       // carries "Authorization: Bearer ..."
  bool open_path = false;    // a sign-in path (/api/auth/...)
  bool expect_continue = false;
};

// Checks the head (without its final empty line) and decides the framing.
Framing check_head(std::string_view head);

}  // namespace sonwick::service
