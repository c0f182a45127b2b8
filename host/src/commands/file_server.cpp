#include "commands/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "commands/local_files.hpp"
#include "commands/os_error.hpp"
#include "core/bridge_protocol.hpp"
#include "core/byte_range.hpp"
#include "core/content_type.hpp"
#include "core/file_address.hpp"
#include "core/http_request.hpp"
#include "core/schemes.hpp"

namespace sonwick {

struct FileServer::State {
  FileServerOptions options;
  CommandRunner run;
  std::string token;
  std::uint16_t port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::thread acceptor;
  std::mutex mutex;
  std::condition_variable drained;
  std::set<int> connections;  // open descriptors, each served by its own thread
  std::atomic<std::size_t> pending{0};  // connections whose first head is awaited
  bool stopping = false;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kChunk = 1024 * 1024;
// The web view's media pipeline takes a song as fast as it comes and holds
// what it has not passed on yet in memory, tens of megabytes for a long song
// on loopback. Past its first bytes, a stream answer therefore goes out at a
// bounded rate, many times any song's bit rate.
constexpr std::uint64_t kStreamFreeBytes = 4u << 20;
constexpr double kStreamBytesPerSecond = 3.0 * (1u << 20);
constexpr std::string_view kMissingFile = "文件不存在，请重新选择";
// Many file heads in one request (serve_heads): at most this many files,
// this many bytes of one file and in all, and a request of this size.
constexpr std::string_view kHeadsCommand = "read_file_heads";
constexpr std::size_t kMaxHeads = 256;
constexpr std::uint64_t kMaxHeadBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxHeadsAnswer = 64 * 1024 * 1024;
constexpr std::uint64_t kMaxHeadsRequest = 1024 * 1024;

// Closes its descriptor at the end of the scope, whichever return is taken. Copying is deleted
// because a second owner would close the same number again, and by then another thread may have
// been given that number.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A regular file opened for reading, or why not: `missing` for a name that
// is not (or no longer) a regular file, else the error of the open.
struct RegularFile {
  int fd = -1;
  bool missing = false;
  int error = 0;
  std::uint64_t size = 0;
};

// Looked at before it is opened: opening a FIFO for reading would wait for
// a writer, a device could do anything. Looked at again after, because the
// name may have changed hands between the look and the open. The caller
// owns `fd`.
RegularFile open_regular_file(const std::string& path) {
  RegularFile result;
  struct stat attributes;
  // stat follows symbolic links, so a link to a regular file is accepted. A failed stat of
  // whatever cause counts as missing too.
  if (::stat(path.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
    result.missing = true;
    return result;
  }
  int opened;
  do {
    // O_NONBLOCK keeps the open from waiting if a FIFO took the name since the stat, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    result.error = errno;
    return result;
  }
  // fstat asks about the object that was really opened, so the size reported below belongs to the
  // descriptor the caller reads from and not to a file that has since taken the name.
  if (::fstat(opened, &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
    ::close(opened);
    result.missing = true;
    return result;
  }
  result.fd = opened;
  result.size = static_cast<std::uint64_t>(attributes.st_size);
  return result;
}

// Waits until fd is ready for `events` (or has failed) before the deadline.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed on each round, so interrupted polls don't extend the deadline. The cast drops
    // fractions: with less than one millisecond left the wait counts as over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    // One poll lasts at most a minute, which also keeps the value within int; for a longer wait
    // the poll returns 0 and the loop starts another.
    const int n = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return true;  // readiness or an error the next call reports
    if (n < 0 && errno != EINTR) return false;
  }
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    default: return "Internal Server Error";
  }
}

// As the page's encodeURIComponent writes it.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a character of several UTF-8 bytes gives several escapes: "é" is C3 A9
  // and becomes "%C3%A9". The unsigned type matters, since a negative char shifted by 4 would
  // index before the table.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Where a request head ends in what was received: the offset of the blank
// line and its length, or nullopt while it has not arrived.
std::optional<std::pair<std::size_t, std::size_t>> head_end(std::string_view received) {
  if (const std::size_t end = received.find("\r\n\r\n"); end != std::string_view::npos) return std::pair{end, std::size_t{4}};
  if (const std::size_t end = received.find("\n\n"); end != std::string_view::npos) return std::pair{end, std::size_t{2}};
  return std::nullopt;
}

class Connection {
 public:
  // `received`: what the connection sent before it was handed over, its
  // first request head at least.
  Connection(int fd, FileServer::State& state, std::string received)
      : fd_(fd), state_(state), buffer_(std::move(received)) {}

  void serve() {
    while (serve_one()) {
    }
  }

 private:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Computed anew for each wait, so a slow transfer may take as long as it likes while it still
  // moves. read_head instead uses one fixed deadline.
  Clock::time_point stall_deadline() const { return Clock::now() + state_.options.stall_timeout; }

  // One request and its answer; false when the connection is to close.
  bool serve_one() {
    std::string head;
    if (!read_head(head)) return false;
    const auto request = parse_request_head(head);
    if (!request) return answer(400, "text/plain; charset=utf-8", "bad request", {}, false);
    keep_alive_ = request->keeps_alive();
    if (request->header("transfer-encoding")) return answer(501, "text/plain; charset=utf-8", "", {}, false);
    std::uint64_t body_length = 0;
    if (const std::string* length = request->header("content-length")) {
      if (length->empty() || length->find_first_not_of("0123456789") != std::string::npos || length->size() > 19) {
        return answer(400, "text/plain; charset=utf-8", "bad request", {}, false);
      }
      body_length = std::stoull(*length);
    }

    // Only this run's documents know the token; a page of another origin or
    // host name is refused even with it, and the connection ends.
    const std::string command_prefix = "/" + state_.token + "/commands/";
    const std::string_view path = request->path();
    const bool is_command = !state_.token.empty() && path.starts_with(command_prefix);
    const std::string stream_prefix = "/" + state_.token + "/streams/";
    const bool is_stream = !is_command && !state_.token.empty() && state_.options.streams && path.starts_with(stream_prefix);
    const std::optional<std::string> file =
        is_command || is_stream ? std::nullopt : file_request_path(path, state_.token);
    const std::string* host = request->header("host");
    const std::string* origin = request->header("origin");
    if ((!is_command && !is_stream && !file) || host == nullptr || !is_own_host(*host, state_.port) ||
        (origin != nullptr && *origin != kAppOrigin)) {
      return answer(403, "text/plain; charset=utf-8", "", {}, false);
    }
    // A body nobody reads would be taken for the next request.
    if (body_length > 0 && request->method != "POST") keep_alive_ = false;

    if (request->method == "OPTIONS") {
      return answer(204, "", "",
                    {{"Access-Control-Allow-Methods", "GET, HEAD, POST"},
                     {"Access-Control-Allow-Headers", "Range, Content-Type"},
                     {"Access-Control-Max-Age", "600"}},
                    keep_alive_);
    }
    if (is_command) {
      if (request->method != "POST") return answer(405, "text/plain; charset=utf-8", "", {}, false);
      if (!request->header("content-length")) return answer(411, "text/plain; charset=utf-8", "", {}, false);
      return run_command(std::string(path.substr(command_prefix.size())), *request, body_length);
    }
    if (request->method != "GET" && request->method != "HEAD") {
      return answer(405, "text/plain; charset=utf-8", "", {}, false);
    }
    if (is_stream) return serve_stream(path.substr(stream_prefix.size()), *request);
    return serve_file(*file, *request);
  }

  // The next request must begin before the idle time is up and be complete
  // within the head time of its first byte.
  bool read_head(std::string& head) {
    auto deadline = Clock::now() + state_.options.request_timeout;
    bool begun = false;
    for (;;) {
      if (const auto end = head_end(buffer_)) {
        head = buffer_.substr(0, end->first);
        buffer_.erase(0, end->first + end->second);
        return true;
      }
      if (buffer_.size() > kMaxHead) {
        answer(431, "text/plain; charset=utf-8", "", {}, false);
        return false;
      }
      if (!begun && !buffer_.empty()) {
        begun = true;
        deadline = std::min(deadline, Clock::now() + state_.options.head_timeout);
      }
      if (!receive_some(deadline)) return false;
    }
  }

  // Appends what arrives before the deadline; false on end, error or time-out.
  bool receive_some(Clock::time_point deadline) {
    char chunk[16 * 1024];
    for (;;) {
      // The socket is non-blocking: recv is tried first, and wait_ready is called only when
      // nothing has arrived yet.
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!wait_ready(fd_, POLLIN, deadline)) return false;
    }
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the SIGPIPE raised
      // otherwise would by default end the process.
      const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!wait_ready(fd_, POLLOUT, stall_deadline())) return false;
    }
    return true;
  }

  // Without a length the body follows in chunks.
  std::string head_of(int status, std::string_view content_type, std::optional<std::uint64_t> length,
                      const Headers& extra, bool keep) const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    out += "Access-Control-Allow-Origin: " + std::string(kAppOrigin) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (!content_type.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
    // No length means chunked. A 204 gets neither header, because HTTP allows it no body and no
    // Content-Length.
    if (!length) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (status != 204) {
      out += "Content-Length: " + std::to_string(*length) + "\r\n";
    }
    for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
    out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
  }

  // A whole answer from memory; answers whether the connection goes on.
  bool answer(int status, std::string_view content_type, std::string_view body, const Headers& extra, bool keep) {
    // The connection goes on only if the caller, the client and the send agree. Callers pass false
    // where an unread body may still be on its way, since its bytes would be parsed as the next
    // head.
    keep = keep && keep_alive_;
    std::string text = head_of(status, content_type, body.size(), extra, keep);
    text += body;
    return send_all(text) && keep;
  }

  bool serve_file(const std::string& path, const HttpRequestHead& request) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    const RegularFile opened = open_regular_file(path);
    if (opened.missing) return answer(404, kText, kMissingFile, {}, true);
    if (opened.fd < 0) {
      return answer(opened.error == EACCES || opened.error == EPERM ? 403 : 500, kText, os_error_text(opened.error), {},
                    true);
    }
    UniqueFd file(opened.fd);
    const std::uint64_t size = opened.size;
    const std::string* range_header = request.header("range");
    // A range of another kind than unsatisfiable or partial falls through to the defaults below:
    // the whole file with status 200.
    const ByteRange range = range_header ? parse_byte_range(*range_header, size) : ByteRange{};
    // The page is of another origin than this server, so a script there can read these headers
    // only because Access-Control-Expose-Headers lists them. The name is percent-encoded to stay
    // ASCII.
    Headers extra{{"Accept-Ranges", "bytes"},
                  {"X-File-Name", percent_encode(file_bytes_name(path))},
                  {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length, X-File-Name"}};
    if (range.kind == ByteRange::Kind::unsatisfiable) {
      extra.emplace_back("Content-Range", content_range(range, size));
      return answer(416, kText, "", extra, true);
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    int status = 200;
    if (range.kind == ByteRange::Kind::partial) {
      status = 206;
      first = range.first;
      // For "bytes=200-299" of a 1000-byte file, first is 200 and length 100, and just those 100
      // bytes are announced and sent.
      length = range.length();
      extra.emplace_back("Content-Range", content_range(range, size));
    }
    const bool keep = keep_alive_;
    // From here the length is promised. A failure can no longer become an error status, so the
    // returns below end the connection instead and the client sees a short body.
    if (!send_all(head_of(status, content_type_for(path), length, extra, keep))) return false;
    if (request.method == "HEAD") return keep;
    auto offset = static_cast<off_t>(first);
    std::uint64_t left = length;
    while (left > 0) {
      // sendfile copies from file to socket inside the kernel and advances offset itself, so after
      // a partial send the next call goes on at the right place.
      const ssize_t sent = ::sendfile(fd_, file.get(), &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      if (sent > 0) {
        left -= static_cast<std::uint64_t>(sent);
        continue;
      }
      if (sent == 0) return false;  // the file shrank: the answer cannot be completed
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!wait_ready(fd_, POLLOUT, stall_deadline())) return false;
    }
    return keep;
  }

  // A body produced while it is sent (a cloud song through the host).
  bool serve_stream(std::string_view handle, const HttpRequestHead& request) {
    StreamAnswer stream = state_.options.streams(handle, request.header("range"));
    Headers extra{{"Accept-Ranges", "bytes"},
                  {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"}};
    for (auto& header : stream.headers) extra.push_back(std::move(header));
    const bool keep = keep_alive_;
    const bool body = stream.read && request.method != "HEAD";
    if (!send_all(head_of(stream.status, stream.content_type, stream.length, extra, keep))) return false;
    if (!body) return keep;
    std::vector<char> buffer(256 * 1024);
    const auto started = Clock::now();
    std::uint64_t sent = 0;
    for (std::uint64_t left = stream.length; left > 0;) {
      if (sent > kStreamFreeBytes) {
        const auto due = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                       static_cast<double>(sent - kStreamFreeBytes) / kStreamBytesPerSecond));
        std::this_thread::sleep_until(due);
      }
      const std::ptrdiff_t got = stream.read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
      if (got <= 0) return false;  // the answer cannot be completed
      if (!send_all(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
      left -= static_cast<std::uint64_t>(got);
      sent += static_cast<std::uint64_t>(got);
    }
    return keep;
  }

  // Fills `body` (sized to the announced length) from what was buffered and
  // the connection; false when the connection ended or stalled first.
  bool receive_body(std::vector<std::uint8_t>& body) {
    // With 130 bytes buffered and a body of 100, 100 are copied and 30 stay for the next request.
    // With 40 buffered, the loop below fetches the other 60.
    const std::size_t buffered = std::min<std::size_t>(buffer_.size(), body.size());
    std::copy_n(buffer_.begin(), buffered, body.begin());
    buffer_.erase(0, buffered);
    std::size_t filled = buffered;
    while (filled < body.size()) {
      // Reads no further than the body's end, so nothing of a following request lands in it.
      const ssize_t got = ::recv(fd_, body.data() + filled, body.size() - filled, 0);
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      if (!wait_ready(fd_, POLLIN, stall_deadline())) return false;
    }
    return true;
  }

  // Bytes of many files in one answer: the body is a JSON list of {"path",
  // "maxBytes", "offset" (optional, 0)}; the answer holds, for each in order,
  // a 32-bit little-endian kind (0: bytes, 1: error text), a 32-bit
  // little-endian length and that many bytes. Tag readers ask for thousands of small heads;
  // one request for a few dozen files saves a load per file.
  bool serve_heads(std::uint64_t body_length) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    // Refused before the body is received, hence the close. The refusals after receive_body can
    // keep the connection, because the body has been taken off it by then.
    if (body_length > kMaxHeadsRequest) return answer(413, kText, "", {}, false);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(body_length));
    if (!receive_body(body)) return false;
    // The false turns exceptions off: malformed text, an empty body included, gives a discarded
    // value, which is not an array and gets the 400.
    const Json items = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!items.is_array() || items.size() > kMaxHeads) return answer(400, kText, "bad arguments", {}, true);
    std::uint64_t total = 0;
    // The list is checked in full before the first byte goes out, because the status line can't be
    // taken back later. With at most 256 items of at most 16 MiB, total stays within 4 GiB and
    // can't overflow.
    for (const Json& item : items) {
      if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("maxBytes") ||
          !item["maxBytes"].is_number_unsigned() || (item.contains("offset") && !item["offset"].is_number_unsigned())) {
        return answer(400, kText, "bad arguments", {}, true);
      }
      const auto wanted = item["maxBytes"].get<std::uint64_t>();
      if (wanted > kMaxHeadBytes) return answer(413, kText, "", {}, true);
      total += wanted;
    }
    if (total > kMaxHeadsAnswer) return answer(413, kText, "", {}, true);
    // Each file's part goes out as one chunk as soon as it is read, so the
    // answer never waits whole in memory: one part's buffer is reused.
    const bool keep = keep_alive_;
    if (!send_all(head_of(200, "application/octet-stream", std::nullopt, {}, keep))) return false;
    std::string part;
    // Writes the lowest byte first: 258 (0x102) becomes 02 01 00 00. The position must already
    // exist in part, so part is sized before this is called.
    const auto put_u32 = [&part](std::size_t at, std::uint32_t value) {
      for (int shift = 0; shift < 32; shift += 8) part[at + static_cast<std::size_t>(shift / 8)] = static_cast<char>((value >> shift) & 0xFF);
    };
    const auto error_part = [&](std::string_view text) {
      // Starts part afresh, so bytes read before an error are dropped and the client gets the
      // error text alone.
      part.assign(8, '\0');
      put_u32(0, 1);
      put_u32(4, static_cast<std::uint32_t>(text.size()));
      part += text;
    };
    const auto read_part = [&](const std::string& path, std::uint64_t offset, std::uint64_t wanted) {
      // A relative path would be resolved against the process's working directory, so it is
      // reported like a missing file.
      if (!path.starts_with('/')) return error_part(kMissingFile);
      const RegularFile opened = open_regular_file(path);
      if (opened.missing) return error_part(kMissingFile);
      if (opened.fd < 0) return error_part(os_error_text(opened.error));
      UniqueFd file(opened.fd);
      const std::uint64_t size = opened.size;
      // A 1000-byte file with offset 900 and 400 wanted gives 100. An offset at or past the end
      // gives 0, a valid empty part; without that test size - offset would wrap around.
      const auto length = static_cast<std::size_t>(offset >= size ? 0 : std::min(wanted, size - offset));
      part.assign(8 + length, '\0');
      std::size_t filled = 0;
      while (filled < length) {
        const ssize_t got =
            ::pread(file.get(), part.data() + 8 + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got > 0) {
          filled += static_cast<std::size_t>(got);
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error_part(os_error_text(errno));
        break;  // the file shrank: what was read is its head now
      }
      // Cuts off the zero bytes that were never filled if the file ended early, so the length
      // written below matches the data.
      part.resize(8 + filled);
      put_u32(0, 0);
      put_u32(4, static_cast<std::uint32_t>(filled));
    };
    char size_line[32];
    for (const Json& item : items) {
      read_part(item["path"].get<std::string>(), item.value("offset", std::uint64_t{0}), item["maxBytes"].get<std::uint64_t>());
      // The chunk's size in hexadecimal: 8 header bytes and 100 of data give "6c". The header
      // keeps a part from being empty, which matters because a chunk of size 0 would end the
      // answer.
      const int written = std::snprintf(size_line, sizeof size_line, "%zx\r\n", part.size());
      if (!send_all(std::string_view(size_line, static_cast<std::size_t>(written))) || !send_all(part) ||
          !send_all("\r\n")) {
        return false;
      }
    }
    // The zero chunk ends the body. Without it the client would go on waiting for more on a kept
    // connection.
    return send_all("0\r\n\r\n") && keep;
  }

  static constexpr std::size_t kLargeAnswerBytes = 1 << 20;

  bool run_command(const std::string& name, const HttpRequestHead& request, std::uint64_t body_length) {
    constexpr std::string_view kJson = "application/json";
    if (name == kHeadsCommand) return serve_heads(body_length);
    if (!state_.options.body_commands.contains(name)) {
      return answer(404, "text/plain; charset=utf-8", "Command " + name + " not found", {}, false);
    }
    if (body_length > state_.options.max_body) return answer(413, "text/plain; charset=utf-8", "", {}, false);
    Json args = Json::object();
    if (const auto text = query_parameter(request.query(), "args")) {
      args = Json::parse(*text, nullptr, false);
      if (args.is_discarded() || !args.is_object()) {
        return answer(400, "text/plain; charset=utf-8", "bad arguments", {}, false);
      }
    }
    // Sized once and filled in place: the body arrives straight into the
    // buffer the command writes from.
    std::vector<std::uint8_t> body(static_cast<std::size_t>(body_length));
    if (!receive_body(body)) return false;
    CommandResult result;
    try {
      result = state_.run(name, std::move(args), std::move(body));
    } catch (const std::exception& error) {
      result = command_fail(error.what());
    }
    std::string text = answer_of(nullptr, result);
    result = CommandResult{};
    const bool sent = answer(200, kJson, text, {}, true);
    // A large answer (a folder's scan) leaves that much freed heap on this
    // thread's arena, which the allocator would keep.
    if (text.size() >= kLargeAnswerBytes) {
      std::string().swap(text);
      malloc_trim(0);
    }
    return sent;
  }

  int fd_;
  FileServer::State& state_;
  std::string buffer_;  // received bytes not yet taken
  bool keep_alive_ = true;
};

void serve_connection(int fd, const std::shared_ptr<FileServer::State>& state, std::string received) {
  Connection(fd, *state, std::move(received)).serve();
  std::lock_guard lock(state->mutex);
  state->connections.erase(fd);
  ::close(fd);
  state->drained.notify_all();
}

// The token compared in a time that does not depend on where it differs.
bool carries_token(std::string_view path, std::string_view token) {
  if (token.empty() || path.size() < token.size() + 2 || path[0] != '/' || path[token.size() + 1] != '/') return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(path[i + 1] ^ token[i]);
  }
  return difference == 0;
}

// A short answer from the accepting thread, which never waits on a peer:
// what the socket does not take at once is dropped with the connection.
void refuse(int fd, int status) {
  const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
                           "\r\nAccess-Control-Allow-Origin: " + std::string(kAppOrigin) +
                           "\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  [[maybe_unused]] const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// A connection whose first request head is still arriving.
struct Pending {
  int fd = -1;
  std::uint32_t peer = 0;  // IPv4 address, host order
  Clock::time_point deadline;
  std::string received;
};

// The accepting thread: takes new connections, reads their first heads and
// hands those that carry the token to a serving thread of their own.
class Gate {
 public:
  explicit Gate(std::shared_ptr<FileServer::State> state) : state_(std::move(state)) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    for (const Pending& entry : pending_) ::close(entry.fd);
    state_->pending = 0;
  }

  void run() {
    std::vector<pollfd> entries;
    for (;;) {
      entries.clear();
      entries.push_back({state_->listener, POLLIN, 0});
      entries.push_back({state_->wake[0], POLLIN, 0});
      for (const Pending& entry : pending_) entries.push_back({entry.fd, POLLIN, 0});
      if (::poll(entries.data(), entries.size(), wait_ms()) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (entries[1].revents != 0) return;
      // Heads first, then newcomers: a head that has arrived is taken before
      // newer connections can push its connection out.
      const auto now = Clock::now();
      std::size_t kept = 0;
      for (std::size_t i = 0; i < pending_.size(); ++i) {
        const bool ready = entries[i + 2].revents != 0;
        if (ready && !receive(pending_[i])) {
          ::close(pending_[i].fd);
          continue;
        }
        if (pending_[i].fd < 0) continue;  // handed over or answered
        // However it trickles in, a head has its time and no more.
        if (now >= pending_[i].deadline) {
          ::close(pending_[i].fd);
          continue;
        }
        if (kept != i) pending_[kept] = std::move(pending_[i]);
        ++kept;
      }
      pending_.resize(kept);
      if (entries[0].revents != 0) accept_some();
      state_->pending = pending_.size();
    }
  }

 private:
  static constexpr int kAcceptBatch = 16;

  int wait_ms() const {
    if (pending_.empty()) return -1;
    auto first = pending_.front().deadline;
    for (const Pending& entry : pending_) first = std::min(first, entry.deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
  }

  void accept_some() {
    for (int i = 0; i < kAcceptBatch; ++i) {
      sockaddr_in address{};
      socklen_t size = sizeof address;
      const int fd =
          ::accept4(state_->listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors: the oldest waiting connection gives up its own.
        if ((errno == EMFILE || errno == ENFILE) && !pending_.empty()) drop_oldest(std::nullopt);
        return;
      }
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Pending entry{fd, ntohl(address.sin_addr.s_addr), Clock::now() + state_->options.head_timeout, {}};
      if (state_->options.max_pending == 0 || state_->options.max_pending_per_peer == 0) {
        ::close(fd);
        continue;
      }
      const auto from_peer = static_cast<std::size_t>(
          std::count_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.peer == entry.peer; }));
      if (from_peer >= state_->options.max_pending_per_peer) {
        drop_oldest(entry.peer);
      } else if (pending_.size() >= state_->options.max_pending) {
        drop_oldest(std::nullopt);
      }
      // Most heads arrive with the connection.
      if (receive(entry) && entry.fd >= 0) pending_.push_back(std::move(entry));
      else if (entry.fd >= 0) ::close(entry.fd);
    }
  }

  // Ends the oldest waiting connection, of one peer or of all.
  void drop_oldest(std::optional<std::uint32_t> peer) {
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return !peer || p.peer == *peer; });
    if (it == pending_.end()) return;
    ::close(it->fd);
    pending_.erase(it);
  }

  // Reads what the connection sent. False when it is to end now; with a
  // complete head it is answered or handed over, and its fd set to -1.
  bool receive(Pending& entry) {
    char chunk[4096];
    bool ended = false;  // the peer sent all it will (a complete request may still be answered)
    for (;;) {
      const ssize_t got = ::recv(entry.fd, chunk, sizeof chunk, 0);
      if (got > 0) {
        entry.received.append(chunk, static_cast<std::size_t>(got));
        if (entry.received.size() > kMaxHead + sizeof chunk) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      ended = true;
      break;
    }
    const auto end = head_end(entry.received);
    if (!end) {
      if (ended) return false;
      if (entry.received.size() <= kMaxHead) return true;
      refuse(std::exchange(entry.fd, -1), 431);
      return true;
    }
    const auto request = parse_request_head(std::string_view(entry.received).substr(0, end->first));
    if (!request) {
      refuse(std::exchange(entry.fd, -1), 400);
    } else if (!carries_token(request->path(), state_->token)) {
      refuse(std::exchange(entry.fd, -1), 403);
    } else {
      admit(std::exchange(entry.fd, -1), std::move(entry.received));
    }
    return true;
  }

  void admit(int fd, std::string received) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping || state_->connections.size() >= state_->options.max_connections) {
      refuse(fd, 503);
      return;
    }
    state_->connections.insert(fd);
    try {
      std::thread([fd, state = state_, received = std::move(received)]() mutable {
        serve_connection(fd, state, std::move(received));
      }).detach();
    } catch (const std::system_error&) {
      state_->connections.erase(fd);
      ::close(fd);
    }
  }

  std::shared_ptr<FileServer::State> state_;
  std::vector<Pending> pending_;  // oldest first
};

}  // namespace

FileServer::FileServer(FileServerOptions options, CommandRunner run) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->run = std::move(run);
}

FileServer::~FileServer() {
  // False when start() was not called or threw, since the thread is created as its last step. Then
  // there is nothing to stop, and only open descriptors are closed below.
  if (state_->acceptor.joinable()) {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      // Wakes threads waiting in poll on these sockets. The descriptors stay open, because each is
      // closed by the thread that serves it.
      for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
    }
    const char wake = 'x';
    [[maybe_unused]] const ssize_t written = ::write(state_->wake[1], &wake, 1);
    state_->acceptor.join();
    // A connection may be waiting for a dialog whose event loop has ended:
    // wait a little, not forever.
    std::unique_lock lock(state_->mutex);
    state_->drained.wait_for(lock, std::chrono::seconds(2), [&] { return state_->connections.empty(); });
  }
  // Closed after the join, since the acceptor polls two of them. The pipe's ends are still -1 if
  // start() failed before pipe2.
  for (int fd : {state_->listener, state_->wake[0], state_->wake[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void FileServer::start() {
  const auto fail = [](const std::string& what) {
    throw std::runtime_error("cannot listen for local files: " + what + ": " + os_error_text(errno));
  };
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state_->listener < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(state_->listener, SOMAXCONN) != 0) fail("listen");
  socklen_t size = sizeof address;
  if (::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
  if (::pipe2(state_->wake, O_CLOEXEC) != 0) fail("pipe");
  port_ = ntohs(address.sin_port);
  state_->port = port_;
  state_->token = new_file_token();
  base_ = file_address_base(port_, state_->token);
  state_->acceptor = std::thread([state = state_] { Gate(state).run(); });
}

std::size_t FileServer::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections.size();
}

std::size_t FileServer::pending_connections() const { return state_->pending; }

}  // namespace sonwick
