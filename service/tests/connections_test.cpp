// The connection layer: requests are framed strictly, slow bodies from
// strangers never take the workers, and a request whose client half-closes
// after sending it is still answered.
#include "fixture.hpp"

#include <chrono>
#include <thread>

namespace sonwick::test {
namespace {

using namespace std::chrono_literals;

// Each test writes hand-made HTTP bytes through RawConnection and judges the service by what comes
// back on the socket. answer_statuses reduces those bytes to a list of final statuses, and
// comparing that list with a one-element vector checks both the status and that there was exactly
// one answer. Where it matters, the closed flag filled by receive shows whether the service also
// gave up the connection. The tests use the server, client and accounts of the shared fixture, and
// each opens its own raw connections.
class Connections : public ServiceTest {};

// Status lines of the answers in what a connection received.
std::vector<int> answer_statuses(const std::string& received) {
  std::vector<int> out;
  for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    // A match counts at the very start, after a line break, or right after a closing brace,
    // because a JSON body may end without a line break and the next answer on the connection then
    // follows it directly. Text elsewhere inside a body is passed over.
    if (at == 0 || received.compare(at - 2, 2, "\r\n") == 0 || received[at - 1] == '}') {
      // The prefix "HTTP/1.1 " is nine characters long, so at + 9 is the first digit, and atoi
      // stops at the space: "HTTP/1.1 400 Bad Request" gives 400.
      int status = std::atoi(received.c_str() + at + 9);
      // Interim answers such as 100 Continue precede the real one and are not counted.
      if (status >= 200) out.push_back(status);
    }
  }
  return out;
}

TEST_F(Connections, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  // The head is left open, without its blank line, so that each case can add its own framing
  // headers and then end it.
  const std::string login = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  const std::string body = "{\"phone\":\"13800000000\"}";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // A complete request in its own right, used as the body of another. If the service ignored the
  // announced length, it would read this as a second request and the list of statuses would not be
  // the single 400.
  const std::string next = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a GET with a body that is a request", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                                  std::to_string(next.size()) + "\r\n\r\n" + next, 400},
      {"two different lengths", login + length + "Content-Length: 5\r\n\r\n" + body, 400},
      {"the same length twice", login + length + length + "\r\n" + body, 400},
      {"a list of lengths", login + "Content-Length: 5, 5\r\n\r\n" + body, 400},
      {"a signed length", login + "Content-Length: +5\r\n\r\n" + body, 400},
      {"a length and chunked", login + length + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked, then identity", login + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 501},
      {"an unknown coding", login + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"chunked twice", login + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked in HTTP/1.0", "POST /api/auth/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"a space before the colon", login + "Content-Length : 5\r\n\r\n" + body, 400},
      {"a folded header line", login + length + "X-Note: a\r\n b\r\n\r\n" + body, 400},
      {"a bare line feed in a header", login + length + "X-Note: a\nTransfer-Encoding: chunked\r\n\r\n" + body, 400},
      {"a bad chunk size", login + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400},
      {"no host", "GET /api/health HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET /api/health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"another version", "GET /api/health HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"a sign-in body over its limit", login + "Content-Length: 20000\r\n\r\n" + std::string(20000, ' '), 413},
  };
  for (const auto& c : cases) {
    RawConnection conn(server().port());
    ASSERT_GE(conn.fd, 0);
    conn.send_text(c.request);
    bool closed = false;
    std::string received = conn.receive(5000, &closed);
    // The whole list is compared, so an extra answer to leftover bytes fails just as a wrong
    // status does.
    EXPECT_EQ(std::vector<int>{c.status}, answer_statuses(received)) << c.what << ":\n" << received.substr(0, 300);
    // Once the framing is in doubt there is no telling where the next request begins, so the
    // connection must not be reused.
    EXPECT_TRUE(closed) << c.what;
  }
  // Well-framed bodies, plain and chunked, still reach the route.
  const std::string chunked_body = "{\"phone\":\"1\"}";
  // The 13 characters of the body go out as chunks of 5 and 8. Chunk sizes are hexadecimal while
  // to_string writes decimal; the two agree here only because 8 is a single digit, so a longer
  // body needs hex formatting.
  std::string chunked = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\n" + chunked_body.substr(0, 5) +
                        "\r\n" + std::to_string(chunked_body.size() - 5) + "\r\n" + chunked_body.substr(5) + "\r\n0\r\n\r\n";
  for (const std::string& request : {login + length + "Connection: close\r\n\r\n" + body, chunked}) {
    RawConnection conn(server().port());
    conn.send_text(request);
    std::string received = conn.receive(5000);
    // The route refuses these sign-ins with 400 as well, so the status alone would not tell its
    // answer from a framing error; the message checked next does.
    EXPECT_EQ(std::vector<int>{400}, answer_statuses(received)) << received;
    EXPECT_NE(std::string::npos, received.find("请输入")) << "the route's own answer: " << received;
  }
  // The service must still be answering after all the malformed requests.
  EXPECT_EQ(200, client().get("/api/health").status);
}

TEST_F(Connections, HealthAnswersWithinASecondWhileSixteenSlowBodiesAreHeld) {
  // Sixteen sign-ins from one address announce a body and send it a byte
  // at a time.
  std::vector<std::unique_ptr<RawConnection>> slow;
  // The vector keeps the connections open until the test ends, so the probes and the signed-in
  // request below all run while the bodies are pending.
  for (int i = 0; i < 16; ++i) {
    auto c = std::make_unique<RawConnection>(server().port());
    ASSERT_GE(c->fd, 0);
    // One byte of the announced 1000 is sent here and each of the four probes adds one more, so at
    // 5 bytes the body is still far from complete.
    c->send_text("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 1000\r\n\r\n{");
    slow.push_back(std::move(c));
  }
  for (int probe = 0; probe < 4; ++probe) {
    // A fresh byte before each probe makes these bodies slow rather than silent.
    for (auto& c : slow) c->send_text(" ");
    // From another address, as another person would.
    RawConnection health(server().port(), "127.0.0.2");
    ASSERT_GE(health.fd, 0);
    // The clock starts after the connection is made and covers only the request and its answer.
    auto start = std::chrono::steady_clock::now();
    health.send_text("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string received = health.receive(1000);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::vector<int>{200}, answer_statuses(received)) << "probe " << probe;
    EXPECT_LT(took, 1s) << "probe " << probe;
  }
  // A signed-in request is served too.
  Account a = new_user();
  EXPECT_EQ(200, client().get("/api/songs", a.token).code());
}

TEST_F(Connections, ABodyThatDoesNotArriveInTimeIsAnswered408AndClosed) {
  RawConnection conn(server().port());
  ASSERT_GE(conn.fd, 0);
  // Nine of the 100 announced bytes are sent and nothing follows, so only a time limit in the
  // service can end this request.
  conn.send_text("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 100\r\n\r\n{\"phone\":");
  bool closed = false;
  // The limit given here has to outlast the service's own wait for the body, or the 408 and the
  // close would not be seen.
  std::string received = conn.receive(20000, &closed);
  EXPECT_EQ(std::vector<int>{408}, answer_statuses(received)) << received;
  EXPECT_TRUE(closed);
}

TEST_F(Connections, ARequestWhoseClientHalfClosesIsAnswered) {
  Account a = new_user();
  long long singer = make_singer(a.token, "半关闭歌手");
  struct Case {
    const char* what;
    std::string content_type;
    std::string body;
    std::string path;
    int code;
  };
  // The boundary must not occur inside any of the values, or the form would be split in the wrong
  // place.
  std::string boundary = "halfclosedboundary";
  std::string form;
  // Each tuple is a name, a value and a file name. An empty file name makes a plain field, without
  // a filename or a content type.
  for (const auto& [name, value, file] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"file", tiny_wav(1), "small.wav"}, {"title", "半关闭上传", ""}, {"singerId", std::to_string(singer), ""}}) {
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!file.empty()) form += "; filename=\"" + file + "\"\r\nContent-Type: audio/wav";
    form += "\r\n\r\n" + value + "\r\n";
  }
  // The two extra dashes mark the last boundary; without them the form has no end.
  form += "--" + boundary + "--\r\n";
  const Case cases[] = {
      {"a 16 KB upload", "multipart/form-data; boundary=" + boundary, form, "/api/songs/upload", 200},
      {"a small JSON body", "application/json", "{\"name\":\"半关闭新歌手\"}", "/api/singers", 200},
  };
  for (const auto& c : cases) {
    RawConnection conn(server().port());
    ASSERT_GE(conn.fd, 0);
    conn.send_text("POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + a.token +
                   "\r\nContent-Type: " + c.content_type + "\r\nContent-Length: " + std::to_string(c.body.size()) +
                   "\r\n\r\n" + c.body);
    // Only the sending side is shut, after the complete body has been written. The service sees
    // the end of input right behind a whole request and must not take it for a client that has
    // left, since the receiving side still waits for the answer.
    conn.shut_down_sending();
    std::string received = conn.receive(10000);
    // Success is checked at both levels: the HTTP status here, and the code inside the JSON body
    // below.
    EXPECT_EQ(std::vector<int>{200}, answer_statuses(received)) << c.what << ": " << received.substr(0, 300);
    EXPECT_NE(std::string::npos, received.find("\"code\":200")) << c.what;
  }
}

}  // namespace
}  // namespace sonwick::test
