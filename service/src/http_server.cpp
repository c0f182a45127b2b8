#include "http_server.hpp"

#include "framing.hpp"
#include "multipart.hpp"
#include "text.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace sonwick::service {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Largest plain field of a multipart form.
constexpr size_t kMaxField = 1u << 20;
constexpr size_t kMaxParts = 32;
// A refused request's unread body is read and dropped for this long, so that
// the client sees the answer instead of a reset connection.
constexpr auto kDrainTime = 3s;
// Bodies other than forms are read whole before a worker sees the request,
// within this time of the head's arrival: a sign-in path's body up to
// kMaxOpenBody, another body up to kMaxJsonBody when it carries a token and
// up to kMaxOpenBody otherwise (a larger one is refused before it is read).
constexpr auto kBodyTime = 10s;
// Forms (uploads) arrive at least this many bytes a second averaged over
// each kRateWindow.
constexpr std::uint64_t kMinFormRate = 4096;
constexpr auto kRateWindow = 30s;
// Bytes of a request head asked of the socket at a time, and of a body.
constexpr size_t kHeadRead = 16 * 1024;
constexpr size_t kPiece = 64 * 1024;
// Stored files are read and sent in pieces of this size: each piece is one
// asynchronous write with its own deadline, and with 64 KiB pieces a file
// cost half as much processor time again (docs/BENCHMARKS.md).
constexpr size_t kFilePiece = 256 * 1024;
constexpr const char* kMalformed = "请求格式错误";

// Runs the route handlers, which may be slow (password hashes, SQLite), off
// the threads that do network I/O. Requests without a token may hold all
// workers but a reserve, so that signed-in members are served however many
// strangers are waiting.
class WorkerPool {
 public:
  explicit WorkerPool(size_t workers) : size_(std::max<size_t>(1, workers)) {
    size_t reserve = std::max<size_t>(1, size_ / 4);
    open_limit_ = size_ > reserve ? size_ - reserve : 1;
  }
  ~WorkerPool() { stop(); }

  void start() {
    for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { run(); });
  }

  void post(bool signed_in, std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      tasks_.push_back({signed_in, std::move(task)});
    }
    ready_.notify_one();
  }

  void stop() {
    std::deque<Task> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      dropped.swap(tasks_);
    }
    ready_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  struct Task {
    bool signed_in;
    std::function<void()> run;
  };

  void run() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto takeable = [&] {
          return std::find_if(tasks_.begin(), tasks_.end(),
                              [&](const Task& t) { return t.signed_in || open_busy_ < open_limit_; });
        };
        ready_.wait(lock, [&] { return stopping_ || takeable() != tasks_.end(); });
        if (stopping_) return;
        auto next = takeable();
        task = std::move(*next);
        tasks_.erase(next);
        if (!task.signed_in) ++open_busy_;
      }
      try {
        task.run();
      } catch (const std::exception& e) {
        std::cerr << "error: request failed: " << e.what() << std::endl;
      }
      task.run = nullptr;
      if (!task.signed_in) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          --open_busy_;
        }
        ready_.notify_one();
      }
    }
  }

  size_t size_;
  size_t open_limit_ = 1;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  size_t open_busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

bool is_address(const std::string& text) {
  beast::error_code ec;
  net::ip::make_address(text, ec);
  return !ec;
}

bool is_trusted(const std::vector<std::string>& proxies, const std::string& address) {
  return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a path or query component; in queries '+' is a space.
std::string decode_url(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void parse_query(std::string_view query, std::multimap<std::string, std::string>& out) {
  for (size_t at = 0; at <= query.size();) {
    size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    std::string_view item = query.substr(at, end - at);
    at = end + 1;
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    if (key.empty()) continue;
    out.emplace(decode_url(key, true), eq == std::string_view::npos ? std::string() : decode_url(item.substr(eq + 1), true));
  }
}

// The single range of a Range header (RFC 9110, section 14). Another unit,
// several ranges or a malformed value: the header is ignored (Whole). A
// well-formed range that starts past the end: Unsatisfiable.
enum class RangeKind { Whole, Part, Unsatisfiable };

// For Part, first and last are both inclusive. With a size of 1000, "bytes=200-499" gives 200 to
// 499, "bytes=900-" gives 900 to 999 and "bytes=-300" gives 700 to 999. On the other results the
// two may already have been changed and must not be used.
RangeKind parse_range(const std::string& header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
  std::string value = trim(header);
  if (value.size() < 6 || ascii_lower(value.substr(0, 6)) != "bytes=") return RangeKind::Whole;
  std::string spec = trim(value.substr(6));
  if (spec.find(',') != std::string::npos) return RangeKind::Whole;
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return RangeKind::Whole;
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  auto number = [](const std::string& s, std::uint64_t& out) {
    // Any 19-digit number fits into 64 bits, so stoull cannot overflow here.
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(s);
    return true;
  };
  // No start means the last n bytes of the file.
  if (a.empty()) {
    std::uint64_t n = 0;
    if (!number(b, n)) return RangeKind::Whole;
    if (n == 0 || size == 0) return RangeKind::Unsatisfiable;
    // A suffix longer than the file means all of it: 5000 bytes of 1000 start at 0.
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return RangeKind::Part;
  }
  if (!number(a, first)) return RangeKind::Whole;
  if (b.empty()) {
    // An open end, brought down to the last byte below.
    last = UINT64_MAX;
  } else if (!number(b, last) || last < first) {
    return RangeKind::Whole;
  }
  // Tested after the order of the two ends, so "bytes=9-3" is ignored as malformed even for a tiny
  // file and is not answered with 416.
  if (first >= size) return RangeKind::Unsatisfiable;
  last = std::min(last, size - 1);
  return RangeKind::Part;
}

// An open file, closed with the last answer that sends it.
struct OpenFile {
  // Takes over the descriptor, which may be -1 when opening failed.
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

// An answer as a worker prepares it: the head, and a body in memory or a
// stretch of an open file.
struct Outgoing {
  http::response_header<> head;
  std::string body;
  std::shared_ptr<OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

void add_cors(http::response_header<>& h) {
  h.set("Access-Control-Allow-Origin", "*");
  h.set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  h.set("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Range");
  h.set("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Type");
  h.set("Access-Control-Max-Age", "86400");
}

std::shared_ptr<Outgoing> envelope(int status, const Json& body) {
  auto out = std::make_shared<Outgoing>();
  out->head.result(static_cast<unsigned>(status));
  add_cors(out->head);
  out->head.set(http::field::content_type, "application/json; charset=utf-8");
  out->body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return out;
}

std::shared_ptr<Outgoing> envelope(const Reply& reply) { return envelope(reply.status, reply.body); }

std::shared_ptr<Outgoing> error_envelope(int status, const std::string& message) {
  return envelope(status, Json{{"code", status}, {"message", message}, {"data", nullptr}});
}

std::shared_ptr<Outgoing> file_answer(const Request& request, const std::string& path, const std::string& content_type) {
  auto file = std::make_shared<OpenFile>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file->fd < 0 || fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) return error_envelope(404, "文件不存在");
  auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t first = 0, last = size ? size - 1 : 0;
  std::string range = request.header("range");
  RangeKind kind = range.empty() ? RangeKind::Whole : parse_range(range, size, first, last);
  std::shared_ptr<Outgoing> out;
  if (kind == RangeKind::Unsatisfiable) {
    out = error_envelope(416, "请求的范围超出文件大小");
    out->head.set(http::field::content_range, "bytes */" + std::to_string(size));
  } else {
    out = std::make_shared<Outgoing>();
    add_cors(out->head);
    out->head.set(http::field::content_type, content_type);
    out->file = std::move(file);
    if (kind == RangeKind::Part) {
      out->head.result(http::status::partial_content);
      out->head.set(http::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                    std::to_string(size));
      out->offset = first;
      out->length = last - first + 1;
    } else {
      out->head.result(http::status::ok);
      out->length = size;
    }
  }
  out->head.set(http::field::accept_ranges, "bytes");
  return out;
}

std::shared_ptr<Outgoing> answer(const Request& request, const Reply& reply) {
  if (!reply.is_binary()) return envelope(reply);
  std::shared_ptr<Outgoing> out;
  if (!reply.file_path.empty()) {
    out = file_answer(request, reply.file_path, reply.content_type);
  } else {
    out = std::make_shared<Outgoing>();
    out->head.result(static_cast<unsigned>(reply.status));
    add_cors(out->head);
    out->head.set(http::field::content_type, reply.content_type);
    out->body = reply.bytes;
  }
  out->head.set(http::field::cache_control, "private, max-age=3600");
  return out;
}

// Number of processors this process may run on.
size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

class HttpConnection;

// What the acceptor and every connection share.
struct ServerCore {
  ServerCore(const Config& c, const Router& r) : config(c), router(r), pool(c.workers) {}

  const Config& config;
  const Router& router;

  // Open connections by address, for the caps per address and overall.
  struct Entry {
    std::string address;
    std::weak_ptr<HttpConnection> connection;
  };
  std::mutex registry_mutex;
  std::unordered_map<const HttpConnection*, Entry> registry;
  // Number of open connections per address. Entries are erased at zero, so addresses that have
  // gone take no room.
  std::unordered_map<std::string, size_t> per_address;

  // One event loop per I/O thread: a connection stays on the thread that
  // accepted it, so its handlers never wake another thread.
  std::vector<std::unique_ptr<net::io_context>> loops = make_loops();
  size_t next_loop = 0;
  tcp::acceptor acceptor{*loops.front()};
  net::steady_timer accept_retry{*loops.front()};
  WorkerPool pool;
  std::atomic<bool> stopping{false};

  static std::vector<std::unique_ptr<net::io_context>> make_loops() {
    std::vector<std::unique_ptr<net::io_context>> out;
    size_t count = std::min<size_t>(4, usable_processors());
    for (size_t i = 0; i < count; ++i) out.push_back(std::make_unique<net::io_context>(1));
    return out;
  }
  void accept_next();
  bool admit(const std::shared_ptr<HttpConnection>& c, const std::string& address);
  // Called with the registry locked; the connections it looked at are kept
  // in seen, to be released once the registry is unlocked.
  bool drop_oldest_waiting(const std::string& address, std::vector<std::shared_ptr<HttpConnection>>& seen);
  void forget(const HttpConnection* c);
};

// One client connection: its requests are read and answered one after the
// other on the connection's strand; handlers run on the worker pool.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(ServerCore& server, tcp::socket socket, std::string address)
      : s_(server), stream_(std::move(socket)), address_(std::move(address)), body_timer_(stream_.get_executor()) {
    since = Clock::now().time_since_epoch().count();
    // Answers are first written without waiting (see send).
    beast::error_code ignored;
    stream_.socket().non_blocking(true, ignored);
  }
  ~HttpConnection() { s_.forget(this); }

  void start() { wait_for_request(); }

  // Closes the connection from another thread (to make room for another).
  void drop() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // Busy from the moment a worker has the request until its answer is
  // written; a waiting connection may be dropped to make room. Once dropped
  // it never becomes busy, so its close never meets a worker using it.
  enum State { kWaiting, kBusy, kDropped };
  std::atomic<int> state{kWaiting};
  std::atomic<Clock::rep> since;

  bool try_drop() {
    int expected = kWaiting;
    return state.compare_exchange_strong(expected, kDropped);
  }

 private:
  bool signed_in() const { return framing_.bearer && !framing_.open_path; }

  // Only connections that receive a body hold a buffer for it.
  char* piece() {
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
    return piece_.get();
  }

  void close() {
    beast::error_code ec;
    reading_body_ = false;
    body_timer_.cancel();
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    s_.forget(this);
  }

  // Hands the request to the workers; false when the connection was dropped.
  bool claim() {
    int expected = kWaiting;
    if (state.compare_exchange_strong(expected, kBusy) || expected == kBusy) return true;
    close();
    return false;
  }

  void unclaim() {
    int expected = kBusy;
    state.compare_exchange_strong(expected, kWaiting);
  }

  void wait_for_request() {
    unclaim();
    since = Clock::now().time_since_epoch().count();
    request_ = Request();
    parser_.reset();
    framing_ = Framing();
    form_.reset();
    closing_ = false;
    head_only_ = false;
    received_ = 0;
    if (buffer_.size() > 0) {
      head_deadline_ = Clock::now() + std::chrono::seconds(s_.config.head_timeout_seconds);
      read_head();
      return;
    }
    stream_.expires_after(std::chrono::seconds(s_.config.idle_timeout_seconds));
    stream_.async_read_some(buffer_.prepare(kHeadRead), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->head_deadline_ = Clock::now() + std::chrono::seconds(self->s_.config.head_timeout_seconds);
      self->read_head();
    });
  }

  std::string_view buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }

  void read_head() {
    // Empty lines before a request are allowed.
    std::string_view data = buffered();
    size_t skip = data.find_first_not_of("\r\n");
    if (skip == std::string_view::npos) skip = data.size();
    if (skip) {
      buffer_.consume(skip);
      if (buffer_.size() == 0) return wait_for_request();
      data = buffered();
    }
    size_t end = data.find("\r\n\r\n");
    if (end != std::string_view::npos && end <= kMaxHead) return on_head(end);
    if (data.size() > kMaxHead + 4) return close();
    stream_.expires_at(head_deadline_);
    stream_.async_read_some(buffer_.prepare(kHeadRead), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_head();
    });
  }

  void on_head(size_t end) {
    // The head is checked strictly first (what the parser tolerates, such as
    // folded lines, repeated lengths or a body on a GET), then parsed.
    framing_ = check_head(buffered().substr(0, end));
    if (framing_.refusal) return refuse(error_envelope(framing_.refusal, framing_.refusal_message));
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHead + 4));
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    size_t used = parser_->put(net::buffer(buffer_.data().data(), end + 4), ec);
    if (ec || !parser_->is_header_done()) return refuse(error_envelope(400, kMalformed));
    buffer_.consume(used);
    const auto& head = parser_->get();
    version_ = head.version();
    keep_alive_ = head.keep_alive();

    request_.method = std::string(head.method_string());
    std::string_view target = head.target();
    size_t question = target.find('?');
    request_.path = decode_url(target.substr(0, question), false);
    if (question != std::string_view::npos) parse_query(target.substr(question + 1), request_.query);
    for (const auto& field : head) request_.headers[ascii_lower(field.name_string())] = std::string(field.value());
    request_.remote_addr = client_address(head);

    if (request_.method == "OPTIONS") {
      auto out = std::make_shared<Outgoing>();
      out->head.result(http::status::no_content);
      add_cors(out->head);
      return send(out);
    }
    if (request_.method == "HEAD") {
      head_only_ = true;
      request_.method = "GET";
    }
    // Every method but GET passes the route's guard, with a body or without.
    if (framing_.body == Framing::Body::None) return run_handler(request_.method != "GET");
    if (framing_.multipart) return admit_form();
    std::uint64_t limit = signed_in() ? kMaxJsonBody : kMaxOpenBody;
    if (framing_.body == Framing::Body::Length && framing_.length > limit) return refuse_too_large();
    max_body_ = limit;
    continue_then([this] { read_json_body(); });
  }

  // The client's address: the peer's, or behind a trusted proxy the last hop
  // that proxy added to X-Forwarded-For.
  std::string client_address(const http::request_header<>& head) const {
    if (!is_trusted(s_.config.trusted_proxies, address_)) return address_;
    std::string forwarded;
    for (auto [it, end] = head.equal_range("X-Forwarded-For"); it != end; ++it) {
      forwarded += (forwarded.empty() ? "" : ",") + std::string(it->value());
    }
    size_t comma = forwarded.rfind(',');
    std::string last = trim(forwarded.substr(comma == std::string::npos ? 0 : comma + 1));
    return is_address(last) ? last : address_;
  }

  // Answers 100 Continue first when the client waits for it.
  template <class Next>
  void continue_then(Next next) {
    if (!framing_.expect_continue) return next();
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(std::chrono::seconds(s_.config.io_timeout_seconds));
    net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this(), next](beast::error_code ec, size_t) {
                       if (ec) return self->close();
                       next();
                     });
  }

  // A body larger than a JSON body may be: the route's guard decides first
  // (a stranger learns 401, not the limit), then it is refused as too large.
  void refuse_too_large() {
    if (!claim()) return;
    s_.pool.post(signed_in(), [self = shared_from_this()] {
      std::uint64_t max_body = kMaxJsonBody;
      auto refusal = self->s_.router.admit(self->request_, max_body);
      auto out = refusal ? envelope(*refusal) : error_envelope(413, "请求内容过大");
      net::post(self->stream_.get_executor(), [self, out] { self->refuse(out); });
    });
  }

  // The body lands in piece_ as it is parsed; returns the bytes it holds.
  template <class Done>
  void read_body_piece(Done done) {
    auto& body = parser_->get().body();
    body.data = piece();
    body.size = kPiece;
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this(), done](beast::error_code ec, size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            size_t got = ec ? 0 : kPiece - self->parser_->get().body().size;
                            done(ec, got);
                          });
  }

  // Answers a body that failed to arrive: 408 after its time, 400 when it
  // was malformed, and nothing when the connection itself failed.
  void body_failed(beast::error_code ec) {
    if (timed_out_) return refuse(error_envelope(408, "请求超时"));
    if (ec.category() == http::make_error_code(http::error::bad_chunk).category() &&
        ec != http::error::partial_message &&
        ec != http::error::end_of_stream) {
      return refuse(error_envelope(400, kMalformed));
    }
    close();
  }

  void read_json_body() {
    timed_out_ = false;
    reading_body_ = true;
    body_timer_.expires_after(kBodyTime);
    body_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->reading_body_) return;
      self->timed_out_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    read_json_piece();
  }

  void read_json_piece() {
    // The body's own deadline is the timer's; this only bounds a stalled
    // socket should the timer's cancellation be missed.
    stream_.expires_after(kBodyTime + 5s);
    read_body_piece([this](beast::error_code ec, size_t got) {
      if (ec) {
        reading_body_ = false;
        body_timer_.cancel();
        return body_failed(ec);
      }
      if (request_.body.size() + got > max_body_) {
        reading_body_ = false;
        body_timer_.cancel();
        return refuse(error_envelope(413, "请求内容过大"));
      }
      request_.body.append(piece_.get(), got);
      if (!parser_->is_done()) return read_json_piece();
      reading_body_ = false;
      body_timer_.cancel();
      run_handler(true);
    });
  }

  // Runs the route on a worker; with admit, its guard and limit first.
  void run_handler(bool admit) {
    if (!claim()) return;
    s_.pool.post(signed_in(), [self = shared_from_this(), admit] {
      std::shared_ptr<Outgoing> out;
      bool refused = false;
      if (admit) {
        std::uint64_t max_body = kMaxJsonBody;
        if (auto refusal = self->s_.router.admit(self->request_, max_body)) {
          out = envelope(*refusal);
          refused = true;
        } else if (self->request_.body.size() > std::min<std::uint64_t>(max_body, kMaxJsonBody)) {
          out = error_envelope(413, "请求内容过大");
          refused = true;
        }
      }
      if (!out) out = self->dispatch();
      // The connection is busy: nothing else touches it until the answer
      // is written, so the worker starts writing it at once.
      if (refused) return self->refuse(out);
      self->send(out);
    });
  }

  // On a worker.
  std::shared_ptr<Outgoing> dispatch() {
    try {
      return answer(request_, s_.router.dispatch(request_));
    } catch (const std::exception& e) {
      std::cerr << "error: " << request_.method << ' ' << request_.path << ": " << e.what() << std::endl;
      return error_envelope(500, "服务器内部错误");
    }
  }

  // Forms: token, role and size are checked before any byte of the body is
  // read; the files are written to disk as they arrive.
  struct Form {
    Form(std::string boundary, MultipartReader::OnPart on_part, MultipartReader::OnData on_data)
        : reader(std::move(boundary), std::move(on_part), std::move(on_data)) {}
    MultipartReader reader;
    std::ofstream out;
    bool too_large = false;
    bool failed = false;
    Clock::time_point window_start;
    std::uint64_t window_bytes = 0;
  };

  void admit_form() {
    if (!claim()) return;
    s_.pool.post(signed_in(), [self = shared_from_this()] {
      std::uint64_t max_body = kMaxJsonBody;
      auto refusal = self->s_.router.admit(self->request_, max_body);
      net::post(self->stream_.get_executor(), [self, refusal = std::move(refusal), max_body] {
        if (refusal) return self->refuse(envelope(*refusal));
        if (self->framing_.body == Framing::Body::Length && self->framing_.length > max_body) {
          return self->refuse(error_envelope(413, "请求内容过大"));
        }
        self->max_body_ = max_body;
        self->start_form();
      });
    });
  }

  void start_form() {
    auto boundary = multipart_boundary(request_.header("content-type"));
    if (!boundary) return refuse(error_envelope(400, "请求内容不完整"));
    auto files = std::make_shared<PartFiles>();
    request_.part_files = files;
    form_ = std::make_unique<Form>(
        *boundary,
        [this, files](const PartHead& head) {
          if (form_->out.is_open()) form_->out.close();
          if (request_.parts.size() >= kMaxParts) {
            form_->too_large = true;
            return false;
          }
          UploadPart part{head.name, head.filename, head.content_type, {}, {}, 0};
          if (!head.filename.empty()) {
            part.file_path = (s_.config.data_dir / "tmp" / (random_hex(16) + ".upload")).string();
            files->paths.push_back(part.file_path);
            form_->out.open(part.file_path, std::ios::binary | std::ios::trunc);
            if (!form_->out) {
              form_->failed = true;
              return false;
            }
          }
          request_.parts.push_back(std::move(part));
          return true;
        },
        [this](std::string_view data) {
          UploadPart& part = request_.parts.back();
          if (part.on_disk()) {
            form_->out.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!form_->out) {
              form_->failed = true;
              return false;
            }
            part.size += data.size();
          } else {
            if (part.content.size() + data.size() > kMaxField) {
              form_->too_large = true;
              return false;
            }
            part.content.append(data);
          }
          return true;
        });
    continue_then([this] {
      form_->window_start = Clock::now();
      read_form_piece();
    });
  }

  void read_form_piece() {
    stream_.expires_after(std::chrono::seconds(s_.config.io_timeout_seconds));
    read_body_piece([this](beast::error_code ec, size_t got) {
      if (ec) return body_failed(ec);
      received_ += got;
      if (received_ > max_body_) return refuse(error_envelope(413, "请求内容过大"));
      form_->window_bytes += got;
      auto now = Clock::now();
      if (now - form_->window_start >= kRateWindow) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - form_->window_start).count();
        if (form_->window_bytes < kMinFormRate * static_cast<std::uint64_t>(seconds)) {
          return refuse(error_envelope(408, "请求超时"));
        }
        form_->window_start = now;
        form_->window_bytes = 0;
      }
      bool done = parser_->is_done();
      if (got == 0 && !done) return read_form_piece();
      // Parsing and writing to disk happen on a worker; the next piece is
      // read once this one is stored.
      s_.pool.post(true, [self = shared_from_this(), got, done] {
        Form& form = *self->form_;
        bool ok = form.reader.feed(std::string_view(self->piece_.get(), got));
        if (ok && done) {
          if (form.out.is_open()) {
            form.out.close();
            if (!form.out) form.failed = true;
          }
          ok = !form.failed && form.reader.complete();
        }
        if (!ok) {
          auto out = form.too_large ? error_envelope(413, "请求内容过大") : error_envelope(400, "请求内容不完整");
          net::post(self->stream_.get_executor(), [self, out] { self->refuse(out); });
          return;
        }
        if (!done) {
          net::post(self->stream_.get_executor(), [self] { self->read_form_piece(); });
          return;
        }
        self->send(self->dispatch());
      });
    });
  }

  // Answers and closes the connection; what the client still sends of an
  // unread body is read and dropped for a while first.
  void refuse(std::shared_ptr<Outgoing> out) {
    closing_ = true;
    send(std::move(out));
  }

  void send(std::shared_ptr<Outgoing> out) {
    out_ = std::move(out);
    auto& head = out_->head;
    head.version(version_ == 10 ? 10 : 11);
    bool keep = keep_alive_ && !closing_;
    auto self = shared_from_this();
    if (out_->file) {
      stream_.expires_after(std::chrono::seconds(s_.config.io_timeout_seconds));
      file_answer_.emplace(std::move(head));
      file_answer_->keep_alive(keep);
      file_answer_->content_length(out_->length);
      file_answer_->body().data = nullptr;
      file_answer_->body().more = true;
      file_writer_.emplace(*file_answer_);
      http::async_write_header(stream_, *file_writer_, [self](beast::error_code ec, size_t) {
        if (ec) return self->close();
        if (self->head_only_) return self->sent();
        self->send_file_piece();
      });
      return;
    }
    answer_.emplace(std::move(head), std::move(out_->body));
    answer_->keep_alive(keep);
    answer_->prepare_payload();
    if (head_only_) {
      auto length = answer_->body().size();
      answer_->body().clear();
      answer_->content_length(length);
    }
    answer_writer_.emplace(*answer_);
    // Most answers fit in the socket's buffer and are written at once, with
    // no timer to arm; the rest of a larger one follows asynchronously.
    beast::error_code ec;
    http::write(stream_.socket(), *answer_writer_, ec);
    if (!ec) return net::dispatch(stream_.get_executor(), [self] { self->sent(); });
    if (ec != net::error::would_block && ec != net::error::try_again) {
      return net::dispatch(stream_.get_executor(), [self] { self->close(); });
    }
    stream_.expires_after(std::chrono::seconds(s_.config.io_timeout_seconds));
    http::async_write(stream_, *answer_writer_, [self](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->sent();
    });
  }

  void send_file_piece() {
    auto& body = file_answer_->body();
    if (out_->length == 0) {
      body.data = nullptr;
      body.size = 0;
      body.more = false;
    } else {
      if (!file_piece_) file_piece_ = std::make_unique_for_overwrite<char[]>(kFilePiece);
      ssize_t got = -1;
      do {
        got = pread(out_->file->fd, file_piece_.get(), std::min<std::uint64_t>(kFilePiece, out_->length),
                    static_cast<off_t>(out_->offset));
      } while (got < 0 && errno == EINTR);
      // A file cut while it is being sent closes the connection: the client
      // never takes short bytes as whole.
      if (got <= 0) return close();
      out_->offset += static_cast<std::uint64_t>(got);
      out_->length -= static_cast<std::uint64_t>(got);
      body.data = file_piece_.get();
      body.size = static_cast<size_t>(got);
      body.more = out_->length > 0;
    }
    stream_.expires_after(std::chrono::seconds(s_.config.io_timeout_seconds));
    http::async_write(stream_, *file_writer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return self->close();
      if (self->file_writer_->is_done()) return self->sent();
      self->send_file_piece();
    });
  }

  void sent() {
    file_writer_.reset();
    file_answer_.reset();
    answer_writer_.reset();
    answer_.reset();
    out_.reset();
    if (closing_) return drain();
    if (!keep_alive_ || s_.stopping) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return close();
    }
    wait_for_request();
  }

  void drain() {
    unclaim();
    since = Clock::now().time_since_epoch().count();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    buffer_.clear();
    stream_.expires_after(kDrainTime);
    drain_piece();
  }

  void drain_piece() {
    stream_.async_read_some(net::buffer(piece(), kPiece), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->drain_piece();
    });
  }

  ServerCore& s_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string address_;
  net::steady_timer body_timer_;
  std::unique_ptr<char[]> piece_;       // a body's bytes as they are parsed
  std::unique_ptr<char[]> file_piece_;  // a stored file's bytes being sent
  Clock::time_point head_deadline_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  Framing framing_;
  Request request_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool closing_ = false;
  bool reading_body_ = false;
  bool timed_out_ = false;
  std::uint64_t max_body_ = 0;
  std::uint64_t received_ = 0;
  std::unique_ptr<Form> form_;
  std::shared_ptr<Outgoing> out_;
  std::optional<http::response<http::string_body>> answer_;
  std::optional<http::response_serializer<http::string_body>> answer_writer_;
  std::optional<http::response<http::buffer_body>> file_answer_;
  std::optional<http::response_serializer<http::buffer_body>> file_writer_;
};

void ServerCore::forget(const HttpConnection* c) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(c);
  if (it == registry.end()) return;
  auto count = per_address.find(it->second.address);
  if (count != per_address.end() && --count->second == 0) per_address.erase(count);
  registry.erase(it);
}

// Makes room by closing the connection that has waited longest without a
// request in progress (of the address, or of any address when empty).
bool ServerCore::drop_oldest_waiting(const std::string& address, std::vector<std::shared_ptr<HttpConnection>>& seen) {
  std::vector<std::pair<Clock::rep, const HttpConnection*>> waiting;
  for (auto& [c, entry] : registry) {
    if (!address.empty() && entry.address != address) continue;
    auto live = entry.connection.lock();
    if (!live || live->state != HttpConnection::kWaiting) continue;
    waiting.emplace_back(live->since, c);
    seen.push_back(std::move(live));
  }
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [since, key] : waiting) {
    auto it = registry.find(key);
    auto live = it->second.connection.lock();
    // It may have become busy since it was looked at.
    if (!live || !live->try_drop()) continue;
    auto count = per_address.find(it->second.address);
    if (count != per_address.end() && --count->second == 0) per_address.erase(count);
    registry.erase(it);
    live->drop();
    seen.push_back(std::move(live));
    return true;
  }
  return false;
}

bool ServerCore::admit(const std::shared_ptr<HttpConnection>& c, const std::string& address) {
  std::vector<std::shared_ptr<HttpConnection>> seen;
  std::lock_guard<std::mutex> lock(registry_mutex);
  // A trusted proxy carries many clients' connections: only the overall
  // limit applies to it.
  auto count = per_address.find(address);
  bool capped = !is_trusted(config.trusted_proxies, address);
  if (capped && count != per_address.end() && count->second >= config.connections_per_address &&
      !drop_oldest_waiting(address, seen)) {
    return false;
  }
  if (registry.size() >= config.max_connections && !drop_oldest_waiting("", seen)) return false;
  registry.emplace(c.get(), Entry{address, c});
  ++per_address[address];
  return true;
}

void ServerCore::accept_next() {
  net::io_context& loop = *loops[next_loop++ % loops.size()];
  acceptor.async_accept(net::make_strand(loop), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping) return;
    if (ec) {
      // Out of descriptors, for instance: try again shortly.
      accept_retry.expires_after(100ms);
      accept_retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto peer = socket.remote_endpoint(ignored);
    std::string address = ignored ? std::string() : peer.address().to_string();
    auto connection = std::make_shared<HttpConnection>(*this, std::move(socket), address);
    if (admit(connection, address)) connection->start();
    accept_next();
  });
}

}  // namespace

struct HttpServer::Impl : ServerCore {
  using ServerCore::ServerCore;
};

HttpServer::HttpServer(const Config& config, const Router& router) : impl_(std::make_unique<Impl>(config, router)) {}

HttpServer::~HttpServer() {
  stop();
  impl_->pool.stop();
}

int HttpServer::bind() {
  Impl& s = *impl_;
  beast::error_code ec;
  auto address = net::ip::make_address(s.config.listen, ec);
  if (ec) return -1;
  tcp::endpoint endpoint(address, static_cast<unsigned short>(s.config.port));
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(512, ec);
  if (ec) {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return -1;
  }
  return s.acceptor.local_endpoint().port();
}

bool HttpServer::serve() {
  Impl& s = *impl_;
  if (!s.acceptor.is_open()) return false;
  s.pool.start();
  s.accept_next();
  // A few threads do all network I/O; they never wait for a handler.
  // Loops without connections yet keep running until stopped.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep;
  for (auto& loop : s.loops) keep.push_back(net::make_work_guard(*loop));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < s.loops.size(); ++i) threads.emplace_back([&s, i] { s.loops[i]->run(); });
  s.loops.front()->run();
  for (auto& t : threads) t.join();
  s.pool.stop();
  return true;
}

void HttpServer::stop() {
  impl_->stopping = true;
  for (auto& loop : impl_->loops) loop->stop();
}

}  // namespace sonwick::service
