// Load on loopback: concurrent lists and streams without errors; slow, idle
// and oversized clients that neither stall the service nor grow it.
#include "fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace sonwick::test {
namespace {

using namespace std::chrono_literals;

// These tests put the running service under load and check that it stays correct, quick and small.
// One drives lists and streams from several threads, one holds many unfinished connections while
// timing health requests, and one sends very large bodies while watching the process's memory
// through /proc. The memory checks depend on order: reset the peak, read the current size, send
// the body, then read the peak.
class Load : public ServiceTest {};

TEST_F(Load, ConcurrentListsAndStreamsAllSucceed) {
  Account a = new_user();
  long long singer = make_singer(a.token, "并发歌手");
  std::vector<long long> songs;
  for (int i = 0; i < 5; ++i) songs.push_back(make_song(a.token, singer, "并发 " + std::to_string(i)));
  // Eight threads of 40 requests make 320, the number of successes expected at the end.
  const int threads = 8, per_thread = 40;
  std::atomic<int> ok{0}, failed{0};
  // A stalled service makes the loops stop early instead of running on; the count then falls short
  // of 320 and the test fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before these variables go
    // out of scope.
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread && std::chrono::steady_clock::now() < deadline; ++i) {
        // The parity of i + t mixes the two kinds of request: thread 0 starts with a list while
        // thread 1 starts with a stream.
        Response r = (i + t) % 2 == 0
                         ? client().get("/api/songs?pageNum=1&pageSize=50&keyword=并发", a.token)
                         : client().get("/api/songs/" + std::to_string(songs[i % songs.size()]) + "/stream", a.token);
        // A 200 is not enough: a list must report all five songs, and a stream must return the
        // exact bytes of the sample file.
        bool good = r.status == 200 && ((i + t) % 2 == 0 ? r.code() == 200 && r.data()["total"] == 5 : r.body == tiny_wav());
        (good ? ok : failed)++;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(threads * per_thread, ok.load());
  EXPECT_TRUE(server().alive());
}

TEST_F(Load, HealthAnswersWhileSlowAndIdleConnectionsAreHeld) {
  // 64 connections from one address: idle ones, ones that send a header line
  // every second, and uploads that announce 500 MB and send nothing.
  std::vector<std::unique_ptr<RawConnection>> idle, slow, announced;
  // The remainder by three deals out the kinds: 22 idle connections, 21 slow ones and 21 announced
  // uploads.
  for (int i = 0; i < 64; ++i) {
    auto c = std::make_unique<RawConnection>(server().port());
    ASSERT_GE(c->fd, 0);
    if (i % 3 == 1) {
      // The blank line that ends a head is left out, so the X-Slow lines sent later still belong
      // to this same unfinished request.
      c->send_text("GET /api/songs HTTP/1.1\r\nHost: 127.0.0.1\r\n");
      slow.push_back(std::move(c));
    } else if (i % 3 == 2) {
      c->send_text("POST /api/songs/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 524288000\r\n\r\n");
      announced.push_back(std::move(c));
    } else {
      idle.push_back(std::move(c));
    }
  }
  for (int round = 0; round < 6; ++round) {
    for (auto& c : slow) c->send_text("X-Slow: " + std::to_string(round) + "\r\n");
    auto start = std::chrono::steady_clock::now();
    auto r = client().get("/api/health");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(200, r.status) << "round " << round;
    EXPECT_LT(took, 1s) << "round " << round << ": "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(server().alive());
}

// The service's resident memory and its peak since the last reset, in bytes.
std::uint64_t status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps a field from matching a longer name. For "VmRSS:   2048 kB", stoull skips
    // the blanks, stops at the unit and gives 2048, returned as 2097152 bytes.
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  // Zero means the file could not be read or has no such field.
  return 0;
}

// Writing 5 to clear_refs sets the kernel's peak, VmHWM, back to the current resident size. The
// temporary stream closes at the end of the statement, so the reset is done on return.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Sends a request announcing `length` bytes of multipart body and keeps
// sending until the service answers; returns the answer's status (0 when
// none came within a minute).
int send_large_body(int port, const std::string& token, std::uint64_t length) {
  RawConnection c(port);
  if (c.fd < 0) return 0;
  std::string head = "POST /api/songs/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                     std::to_string(length) + "\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  head += "\r\n";
  // Holds what the socket has not yet taken: first the head, then one slice of the body after
  // another.
  std::string pending = head;
  std::string chunk = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.wav\"\r\n\r\n";
  // Filler brings the chunk to 1 MiB. When it is sent again, its leading boundary follows an x
  // rather than a line break, so it counts as content.
  chunk.resize(1 << 20, 'x');
  std::uint64_t sent_body = 0;
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd, POLLIN, 0};
    // Writability is asked for only while something is left to send; otherwise poll would return
    // at once each time and the loop would spin while waiting for the answer.
    if (!pending.empty() || sent_body < length) p.events |= POLLOUT;
    if (poll(&p, 1, 1000) <= 0) continue;
    // Reading comes before writing, so an answer given before the body is finished is picked up
    // rather than buried under more sending.
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
      if (answer.find("\r\n\r\n") != std::string::npos) break;
      continue;
    }
    if (p.revents & POLLOUT) {
      if (pending.empty()) {
        pending = chunk.substr(0, static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), length - sent_body)));
        // Bytes are counted when queued, not when sent, which is why the poll condition also looks
        // at pending.
        sent_body += pending.size();
      }
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test program. MSG_DONTWAIT returns to the loop when the socket is full, so
      // the answer and the deadline are still watched.
      ssize_t n = ::send(c.fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    } else if (p.revents & (POLLHUP | POLLERR)) {
      break;
    }
  }
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}

TEST_F(Load, BodiesAreCheckedBeforeTheyAreReadAndUploadsStreamToDisk) {
  Account owner = new_user();
  Account viewer = member_with_role(owner, "VIEWER");
  // The allowance is 20 MiB against bodies of 200 MiB and about 96 MB, so holding a whole body in
  // memory cannot go unnoticed.
  const std::uint64_t kGrowth = 20u << 20;
  pid_t pid = server().pid();
  struct Case {
    const char* what;
    std::string token;
    int status;
  } cases[] = {{"no token", "", 401}, {"unknown token", "0123456789abcdef", 401}, {"viewer", viewer.token, 403}};
  for (const auto& c : cases) {
    reset_peak(pid);
    std::uint64_t before = status_kb(pid, "VmRSS");
    EXPECT_EQ(c.status, send_large_body(server().port(), c.token, 200u << 20)) << c.what;
    std::uint64_t peak = status_kb(pid, "VmHWM");
    EXPECT_LE(peak, before + kGrowth) << c.what << ": grew by " << (peak - before) / 1024 << " KiB";
  }
  // An editor's large upload goes to disk on its way in, not to memory.
  long long singer = make_singer(owner.token, "大文件歌手");
  std::string big = tiny_wav(6000);  // 96 MB
  reset_peak(pid);
  std::uint64_t before = status_kb(pid, "VmRSS");
  auto r = client().upload("/api/songs/upload",
                           {{"file", big, "big.wav", "audio/wav"}, {"title", "大文件", "", ""}, {"singerId", std::to_string(singer), "", ""}},
                           owner.token);
  std::uint64_t peak = status_kb(pid, "VmHWM");
  EXPECT_EQ(200, r.code()) << r.body;
  EXPECT_LE(peak, before + kGrowth) << "grew by " << (peak - before) / 1024 << " KiB";
  // Reading the song back shows that the upload was stored at its full length.
  EXPECT_EQ(big.size(), client().get("/api/songs/" + std::to_string(r.data()["id"].get<long long>()) + "/stream", owner.token).body.size());
  EXPECT_TRUE(server().alive());
}

}  // namespace
}  // namespace sonwick::test
