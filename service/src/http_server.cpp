#include "http_server.hpp"

#include "framing.hpp"
#include "text.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace sonwick::service {

namespace {

using Clock = std::chrono::steady_clock;

// Largest plain field of a multipart form.
constexpr size_t kMaxField = 1u << 20;
constexpr size_t kMaxParts = 32;
// A refused request's unread body is read and dropped for this long, so that
// the client sees the answer instead of a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(3);
// Bodies other than forms are read whole by the connection thread before a
// worker sees the request, within this time of the head's arrival: a
// sign-in path's body up to kMaxOpenBody, another body up to kMaxJsonBody
// when it carries a token and up to kMaxOpenBody otherwise (a larger one is
// handed on at once, to be refused before it is read).
constexpr auto kBodyTime = std::chrono::seconds(10);
// Forms (uploads) are read by a worker as they arrive, at least this many
// bytes a second averaged over each kRateWindow.
constexpr std::uint64_t kMinFormRate = 4096;
constexpr auto kRateWindow = std::chrono::seconds(30);

// The library applies Range headers itself, on top of what a route sent,
// and refuses malformed ones. Stored files answer ranges themselves, so the
// header reaches the library under this name.
const char* const kRangeHeader = "Sonwick-Range";

// One client connection. While it waits for a request head it belongs to the
// connection thread; once a head has arrived, to one worker until the answer
// is written.
struct Client {
  enum class State { Waiting, Busy, Draining };
  int fd = -1;
  std::string address;
  std::string buffer;  // received bytes not handled yet
  State state = State::Waiting;
  Clock::time_point since;     // start of the current wait
  Clock::time_point deadline;  // closed when still waiting then
  bool head_started = false;
  // The head of the request being received, once it has arrived and passed
  // its checks (head_length 0 before that).
  size_t head_length = 0;
  Framing framing;
  size_t body_limit = 0;   // bytes of the body the connection thread reads
  bool peer_closed = false;  // the client shut down its sending side
  bool keep = false;   // worker's verdict: serve the next request
  bool drain = false;  // worker's verdict: a body was left unread
};

// The connection whose request the calling worker serves.
thread_local Client* current = nullptr;

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

std::string address_text(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
  }
  return text;
}

int address_port(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return 0;
}

// A connection's socket for the library: first the bytes the connection
// thread already received, then the socket, each wait bounded.
class ConnectionStream : public httplib::Stream {
 public:
  // With min_rate, reading fails once a kRateWindow brings fewer than
  // min_rate bytes a second.
  ConnectionStream(int fd, std::string buffered, int timeout_ms, std::uint64_t min_rate)
      : fd_(fd), buffer_(std::move(buffered)), timeout_ms_(timeout_ms), min_rate_(min_rate),
        window_start_(Clock::now()) {}

  bool is_readable() const override { return pos_ < buffer_.size() || wait_for(fd_, POLLIN, timeout_ms_); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, timeout_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buffer_.size()) {
      buffer_.resize(64 * 1024);
      pos_ = 0;
      ssize_t n = -1;
      for (;;) {
        if (!wait_for(fd_, POLLIN, timeout_ms_)) break;
        n = recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
      }
      buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (n <= 0) return n == 0 ? 0 : -1;
      if (min_rate_ && !rate_kept(static_cast<size_t>(n))) return -1;
    }
    size_t k = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, k);
    pos_ += k;
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!is_writable()) return -1;
      ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr);
      port = address_port(addr);
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr);
      port = address_port(addr);
    }
  }

  socket_t socket() const override { return fd_; }

  std::string leftover() const { return pos_ < buffer_.size() ? buffer_.substr(pos_) : std::string(); }

 private:
  bool rate_kept(size_t received) {
    window_bytes_ += received;
    auto now = Clock::now();
    if (now - window_start_ < kRateWindow) return true;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - window_start_).count();
    if (window_bytes_ < min_rate_ * static_cast<std::uint64_t>(seconds)) return false;
    window_start_ = now;
    window_bytes_ = 0;
    return true;
  }

  int fd_;
  std::string buffer_;
  size_t pos_ = 0;
  int timeout_ms_;
  std::uint64_t min_rate_;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
};

// The library's request handling, driven one request at a time.
class Engine : public httplib::Server {
 public:
  using httplib::Server::process_request;
  void attach(int fd) { svr_sock_ = fd; }
};

void add_cors(httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Range");
  res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Type");
  res.set_header("Access-Control-Max-Age", "86400");
}

void set_envelope(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

bool is_address(const std::string& text) {
  in6_addr ignored{};
  return inet_pton(AF_INET, text.c_str(), &ignored) == 1 || inet_pton(AF_INET6, text.c_str(), &ignored) == 1;
}

bool is_trusted(const std::vector<std::string>& proxies, const std::string& address) {
  return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
}

// The client's address: the peer's, or behind a trusted proxy the last hop
// that proxy added to X-Forwarded-For.
std::string client_address(const httplib::Request& req, const std::vector<std::string>& proxies) {
  if (!is_trusted(proxies, req.remote_addr)) return req.remote_addr;
  std::string forwarded;
  for (auto [it, end] = req.headers.equal_range("X-Forwarded-For"); it != end; ++it) {
    forwarded += (forwarded.empty() ? "" : ",") + it->second;
  }
  std::string last = trim(forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1));
  return is_address(last) ? last : req.remote_addr;
}

Request to_request(const httplib::Request& req, const std::vector<std::string>& proxies) {
  Request r;
  r.method = req.method;
  r.path = req.path;
  r.remote_addr = client_address(req, proxies);
  for (const auto& [k, v] : req.params) r.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    std::string key = k;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[key] = v;
  }
  return r;
}

// The single range of a Range header (RFC 9110, section 14). Another unit,
// several ranges or a malformed value: the header is ignored (Whole). A
// well-formed range that starts past the end: Unsatisfiable.
enum class RangeKind { Whole, Part, Unsatisfiable };

RangeKind parse_range(const std::string& header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
  std::string value = trim(header);
  if (value.size() < 6 || ascii_lower(value.substr(0, 6)) != "bytes=") return RangeKind::Whole;
  std::string spec = trim(value.substr(6));
  if (spec.find(',') != std::string::npos) return RangeKind::Whole;
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return RangeKind::Whole;
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  auto number = [](const std::string& s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(s);
    return true;
  };
  if (a.empty()) {
    std::uint64_t n = 0;
    if (!number(b, n)) return RangeKind::Whole;
    if (n == 0 || size == 0) return RangeKind::Unsatisfiable;
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return RangeKind::Part;
  }
  if (!number(a, first)) return RangeKind::Whole;
  if (b.empty()) {
    last = UINT64_MAX;
  } else if (!number(b, last) || last < first) {
    return RangeKind::Whole;
  }
  if (first >= size) return RangeKind::Unsatisfiable;
  last = std::min(last, size - 1);
  return RangeKind::Part;
}

// Stored files are read and sent in pieces of this size.
constexpr size_t kFileChunk = 64 * 1024;

// An open file, closed with the last copy of the answer that sends it.
struct OpenFile {
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

void send_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& content_type) {
  auto file = std::make_shared<OpenFile>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file->fd < 0 || fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    set_envelope(res, 404, Json{{"code", 404}, {"message", "文件不存在"}, {"data", nullptr}});
    return;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  res.set_header("Accept-Ranges", "bytes");
  std::uint64_t first = 0, last = size ? size - 1 : 0;
  RangeKind kind = req.has_header(kRangeHeader) ? parse_range(req.get_header_value(kRangeHeader), size, first, last)
                                                : RangeKind::Whole;
  if (kind == RangeKind::Unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    set_envelope(res, 416, Json{{"code", 416}, {"message", "请求的范围超出文件大小"}, {"data", nullptr}});
    return;
  }
  std::uint64_t length = size;
  if (kind == RangeKind::Part) {
    res.status = 206;
    length = last - first + 1;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                        std::to_string(size));
  } else {
    res.status = 200;
    first = 0;
  }
  // Read with pread (no stream state to seek) into one buffer per worker
  // and written from there. Pieces of 64 KiB stay in the processor's cache
  // between the two copies; 256 KiB and 1 MiB pieces measured slower, and
  // sendfile(2), though it halves the CPU, made a client on the same machine
  // wait almost twice as long for each file.
  res.set_content_provider(length, content_type, [file, first](size_t offset, size_t want, httplib::DataSink& sink) {
    static thread_local std::vector<char> buffer(kFileChunk);
    ssize_t got = -1;
    do {
      got = pread(file->fd, buffer.data(), std::min(want, buffer.size()), static_cast<off_t>(first + offset));
    } while (got < 0 && errno == EINTR);
    // A file cut while it was being sent fails the answer, which closes the
    // connection: the client never takes short bytes as whole.
    if (got <= 0) return false;
    return sink.write(buffer.data(), static_cast<size_t>(got));
  });
}

void send_reply(const httplib::Request& req, httplib::Response& res, const Reply& reply) {
  if (reply.is_binary()) {
    if (!reply.file_path.empty()) {
      send_file(req, res, reply.file_path, reply.content_type);
    } else {
      res.status = reply.status;
      res.set_content(reply.bytes, reply.content_type);
    }
    res.set_header("Cache-Control", "private, max-age=3600");
  } else {
    set_envelope(res, reply.status, reply.body);
  }
}

// Answers without reading the request's body; the connection closes after
// the answer (its unread body is dropped first).
void refuse(httplib::Response& res, const Reply& reply) {
  set_envelope(res, reply.status, reply.body);
  res.set_header("Connection", "close");
  if (current) {
    current->keep = false;
    current->drain = true;
  }
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Config& c, const Router& r) : config(c), router(r) {}

  const Config& config;
  const Router& router;
  Engine engine;
  int listen_fd = -1;
  int wake_fd = -1;
  int epoll_fd = -1;
  std::atomic<bool> stopping{false};

  // Connection thread only.
  std::unordered_map<int, std::unique_ptr<Client>> connections;
  std::unordered_map<std::string, size_t> per_address;

  // Requests whose head has arrived, for the workers; and connections the
  // workers hand back.
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Client*> work;
  size_t open_busy = 0;  // workers serving requests without a token
  std::vector<Client*> returned;
  std::vector<std::thread> workers;

  bool handle_body(const httplib::Request& hreq, httplib::Response& res, const httplib::ContentReader& reader);
  bool read_form(const httplib::ContentReader& reader, Request& request, std::uint64_t max_body, bool& too_large);

  // Connection thread.
  void accept_all();
  void on_readable(Client& c);
  void try_dispatch(Client& c);
  void take_back();
  void close_connection(int fd);
  bool drop_oldest_waiting(const std::string& address);
  void wait_for_request(Client& c, Clock::time_point now);
  void answer_and_drain(Client& c, int status, const std::string& message);

  void work_loop();
  void hand_back(Client* c);
};

bool HttpServer::Impl::read_form(const httplib::ContentReader& reader, Request& request, std::uint64_t max_body,
                                 bool& too_large) {
  auto files = std::make_shared<PartFiles>();
  request.part_files = files;
  std::uint64_t total = 0;
  std::ofstream out;
  bool failed = false;
  bool read = reader(
      [&](const httplib::MultipartFormData& header) {
        if (out.is_open()) out.close();
        if (request.parts.size() >= kMaxParts) {
          too_large = true;
          return false;
        }
        UploadPart part{header.name, header.filename, header.content_type, {}, {}, 0};
        if (!header.filename.empty()) {
          part.file_path = (config.data_dir / "tmp" / (random_hex(16) + ".upload")).string();
          files->paths.push_back(part.file_path);
          out.open(part.file_path, std::ios::binary | std::ios::trunc);
          if (!out) {
            failed = true;
            return false;
          }
        }
        request.parts.push_back(std::move(part));
        return true;
      },
      [&](const char* data, size_t length) {
        total += length;
        if (total > max_body || request.parts.empty()) {
          too_large = true;
          return false;
        }
        UploadPart& part = request.parts.back();
        if (part.on_disk()) {
          out.write(data, static_cast<std::streamsize>(length));
          if (!out) {
            failed = true;
            return false;
          }
          part.size += length;
        } else {
          if (part.content.size() + length > kMaxField) {
            too_large = true;
            return false;
          }
          part.content.append(data, length);
        }
        return true;
      });
  if (out.is_open()) {
    out.close();
    if (!out) failed = true;
  }
  return read && !failed;
}

bool HttpServer::Impl::handle_body(const httplib::Request& hreq, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
  add_cors(res);
  Request request = to_request(hreq, config.trusted_proxies);
  // Token, role and size are checked before any byte of the body is read.
  std::uint64_t max_body = kMaxJsonBody;
  if (auto refusal = router.admit(request, max_body)) {
    refuse(res, *refusal);
    return true;
  }
  // Only forms carry files; other bodies are JSON and stay small.
  bool form = hreq.is_multipart_form_data();
  if (!form) max_body = std::min<std::uint64_t>(max_body, kMaxJsonBody);
  bool chunked = ascii_lower(hreq.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
  bool has_length = hreq.has_header("Content-Length");
  if (has_length) {
    std::string text = trim(hreq.get_header_value("Content-Length"));
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
      refuse(res, Reply::error(400, "请求格式错误"));
      return true;
    }
    if (std::stoull(text) > max_body) {
      refuse(res, Reply::error(413, "请求内容过大"));
      return true;
    }
  }
  if (has_length || chunked) {
    bool too_large = false;
    bool read = false;
    if (form) {
      read = read_form(reader, request, max_body, too_large);
    } else {
      read = reader([&](const char* data, size_t length) {
        if (request.body.size() + length > max_body) {
          too_large = true;
          return false;
        }
        request.body.append(data, length);
        return true;
      });
    }
    if (!read) {
      refuse(res, too_large ? Reply::error(413, "请求内容过大") : Reply::error(400, "请求内容不完整"));
      return true;
    }
  }
  send_reply(hreq, res, router.dispatch(request));
  return true;
}

void HttpServer::Impl::wait_for_request(Client& c, Clock::time_point now) {
  c.state = Client::State::Waiting;
  c.since = now;
  c.head_started = !c.buffer.empty();
  c.head_length = 0;
  c.deadline = now + std::chrono::seconds(c.head_started ? config.head_timeout_seconds : config.idle_timeout_seconds);
}

void HttpServer::Impl::close_connection(int fd) {
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  auto count = per_address.find(it->second->address);
  if (count != per_address.end() && --count->second == 0) per_address.erase(count);
  close(fd);
  connections.erase(it);
}

// Makes room by closing the connection that has waited longest without a
// request in progress (of the address, or of any address when empty).
bool HttpServer::Impl::drop_oldest_waiting(const std::string& address) {
  Client* oldest = nullptr;
  for (auto& [fd, c] : connections) {
    if (c->state == Client::State::Busy || (!address.empty() && c->address != address)) continue;
    if (!oldest || c->since < oldest->since) oldest = c.get();
  }
  if (!oldest) return false;
  close_connection(oldest->fd);
  return true;
}

void HttpServer::Impl::accept_all() {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::string address = address_text(addr);
    // A trusted proxy carries many clients' connections: only the overall
    // limit applies to it.
    auto count = per_address.find(address);
    bool capped = !is_trusted(config.trusted_proxies, address);
    if ((capped && count != per_address.end() && count->second >= config.connections_per_address &&
         !drop_oldest_waiting(address)) ||
        (connections.size() >= config.max_connections && !drop_oldest_waiting(""))) {
      close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->address = address;
    wait_for_request(*c, Clock::now());
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    ++per_address[address];
    connections.emplace(fd, std::move(c));
  }
}

// Bytes the connection thread keeps of a request it is receiving.
size_t receive_limit(const Client& c) {
  if (c.head_length == 0) return kMaxHead;
  // Chunk framing adds a few bytes per chunk.
  return c.head_length + c.body_limit + (c.framing.body == Framing::Body::Chunked ? c.body_limit / 4 + 1024 : 0);
}

void HttpServer::Impl::on_readable(Client& c) {
  char chunk[16 * 1024];
  for (;;) {
    ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      if (c.state == Client::State::Draining) continue;
      c.buffer.append(chunk, static_cast<size_t>(n));
      if (c.buffer.size() > receive_limit(c)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n == 0 && c.state == Client::State::Waiting && !c.buffer.empty()) {
      // Half-closed after sending: a complete request is still answered.
      c.peer_closed = true;
      epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
      break;
    }
    close_connection(c.fd);  // closed by the client, or failed
    return;
  }
  if (c.state != Client::State::Waiting) return;
  if (!c.head_started && !c.buffer.empty()) {
    c.head_started = true;
    c.deadline = Clock::now() + std::chrono::seconds(config.head_timeout_seconds);
  }
  try_dispatch(c);
}

void HttpServer::Impl::answer_and_drain(Client& c, int status, const std::string& message) {
  std::string body = Json{{"code", status}, {"message", message}, {"data", nullptr}}.dump();
  std::string reason = status == 400   ? "Bad Request"
                       : status == 408 ? "Request Timeout"
                       : status == 501 ? "Not Implemented"
                                       : "HTTP Version Not Supported";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) +
                     "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + body;
  // A fresh connection's send buffer holds this small answer whole.
  ssize_t sent = send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
  if (c.peer_closed) {
    close_connection(c.fd);
    return;
  }
  shutdown(c.fd, SHUT_WR);
  c.buffer.clear();
  c.state = Client::State::Draining;
  c.since = Clock::now();
  c.deadline = c.since + kDrainTime;
}

void HttpServer::Impl::try_dispatch(Client& c) {
  if (c.head_length == 0) {
    // Empty lines before a request are allowed.
    size_t skip = 0;
    while (skip < c.buffer.size() && (c.buffer[skip] == '\r' || c.buffer[skip] == '\n')) ++skip;
    if (skip) c.buffer.erase(0, skip);
    size_t end = c.buffer.find("\r\n\r\n");
    if (end == std::string::npos || end > kMaxHead) {
      if (c.buffer.size() > kMaxHead || c.peer_closed) close_connection(c.fd);
      return;
    }
    Framing framing = check_head(std::string_view(c.buffer).substr(0, end), kRangeHeader);
    if (framing.refusal) {
      answer_and_drain(c, framing.refusal, framing.refusal_message);
      return;
    }
    if (framing.head.empty()) {
      c.head_length = end + 4;
    } else {
      c.buffer.replace(0, end + 4, framing.head);
      c.head_length = framing.head.size();
    }
    c.framing = std::move(framing);
    const Framing& f = c.framing;
    c.body_limit = 0;
    if (f.body != Framing::Body::None && !f.multipart) {
      c.body_limit = f.bearer && !f.open_path ? kMaxJsonBody : kMaxOpenBody;
      if (f.body == Framing::Body::Length && f.length > c.body_limit) c.body_limit = 0;
    }
    if (c.body_limit > 0) {
      c.deadline = Clock::now() + kBodyTime;
      if (f.expect_continue) {
        const char* go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        ssize_t sent = send(c.fd, go_on, std::strlen(go_on), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)sent;
      }
    }
  }
  if (c.body_limit > 0) {
    bool complete = false;
    if (c.framing.body == Framing::Body::Length) {
      complete = c.buffer.size() >= c.head_length + c.framing.length;
    } else {
      ChunkedEnd end = find_chunked_end(c.buffer, c.head_length);
      if (end.state == ChunkedEnd::State::Malformed) {
        answer_and_drain(c, 400, "请求格式错误");
        return;
      }
      // A chunked body past the limit goes on to be refused as too large.
      complete = end.state == ChunkedEnd::State::Complete || c.buffer.size() > receive_limit(c);
    }
    if (!complete) {
      if (c.peer_closed) close_connection(c.fd);
      return;
    }
  }
  if (!c.peer_closed) epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
  c.state = Client::State::Busy;
  {
    std::lock_guard<std::mutex> lock(mutex);
    work.push_back(&c);
  }
  work_ready.notify_one();
}

void HttpServer::Impl::take_back() {
  std::vector<Client*> back;
  {
    std::lock_guard<std::mutex> lock(mutex);
    back.swap(returned);
  }
  auto now = Clock::now();
  for (Client* c : back) {
    if (!c->keep && !c->drain) {
      close_connection(c->fd);
      continue;
    }
    if (c->peer_closed) {
      // Nothing more will arrive: serve what is buffered, then close.
      if (c->keep && !c->buffer.empty()) {
        wait_for_request(*c, now);
        try_dispatch(*c);
      } else {
        close_connection(c->fd);
      }
      continue;
    }
    if (c->keep) {
      wait_for_request(*c, now);
    } else {
      // Answered already; read and drop what the client still sends.
      shutdown(c->fd, SHUT_WR);
      c->buffer.clear();
      c->state = Client::State::Draining;
      c->since = now;
      c->deadline = now + kDrainTime;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c->fd;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
      close_connection(c->fd);
      continue;
    }
    if (c->state == Client::State::Waiting && c->head_started) try_dispatch(*c);
  }
}

void HttpServer::Impl::hand_back(Client* c) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned.push_back(c);
  }
  std::uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd, &one, sizeof one);
  (void)ignored;
}

void HttpServer::Impl::work_loop() {
  // Requests without a token may hold all workers but a reserve, so that
  // signed-in members are served however many strangers are waiting.
  size_t reserve = std::max<size_t>(1, config.workers / 4);
  size_t open_limit = config.workers > reserve ? config.workers - reserve : 1;
  for (;;) {
    Client* c = nullptr;
    bool open = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      auto takeable = [&] {
        return std::find_if(work.begin(), work.end(),
                            [&](const Client* w) { return w->framing.bearer || open_busy < open_limit; });
      };
      work_ready.wait(lock, [&] { return stopping.load() || takeable() != work.end(); });
      if (stopping) return;
      auto next = takeable();
      c = *next;
      work.erase(next);
      open = !c->framing.bearer;
      if (open) ++open_busy;
    }
    current = c;
    c->keep = true;
    c->drain = false;
    ConnectionStream stream(c->fd, std::move(c->buffer), config.io_timeout_seconds * 1000,
                            c->framing.multipart ? kMinFormRate : 0);
    bool closed = false;
    bool ok = false;
    try {
      // Ranges are the routes' business (see kRangeHeader).
      ok = engine.process_request(stream, false, closed, [](httplib::Request& req) { req.ranges.clear(); });
    } catch (const std::exception& e) {
      std::cerr << "error: request failed: " << e.what() << std::endl;
    }
    c->buffer = stream.leftover();
    if (!ok || closed || stopping) c->keep = false;
    if (!ok) c->drain = false;
    current = nullptr;
    if (open) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        --open_busy;
      }
      work_ready.notify_all();
    }
    hand_back(c);
  }
}

HttpServer::HttpServer(const Config& config, const Router& router)
    : impl_(std::make_unique<Impl>(config, router)) {
  auto& server = impl_->engine;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(config.idle_timeout_seconds);
  // Bodies are read by handle_body within each route's limit; the library's
  // own limit only has to stay out of the way.
  server.set_payload_max_length(config.max_upload_bytes + (16u << 20));

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    add_cors(res);
    Request request = to_request(req, impl_->config.trusted_proxies);
    send_reply(req, res, impl_->router.dispatch(request));
  };
  auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    impl_->handle_body(req, res, reader);
  };
  const char* any = R"(/.*)";
  server.Get(any, handle);
  server.Post(any, with_body);
  server.Put(any, with_body);
  server.Delete(any, with_body);
  server.Patch(any, with_body);
  server.Options(any, [](const httplib::Request&, httplib::Response& res) {
    add_cors(res);
    res.status = 204;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    add_cors(res);
    set_envelope(res, 500, Json{{"code", 500}, {"message", "服务器内部错误"}, {"data", nullptr}});
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    add_cors(res);
    std::string message = "请求无法处理";
    if (res.status == 413) message = "请求内容过大";
    if (res.status == 404) message = "接口不存在";
    if (res.status == 400) message = "请求格式错误";
    set_envelope(res, res.status, Json{{"code", res.status}, {"message", message}, {"data", nullptr}});
  });
}

HttpServer::~HttpServer() {
  stop();
  for (auto& t : impl_->workers) {
    if (t.joinable()) t.join();
  }
  impl_->engine.attach(-1);
  for (auto& [fd, c] : impl_->connections) close(fd);
  if (impl_->listen_fd >= 0) close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) close(impl_->wake_fd);
  if (impl_->epoll_fd >= 0) close(impl_->epoll_fd);
}

int HttpServer::bind() {
  const Config& config = impl_->config;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(config.listen.c_str(), std::to_string(config.port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 512) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listen_fd = fd;
  impl_->engine.attach(fd);
  return address_port(addr);
}

bool HttpServer::serve() {
  Impl& s = *impl_;
  if (s.listen_fd < 0) return false;
  s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (s.wake_fd < 0 || s.epoll_fd < 0) return false;
  for (int fd : {s.listen_fd, s.wake_fd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  }
  for (size_t i = 0; i < s.config.workers; ++i) s.workers.emplace_back([&s] { s.work_loop(); });

  epoll_event events[256];
  auto next_sweep = Clock::now();
  while (!s.stopping) {
    int n = epoll_wait(s.epoll_fd, events, 256, 250);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == s.listen_fd) {
        s.accept_all();
      } else if (fd == s.wake_fd) {
        std::uint64_t count = 0;
        ssize_t ignored = ::read(s.wake_fd, &count, sizeof count);
        (void)ignored;
        s.take_back();
      } else if (auto it = s.connections.find(fd); it != s.connections.end()) {
        s.on_readable(*it->second);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      next_sweep = now + std::chrono::milliseconds(250);
      std::vector<int> expired;
      for (auto& [fd, c] : s.connections) {
        if (c->state != Client::State::Busy && c->deadline <= now) expired.push_back(fd);
      }
      for (int fd : expired) {
        // A body still arriving after its time is answered before closing.
        auto it = s.connections.find(fd);
        if (it != s.connections.end() && it->second->state == Client::State::Waiting && it->second->head_length > 0) {
          it->second->peer_closed = true;  // nothing more is read
          s.answer_and_drain(*it->second, 408, "请求超时");
        } else {
          s.close_connection(fd);
        }
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.work.clear();
  }
  s.work_ready.notify_all();
  for (auto& t : s.workers) t.join();
  s.workers.clear();
  return true;
}

void HttpServer::stop() {
  impl_->stopping = true;
  impl_->engine.attach(-1);
  impl_->work_ready.notify_all();
  if (impl_->wake_fd >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(impl_->wake_fd, &one, sizeof one);
    (void)ignored;
  }
}

}  // namespace sonwick::service
