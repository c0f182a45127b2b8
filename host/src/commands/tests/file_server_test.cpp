#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/file_server.hpp"
#include "commands/tests/temp_dir.hpp"
#include "core/file_address.hpp"

namespace sonwick {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// From `from` (a loopback address, host order): every 127.x.y.z reaches the
// server's 127.0.0.1.
int connect_to(std::uint16_t port, std::uint32_t from = INADDR_LOOPBACK) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != INADDR_LOOPBACK) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closed the connection within the time.
bool closed_within(int fd, std::chrono::milliseconds time) {
  // The deadline is fixed once, so a server that keeps sending cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + time;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // Zero means the time ran out and a negative result means poll failed; neither shows a closed
    // connection.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly end and a negative result a broken connection; both count as closed.
    // Bytes that do arrive are thrown away, so an answer not yet read does not hide the end that
    // follows it.
    if (got <= 0) return true;
  }
}

struct Response {
  // Stays 0 when connecting failed or too little arrived to hold a status line, so it cannot match
  // an expected status.
  int status = 0;
  std::string head;
  std::string body;
  bool closed = false;  // the server ended the connection after answering
};

// One request on a fresh connection; the answer read until its length is
// complete or the connection ends.
Response exchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds wait = 5s) {
  Response response;
  const int fd = connect_to(port);
  if (fd < 0) return response;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  for (;;) {
    const auto split = all.find("\r\n\r\n");
    if (split != std::string::npos) {
      const auto length_at = all.find("Content-Length: ");
      // The header must lie before the blank line; the same words inside a body do not count.
      if (length_at != std::string::npos && length_at < split) {
        // 16 is the length of "Content-Length: " with its space, so the number starts right after
        // it.
        const std::size_t length = std::stoul(all.substr(length_at + 16));
        // The answer is complete at head, 4 bytes of blank line and body. With the head ending at
        // 100 and a length of 3, that is 107 bytes.
        if (all.size() >= split + 4 + length) {
          // Waits a little longer to learn whether the server hangs up or keeps the connection
          // open for another request.
          response.closed = closed_within(fd, 300ms);
          break;
        }
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    // On a timeout the loop ends with what has arrived and closed stays false. Answers without a
    // Content-Length, such as chunked ones, end only here or when the server closes, so requests
    // for them ask for "Connection: close".
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      response.closed = true;
      break;
    }
    all.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const auto split = all.find("\r\n\r\n");
  // In "HTTP/1.1 200 OK" the version takes 8 characters and the space one, so the status is the
  // three digits from position 9. The size check keeps shorter answers from being parsed.
  if (all.size() > 12) response.status = std::stoi(all.substr(9, 3));
  response.head = all.substr(0, split);
  if (split != std::string::npos) response.body = all.substr(split + 4);
  return response;
}

class FileServerTest : public ::testing::Test {
 protected:
  struct Call {
    std::string name;
    Json args;
    std::string body;
  };

  void start(FileServerOptions options = {}) {
    server_ = std::make_unique<FileServer>(std::move(options), [this](const std::string& name, Json args,
                                                                      std::vector<std::uint8_t> body) {
      std::lock_guard lock(mutex_);
      calls_.push_back({name, std::move(args), std::string(body.begin(), body.end())});
      return reply_(name);
    });
    server_->start();
    token_ = server_->base().substr(server_->base().rfind('/', server_->base().size() - 2) + 1);
    token_.pop_back();
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }

  // The extra text must consist of whole header lines, each ending in CRLF, because it is placed
  // between other headers. "Connection: close" lets exchange() see the end at once instead of
  // waiting for it.
  std::string get(const std::string& path, const std::string& extra = "", const std::string& method = "GET") const {
    return method + " /" + token_ + "/" + encode_file_path(path) + "/name HTTP/1.1\r\n" + host() + extra +
           "Connection: close\r\n\r\n";
  }

  // What a command run through the server answers.
  std::function<CommandResult(const std::string& name)> reply_ = [](const std::string&) {
    return command_ok("/saved/path");
  };
  std::unique_ptr<FileServer> server_;
  std::string token_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

TEST_F(FileServerTest, ServesRegularFilesOnlyWithByteRanges) {
  TempDir dir;
  const std::string file = dir.write("音乐 1.mp3", "0123456789");
  ASSERT_EQ(0, ::mkfifo((dir / "管道.mp3").c_str(), 0600));
  start();

  struct Case {
    std::string path;
    std::string extra;
    int status;
    std::string body;
  };
  // Both ends of a range are included, so 2-5 gives the four bytes "2345". A start at 20 lies
  // beyond the ten bytes there are and gives 416 with no body. Whatever is not a regular file is
  // answered like a missing one; /dev/zero would otherwise never end.
  const Case cases[] = {
      {file, "", 200, "0123456789"},
      {file, "Range: bytes=2-5\r\n", 206, "2345"},
      {file, "Range: bytes=20-\r\n", 416, ""},
      {dir / "管道.mp3", "", 404, "文件不存在，请重新选择"},  // a FIFO would wait for a writer forever
      {dir.path(), "", 404, "文件不存在，请重新选择"},
      {dir / "没有.mp3", "", 404, "文件不存在，请重新选择"},
      {"/dev/zero", "", 404, "文件不存在，请重新选择"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const Response response = exchange(server_->port(), get(c.path, c.extra));
    EXPECT_EQ(c.status, response.status) << c.path << "\n" << response.head;
    EXPECT_EQ(c.body, response.body) << c.path;
    // exchange() would give up only after 5 seconds, so this bound tells a quick refusal from a
    // server that is stuck opening the file.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.path;
  }
  const Response whole = exchange(server_->port(), get(file));
  // Header values have to stay ASCII, so the name is sent as percent-encoded UTF-8, with %20 for
  // the space. It comes from the path of the file and not from the last part of the URL, which is
  // just "name" here.
  EXPECT_NE(std::string::npos, whole.head.find("X-File-Name: %E9%9F%B3%E4%B9%90%201.mp3")) << whole.head;
  EXPECT_NE(std::string::npos, whole.head.find("Content-Type: audio/mpeg")) << whole.head;
  EXPECT_EQ("", exchange(server_->port(), get(file, "", "HEAD")).body);
}

TEST_F(FileServerTest, TheStreamRouteAnswersWithItsSourceAndTheSameRulesAsFiles) {
  FileServerOptions options;
  options.streams = [](std::string_view handle, const std::string* range) {
    StreamAnswer answer;
    if (handle != "h1") return answer;
    std::string body = range ? "part" : "whole";
    answer.status = range ? 206 : 200;
    answer.content_type = "audio/flac";
    answer.length = body.size();
    if (range) answer.headers.emplace_back("Content-Range", "bytes 0-3/5");
    answer.read = [body, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
      const std::size_t n = std::min(size, body.size() - at);
      std::memcpy(buffer, body.data() + at, n);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    };
    return answer;
  };
  start(std::move(options));
  const auto request = [&](const std::string& handle, const std::string& extra) {
    return "GET /" + token_ + "/streams/" + handle + " HTTP/1.1\r\n" + host() + extra + "Connection: close\r\n\r\n";
  };
  struct Case {
    std::string handle;
    std::string extra;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"h1", "", 200, "whole"},
      {"h1", "Range: bytes=0-3\r\n", 206, "part"},
      {"unknown", "", 404, ""},
      {"h1", "Origin: http://evil.example\r\n", 403, ""},
  };
  for (const Case& c : cases) {
    const Response response = exchange(server_->port(), request(c.handle, c.extra));
    EXPECT_EQ(c.status, response.status) << c.handle << " " << c.extra;
    EXPECT_EQ(c.body, response.body) << c.handle << " " << c.extra;
  }
  const Response other_host = exchange(server_->port(), "GET /" + token_ + "/streams/h1 HTTP/1.1\r\nHost: evil.example:" +
                                                             std::to_string(server_->port()) + "\r\n\r\n");
  EXPECT_EQ(403, other_host.status);
  EXPECT_EQ(403, exchange(server_->port(), "GET /0123456789abcdef0123456789abcdef/streams/h1 HTTP/1.1\r\n" + host() + "\r\n").status);
}

// Five million bytes far exceed one socket read or write, so the server has to go on after partial
// sends without losing or repeating bytes.
TEST_F(FileServerTest, StreamsAFileOfManyMegabytes) {
  TempDir dir;
  const std::string file = dir.write_bytes("big.flac", 5'000'000, 'x');
  start();
  const Response response = exchange(server_->port(), get(file), 20s);
  EXPECT_EQ(200, response.status);
  EXPECT_EQ(5'000'000u, response.body.size());
}

TEST_F(FileServerTest, RefusesRequestsWithoutTheTokenOrFromOtherPagesAndHangsUp) {
  TempDir dir;
  const std::string file = dir.write("a.mp3", "abc");
  start();
  const std::string path = "/" + encode_file_path(file) + "/a.mp3";
  // Each request names an existing file and has one thing wrong: an unknown token, a foreign Host,
  // a foreign Origin, or no Host at all. None of them asks to close the connection, so the hang-up
  // checked below is the server's own decision.
  const std::string requests[] = {
      "GET /0123456789abcdef0123456789abcdef" + path + " HTTP/1.1\r\n" + host() + "\r\n",
      "GET /" + token_ + path + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(server_->port()) + "\r\n\r\n",
      "GET /" + token_ + path + " HTTP/1.1\r\n" + host() + "Origin: http://evil.example\r\n\r\n",
      "GET /" + token_ + path + " HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : requests) {
    const Response response = exchange(server_->port(), request);
    EXPECT_EQ(403, response.status) << request;
    EXPECT_TRUE(response.closed) << request;
  }
  // Text that is not HTTP is answered as malformed, before the question of access comes up.
  EXPECT_EQ(400, exchange(server_->port(), "NOT A REQUEST\r\n\r\n").status);
}

TEST_F(FileServerTest, ClosesIdleAndUnauthenticatedConnectionsAndCapsThem) {
  FileServerOptions options;
  options.request_timeout = 400ms;
  options.max_connections = 8;
  options.max_pending = 8;
  start(options);
  TempDir dir;
  const std::string file = dir.write("a.mp3", "abc");

  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connect_to(server_->port()));
  // A connection that sent half a request and stopped counts as idle too.
  const std::string partial = "GET /" + token_ + "/";
  ::send(idle[0], partial.data(), partial.size(), MSG_NOSIGNAL);

  // Beyond the cap, connections end as soon as they are accepted.
  int ended_at_once = 0;
  for (int fd : idle) ended_at_once += closed_within(fd, 100ms) ? 1 : 0;
  EXPECT_GE(ended_at_once, 32 - 1);
  // The others end once their time is up.
  for (int fd : idle) {
    EXPECT_TRUE(closed_within(fd, 2s));
    ::close(fd);
  }
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (server_->open_connections() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(0u, server_->open_connections());
  EXPECT_EQ("abc", exchange(server_->port(), get(file)).body) << "the server still serves";

  // A kept-alive connection is closed once it sits idle after an answer.
  const int kept = connect_to(server_->port());
  const std::string request = "GET /" + token_ + "/" + encode_file_path(file) + "/a HTTP/1.1\r\n" + host() + "\r\n";
  ::send(kept, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(closed_within(kept, 2s));
  ::close(kept);
}

// A local process that keeps many half-sent request heads open (and opens a
// new one for each that ends) never keeps out the requests that carry the
// token, and a head that trickles in byte by byte has its time and no more.
TEST_F(FileServerTest, HalfSentHeadsNeverKeepTheTokenRequestsOut) {
  FileServerOptions options;
  options.head_timeout = 300ms;
  start(options);
  TempDir dir;
  const std::string file = dir.write("a.mp3", "abc");

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread holder([&] {
    const std::string partial = "GET /" + token_ + "/";
    std::vector<int> held;
    while (!stop) {
      while (held.size() < 80) {
        const int fd = connect_to(server_->port());
        if (fd < 0) break;
        ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        held.push_back(fd);
      }
      std::vector<pollfd> entries;
      for (int fd : held) entries.push_back({fd, POLLIN, 0});
      ::poll(entries.data(), entries.size(), 20);
      std::vector<int> open;
      for (const pollfd& entry : entries) {
        if (entry.revents != 0) ::close(entry.fd);
        else open.push_back(entry.fd);
      }
      held = std::move(open);
      ++rounds;
    }
    for (int fd : held) ::close(fd);
  });
  // The heads are held before the first request is made, and go on being
  // held (and renewed) until the last one is answered.
  while (rounds < 3) std::this_thread::yield();
  int served = 0;
  for (int i = 0; i < 20; ++i) {
    const int before = rounds;
    served += exchange(server_->port(), get(file), 3s).body == "abc" ? 1 : 0;
    // The holder renews its heads between two requests, however the threads
    // are scheduled.
    while (rounds == before) std::this_thread::yield();
  }
  const int rounds_during = rounds;
  stop = true;
  holder.join();
  EXPECT_EQ(20, served);
  EXPECT_GT(rounds_during, 3);

  const int trickle = connect_to(server_->port());
  ASSERT_GE(trickle, 0);
  const std::string head = "GET /" + token_ + "/" + encode_file_path(file) + "/a HTTP/1.1\r\n" + host();
  const auto began = std::chrono::steady_clock::now();
  bool ended = false;
  for (char c : head) {
    if (::send(trickle, &c, 1, MSG_NOSIGNAL) != 1 || closed_within(trickle, 50ms)) {
      ended = true;
      break;
    }
  }
  ::close(trickle);
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
}

// Connections still sending their first head keep a share per peer address:
// a flood of them from one address pushes out its own oldest, never the one
// of another address.
TEST_F(FileServerTest, AFloodFromOnePeerEndsItsOwnWaitingConnectionsOnly) {
  FileServerOptions options;
  options.max_pending = 40;
  options.max_pending_per_peer = 16;
  start(options);
  TempDir dir;
  const std::string file = dir.write("a.mp3", "abc");

  const int own = connect_to(server_->port());
  ASSERT_GE(own, 0);
  const std::string request = "GET /" + token_ + "/" + encode_file_path(file) + "/a HTTP/1.1\r\n" + host() +
                              "Connection: close\r\n\r\n";
  ::send(own, request.data(), 10, MSG_NOSIGNAL);
  std::vector<int> flood;
  for (int i = 0; i < 100; ++i) {
    const int fd = connect_to(server_->port(), (127u << 24) | 2u);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /", 5, MSG_NOSIGNAL);
    flood.push_back(fd);
  }
  int ended = 0;
  for (int fd : flood) ended += closed_within(fd, 20ms) ? 1 : 0;
  EXPECT_GE(ended, 100 - 16);

  ::send(own, request.data() + 10, request.size() - 10, MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  pollfd entry{own, POLLIN, 0};
  while (::poll(&entry, 1, 2000) > 0) {
    const ssize_t got = ::recv(own, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(own);
  for (int fd : flood) ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("abc")) << answer;
}

TEST_F(FileServerTest, ATokenRequestBeyondTheServedCapIsAnsweredBusy) {
  FileServerOptions options;
  options.max_connections = 2;
  start(options);
  TempDir dir;
  const std::string file = dir.write("a.mp3", "abc");
  // Two kept connections, each after a whole answer, hold the two slots.
  const std::string kept = "GET /" + token_ + "/" + encode_file_path(file) + "/a HTTP/1.1\r\n" + host() + "\r\n";
  std::vector<int> holders;
  for (int i = 0; i < 2; ++i) {
    const int fd = connect_to(server_->port());
    ::send(fd, kept.data(), kept.size(), MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&entry, 1, 2000));
    char buffer[4096];
    ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
    holders.push_back(fd);
  }
  EXPECT_EQ(503, exchange(server_->port(), get(file)).status);
  for (int fd : holders) ::close(fd);
}

TEST_F(FileServerTest, APostRunsABodyCommandWithTheBodyAsItsBytes) {
  start();
  const std::string args = "%7B%22fileName%22%3A%22%E6%AD%8C.mp3%22%7D";  // {"fileName":"歌.mp3"}
  // A NUL, a byte that is not valid UTF-8 by itself and 0xFF: any handling of the body as text
  // would shorten or change it. The length is explicit because the first byte is the NUL.
  const std::string body("\0\x80\xff", 3);
  const std::string target = "/" + token_ + "/commands/save_downloaded_file?args=" + args;
  const Response saved =
      exchange(server_->port(), "POST " + target + " HTTP/1.1\r\n" + host() +
                                    "Content-Length: 3\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(200, saved.status) << saved.head;
  EXPECT_EQ(R"({"id":null,"ok":true,"value":"/saved/path"})", saved.body);
  ASSERT_EQ(1u, calls_.size());
  EXPECT_EQ("save_downloaded_file", calls_[0].name);
  // The arguments come from the query alone; the bytes are handed over separately and not as a
  // "bytes" field.
  EXPECT_EQ((Json{{"fileName", "歌.mp3"}}), calls_[0].args);
  EXPECT_EQ(body, calls_[0].body);

  // This command exists for the page but takes no body, so a POST to it is answered as not found.
  const std::string other = "/" + token_ + "/commands/read_local_file_bytes";
  EXPECT_EQ(404, exchange(server_->port(), "POST " + other + " HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n").status);
  // Without a Content-Length the server cannot know how much body to wait for, so it refuses
  // instead of guessing.
  EXPECT_EQ(411, exchange(server_->port(), "POST " + target + " HTTP/1.1\r\n" + host() + "\r\n").status);
  EXPECT_EQ(405, exchange(server_->port(), "GET " + target + " HTTP/1.1\r\n" + host() + "\r\n").status);
  // Still the one call from above: the three refusals did not reach the callback.
  EXPECT_EQ(1u, calls_.size());
}

// A command that takes no bytes runs from an empty POST, and a large answer
// (a folder's scan: megabytes of JSON) arrives whole, as the bridge gives it.
TEST_F(FileServerTest, AnEmptyPostRunsACommandAndAnswersALargeAnswerWhole) {
  Json entries = Json::array();
  for (int i = 0; i < 20'000; ++i) entries.push_back({{"path", "/音乐/歌手/专辑/" + std::to_string(i) + ".mp3"}, {"fileSize", i}});
  const Json scan{{"directory", "/音乐"}, {"entries", entries}};
  reply_ = [&](const std::string&) { return command_ok(JsonText{scan.dump()}); };
  FileServerOptions options;
  options.body_commands.insert("scan_audio_directory");
  start(std::move(options));
  const std::string args = "%7B%22directory%22%3A%22%2F%E9%9F%B3%E4%B9%90%22%7D";  // {"directory":"/音乐"}
  const std::string target = "/" + token_ + "/commands/scan_audio_directory?args=" + args;
  const Response answered =
      exchange(server_->port(), "POST " + target + " HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n", 20s);
  EXPECT_EQ(200, answered.status) << answered.head;
  EXPECT_GT(answered.body.size(), std::size_t{1} << 20);
  const Json parsed = Json::parse(answered.body);
  EXPECT_EQ(true, parsed["ok"]);
  EXPECT_EQ(scan, parsed["value"]);
  ASSERT_EQ(1u, calls_.size());
  EXPECT_EQ((Json{{"directory", "/音乐"}}), calls_[0].args);
  EXPECT_EQ("", calls_[0].body);
}

// A body arrives in pieces: some with the head, the rest in sends of
// different sizes with pauses between them. It reaches the command whole and
// in order; a body cut short runs nothing.
TEST_F(FileServerTest, APostBodyInPiecesReachesTheCommandWholeAndACutOneRunsNothing) {
  start();
  // 3 MiB and 17 bytes, so the body does not end on a round block boundary.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  // The first term repeats every 256 bytes; the second adds one for each block of 4096, so
  // neighbouring blocks differ. Byte 0 is 0 and byte 4096 is 1, which makes a swapped, lost or
  // repeated block show up.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  const std::string target = "/" + token_ + "/commands/save_downloaded_file?args=%7B%7D";
  const auto head = [&](std::size_t length) {
    return "POST " + target + " HTTP/1.1\r\n" + host() + "Content-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
  };

  const int fd = connect_to(server_->port());
  ASSERT_GE(fd, 0);
  const std::string first = head(body.size()) + body.substr(0, 1000);
  ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
  // Starts at 1000 because those bytes went out with the head. The piece sizes run 1, 4103, 32817,
  // 233815 and so on, mixing tiny and large sends without random numbers, so a failure can be
  // repeated.
  for (std::size_t at = 1000, piece = 1; at < body.size(); piece = piece * 7 % 1'000'003 + 4096) {
    const std::size_t size = std::min(piece, body.size() - at);
    ASSERT_EQ(static_cast<ssize_t>(size), ::send(fd, body.data() + at, size, MSG_NOSIGNAL));
    at += size;
    if (piece % 3 == 0) std::this_thread::sleep_for(2ms);
  }
  std::string answer;
  char buffer[4096];
  // Reads until the server closes, which works because the head asks for "Connection: close".
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  ASSERT_EQ(1u, calls_.size());
  // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of raw bytes.
  EXPECT_TRUE(calls_[0].body == body) << "body of " << calls_[0].body.size() << " bytes differs";

  const int cut = connect_to(server_->port());
  ASSERT_GE(cut, 0);
  // The head promises over 3 million bytes but only 200,000 follow. Closing the sending side then
  // tells the server that no more will come.
  const std::string partial = head(body.size()) + body.substr(0, 200'000);
  ::send(cut, partial.data(), partial.size(), MSG_NOSIGNAL);
  ::shutdown(cut, SHUT_WR);
  EXPECT_TRUE(closed_within(cut, 2s));
  ::close(cut);
  // The count did not grow, so the part that arrived was not handed to the command.
  EXPECT_EQ(1u, calls_.size());
}


// Many heads in one answer: each file's first bytes (or its error) in the
// order asked, a FIFO refused without being opened, and requests beyond the
// limits refused before anything is read.
TEST_F(FileServerTest, ReadsTheHeadsOfManyFilesInOneAnswer) {
  TempDir dir;
  const std::string small = dir.write("短.mp3", "abc");
  // The length is 10,004 bytes, so the offset 9998 used below leaves exactly two x and "tail".
  const std::string long_file = dir.write("长.flac", std::string(10000, 'x') + "tail");
  ASSERT_EQ(0, ::mkfifo((dir / "管道.mp3").c_str(), 0600));
  start();
  const auto post = [&](const std::string& body) {
    return exchange(server_->port(), "POST /" + token_ + "/commands/read_file_heads HTTP/1.1\r\n" + host() +
                                         "Content-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body);
  };
  // Good and bad items are mixed to show that one failure does not stop the others. A relative
  // path is refused like a missing file. A maxBytes of 0 and an offset past the end are no errors
  // and give empty parts.
  const Json items = Json::array({
      {{"path", small}, {"maxBytes", 4096}},
      {{"path", long_file}, {"maxBytes", 5}},
      {{"path", dir / "管道.mp3"}, {"maxBytes", 10}},
      {{"path", dir / "不存在.mp3"}, {"maxBytes", 10}},
      {{"path", "relative.mp3"}, {"maxBytes", 10}},
      {{"path", small}, {"maxBytes", 0}},
      {{"path", long_file}, {"maxBytes", 100}, {"offset", 9998}},
      {{"path", long_file}, {"maxBytes", 10}, {"offset", 20000}},
  });
  const Response heads = post(items.dump());
  ASSERT_EQ(200, heads.status) << heads.head;
  ASSERT_NE(std::string::npos, heads.head.find("Transfer-Encoding: chunked")) << heads.head;
  // The answer arrives in chunks: joined, they are the parts.
  std::string joined;
  // Each chunk is its size in hexadecimal, a line break, the data and another line break; a size
  // of 0 ends the list. A size line of "b" means 11 bytes. Chunk borders need not match part
  // borders, so everything is joined before it is split.
  for (std::size_t at = 0;;) {
    const std::size_t line_end = heads.body.find("\r\n", at);
    ASSERT_NE(std::string::npos, line_end);
    const std::size_t size = std::stoul(heads.body.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    joined += heads.body.substr(line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  struct Part {
    std::uint32_t kind;
    std::string bytes;
  };
  std::vector<Part> parts;
  // A part is an 8-byte header, kind and then length, followed by that many bytes. "abc" takes 11
  // bytes: four for kind 0, four for length 3 and the text. The loop stops when less than a header
  // is left.
  for (std::size_t at = 0; at + 8 <= joined.size();) {
    const auto u32 = [&](std::size_t from) {
      std::uint32_t value = 0;
      // The numbers are little-endian, so the bytes are taken from the last to the first: 05 00 00
      // 00 gives 5. The cast keeps a byte above 0x7F from becoming negative and spoiling the upper
      // bits.
      for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(joined[from + static_cast<std::size_t>(i)]);
      return value;
    };
    const std::uint32_t kind = u32(at);
    const std::uint32_t length = u32(at + 4);
    parts.push_back({kind, joined.substr(at + 8, length)});
    at += 8 + length;
  }
  // Exactly one part per item, failed ones included, since a part carries no path and is matched
  // to its item by position alone.
  ASSERT_EQ(items.size(), parts.size());
  EXPECT_EQ(0u, parts[0].kind);
  EXPECT_EQ("abc", parts[0].bytes);
  EXPECT_EQ(0u, parts[1].kind);
  EXPECT_EQ("xxxxx", parts[1].bytes);
  // Kind 1 marks a part whose bytes are an error text instead of file content.
  for (std::size_t i : {2, 3, 4}) {
    EXPECT_EQ(1u, parts[i].kind) << i;
    EXPECT_EQ("文件不存在，请重新选择", parts[i].bytes) << i;
  }
  EXPECT_EQ(0u, parts[5].kind);
  EXPECT_EQ("", parts[5].bytes);
  EXPECT_EQ("xxtail", parts[6].bytes);
  EXPECT_EQ(0u, parts[7].kind);
  EXPECT_EQ("", parts[7].bytes);

  struct Refusal {
    std::string body;
    int status;
  };
  // Malformed requests give 400 and too large ones 413. 16777217 is one byte over 16 MiB for a
  // single item. Four items of 16 MiB are within the limit each, but one more byte takes the sum
  // over 64 MiB. The last body is one byte over 1 MiB and is refused for its size, although it is
  // no valid JSON either.
  const Refusal refusals[] = {
      {"not json", 400},
      {R"({"path":"/a","maxBytes":1})", 400},
      {R"([{"path":"/a","maxBytes":-1}])", 400},
      {R"([{"path":1,"maxBytes":1}])", 400},
      {R"([{"path":"/a","maxBytes":1,"offset":-5}])", 400},
      {R"([{"path":"/a","maxBytes":16777217}])", 413},
      {Json::array({{{"path", small}, {"maxBytes", 16 * 1024 * 1024}}, {{"path", small}, {"maxBytes", 16 * 1024 * 1024}},
                    {{"path", small}, {"maxBytes", 16 * 1024 * 1024}}, {{"path", small}, {"maxBytes", 16 * 1024 * 1024}},
                    {{"path", small}, {"maxBytes", 1}}})
           .dump(),
       413},
      {std::string(1024 * 1024 + 1, ' '), 413},
  };
  for (const Refusal& refusal : refusals) {
    // Only the start of the body goes into the message, as one of them is over a megabyte long.
    EXPECT_EQ(refusal.status, post(refusal.body).status) << refusal.body.substr(0, 80);
  }
  // The server answers this command itself, so none of these requests reached the callback.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace sonwick
