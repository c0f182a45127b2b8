// The host's one HTTP client (libsoup 3): http and https to the music
// service, certificates checked against the system's store. Calls block the
// thread that makes them (a worker or a file server thread), never the
// window's; one session is shared so connections are reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sonwick {

// One piece of a request body: bytes held here, or a span of an open file
// (read with pread, so the descriptor is shared without moving its offset).
struct BodyPart {
  std::string bytes;
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // of the file span

  std::uint64_t size() const { return fd >= 0 ? length : bytes.size(); }
};

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;      // with a body
  std::vector<BodyPart> body;    // sent in order; empty: no body
};

// An answer whose head has arrived; its body is read in pieces.
class IncomingResponse {
 public:
  virtual ~IncomingResponse() = default;
  int status = 0;
  std::string reason;
  // The value of a response header, nullopt when absent.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // Fills up to `size` bytes: their count, 0 at the end of the body, -1 on
  // a failure (then `error` says which).
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  // Ends a read in progress on another thread and every later one.
  virtual void cancel() = 0;
  std::string error;
};

struct HttpFailure {
  std::string text;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and waits for the answer's head. A failure before an
  // answer (no connection, a certificate that cannot be verified, a stall)
  // gives HttpFailure with a text for the page: network failures begin with
  // "Load failed: ", as a page's own request failing would read.
  virtual std::variant<std::unique_ptr<IncomingResponse>, HttpFailure> send(const OutgoingRequest& request) = 0;
};

// The shared client of this process.
std::shared_ptr<HttpClient> shared_http_client();

// Makes the shared client trust only the authorities in a PEM file instead
// of the system's store (the test host's TLS tests). False when the file
// cannot be read.
bool trust_only_authorities_in(const std::string& pem_file);

// The text for an https certificate the system cannot verify.
inline constexpr std::string_view kCertificateError = "无法验证服务器的安全证书，请确认服务器地址正确且证书由受信任的机构签发";

// An http or https address with a host, no user part and a numeric port
// (when one is given).
bool valid_service_url(const std::string& url);

// A header value safe to send as it is: a line break or a NUL would end
// the header and start another one.
inline bool header_safe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace sonwick
