/*
 * Runs the upload_local_song command against real loopback sockets. OneShotService accepts one
 * connection on its own thread, collects the request by its Content-Length, notes whether the
 * client shut its sending side, then sends a canned reply. Each test writes a file into a TempDir,
 * builds arguments with upload_args and runs the command through a CommandHarness. The success
 * cases then check the returned status and body, the recorded request, or both. The refusal cases
 * need no service, because the command has to answer before it connects.
 */
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "commands/tests/fakes.hpp"
#include "commands/tests/temp_dir.hpp"

namespace sonwick {
namespace {

using testing::CommandHarness;
using testing::TempDir;

// A service on a loopback port that takes one request whole and answers it
// with a fixed reply.
class OneShotService {
 public:
  // The socket listens before the thread starts, so a client can connect as soon as the
  // constructor returns, even if accept has not run yet.
  explicit OneShotService(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port lets the kernel pick a free port; getsockname reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started in the body rather than the initialiser list, because serve() uses request_ and
    // half_closed_, which are declared, and so initialised, after thread_.
    thread_ = std::thread([this] { serve(); });
  }
  // If no client ever came, the thread still sits in accept; the shutdown makes that call fail so
  // that join can return. The descriptor is closed only after the join, when the thread no longer
  // uses it.
  ~OneShotService() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/songs/upload"; }
  // Valid once the command answered.
  const std::string& request() const { return request_; }
  // Whether the sender ended its side before the answer came.
  bool half_closed() const { return half_closed_; }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[65536];
    // The client keeps its side open while it waits, so the end of the request must be found by
    // counting bytes, not by waiting for end of stream.
    for (;;) {
      const std::size_t head_end = request_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // The match is case-sensitive, and 16 is the length of "Content-Length: ". stoul stops at
        // the carriage return after the digits; without the header the body counts as empty.
        const std::size_t at = request_.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
        // With the blank line found at 200 and a length of 50, the request is whole at 200 + 4 +
        // 50 = 254 bytes.
        if (request_.size() >= head_end + 4 + length) break;
      }
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
    }
    // The answer follows a short look at the connection: a sender that
    // shuts its side after the request shows it within this time.
    pollfd entry{fd, POLLRDHUP, 0};
    // Waits up to 100 ms, but returns at once when the peer shuts down. A timeout gives 0 and
    // leaves the flag false.
    half_closed_ = ::poll(&entry, 1, 100) > 0 && (entry.revents & (POLLRDHUP | POLLHUP)) != 0;
    ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
  bool half_closed_ = false;
};

// The command takes its body as a list of byte values, so "[0" becomes [91, 48]. The cast keeps
// bytes above 127 from turning negative where char is signed.
Json byte_list(std::string_view text) {
  Json list = Json::array();
  for (char c : text) list.push_back(static_cast<unsigned char>(c));
  return list;
}

// The temporary stream closes at the end of the statement, so the content is flushed before the
// command opens the file.
void write(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The size is the caller's claim, which tests may set wrong on purpose; 0 turns the command's size
// comparison off. The lyric part claims 6 of the 7 bytes given here, which passes, since only a
// shortage is refused.
Json upload_args(const std::string& url, const std::string& path, std::uint64_t size) {
  return Json{{"url", url},
              {"token", "tok"},
              {"file", {{"path", path}, {"fileName", "歌 \"一\".flac"}, {"fileSize", size}, {"contentType", "audio/flac"}}},
              {"parts", Json::array({{{"name", "lyricFile"}, {"fileName", "歌.lrc"}, {"contentType", "text/plain"}, {"length", 6}}})},
              {"fields", Json::array({Json::array({"title", "歌"}), Json::array({"singerId", "7"})})},
              {"bytes", byte_list("[00:01]")}};
}

TEST(UploadCommands, SendsTheAudioFromDiskInTheServicesMultipartShape) {
  TempDir dir;
  // The explicit length of 13 keeps the bytes after the embedded NUL, which a plain C string would
  // drop.
  const std::string audio = std::string("fLaC\0\1\2 audio", 13);
  write(dir / "歌.flac", audio);
  OneShotService service("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 28\r\n\r\n{\"code\":200,\"data\":{\"id\":5}}");
  CommandHarness h;
  auto args = upload_args(service.url(), dir / "歌.flac", audio.size());
  args["bytes"] = byte_list("[00:01");
  const auto answer = h.run("upload_local_song", args);
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  EXPECT_EQ(200, (*answer.value)["status"]);
  EXPECT_EQ("{\"code\":200,\"data\":{\"id\":5}}", (*answer.value)["body"]);

  const std::string& request = service.request();
  const std::size_t head_end = request.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, head_end);
  const std::string head = request.substr(0, head_end);
  const std::string body = request.substr(head_end + 4);
  EXPECT_EQ(0u, head.find("POST /api/songs/upload HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, head.find("\r\nAuthorization: Bearer tok"));
  EXPECT_NE(std::string::npos, head.find("\r\nContent-Length: " + std::to_string(body.size())));
  const std::string marker = "multipart/form-data; boundary=";
  const std::size_t at = head.find(marker);
  ASSERT_NE(std::string::npos, at);
  // If this is the last header, the inner find gives npos and the count becomes huge; substr then
  // stops at the end of head.
  const std::string boundary = head.substr(at + marker.size(), head.find("\r\n", at) - at - marker.size());
  // The order is part of the check: audio first, then the parts, then the fields. Quotes in the
  // file name become %22, while the Chinese characters stay as raw UTF-8.
  const std::string expected =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"歌 %22一%22.flac\"\r\n" +
      "Content-Type: audio/flac\r\n\r\n" + audio + "\r\n" +
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"lyricFile\"; filename=\"歌.lrc\"\r\n" +
      "Content-Type: text/plain\r\n\r\n[00:01\r\n" +
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n歌\r\n" +
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"singerId\"\r\n\r\n7\r\n" +
      "--" + boundary + "--\r\n";
  EXPECT_EQ(expected, body);
}

TEST(UploadCommands, SmallFilesWaitForTheAnswerOnAnOpenConnection) {
  // Every size gets a fresh service, because one instance serves a single connection.
  for (const std::size_t size : {5u * 1024, 20u * 1024, 60u * 1024}) {
    TempDir dir;
    const std::string audio = std::string(size, 'a');
    write(dir / "a.flac", audio);
    OneShotService service("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 28\r\n\r\n{\"code\":200,\"data\":{\"id\":5}}");
    CommandHarness h;
    const auto answer = h.run("upload_local_song", upload_args(service.url(), dir / "a.flac", size));
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    EXPECT_EQ(200, (*answer.value)["status"]) << size;
    EXPECT_FALSE(service.half_closed()) << size;
    EXPECT_NE(std::string::npos, service.request().find(audio)) << size;
  }
}

TEST(UploadCommands, PassesTheServicesStatusAndChunkedAnswerOn) {
  TempDir dir;
  write(dir / "a.flac", "abc");
  // The chunks of 5 and 9 bytes join to the 14 bytes {"code":413}xx. The split inside a key and
  // the trailing xx show that the body is passed on as text, not parsed.
  OneShotService service(
      "HTTP/1.1 413 Payload Too Large\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"cod\r\n9\r\ne\":413}xx\r\n0\r\n\r\n");
  CommandHarness h;
  auto args = upload_args(service.url(), dir / "a.flac", 3);
  const auto answer = h.run("upload_local_song", args);
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  // An HTTP error status is still a successful command; the caller judges the status itself.
  EXPECT_EQ((Json{{"status", 413}, {"body", "{\"code\":413}xx"}}), *answer.value);
}

TEST(UploadCommands, RefusesWhatItCannotSendWithoutSendingIt) {
  TempDir dir;
  write(dir / "a.flac", "abcd");
  CommandHarness h;
  // Changed since it was queued: nothing is sent.
  EXPECT_EQ((Json{{"changed", true}}), h.run("upload_local_song", upload_args("http://127.0.0.1:9/x", dir / "a.flac", 3)).value);
  EXPECT_EQ("文件不存在，请重新选择", h.run("upload_local_song", upload_args("http://127.0.0.1:9/x", dir / "gone.flac", 3)).error);
  // A folder can be opened for reading, so it is the regular-file check that refuses it, with the
  // same message as a missing file.
  EXPECT_EQ("文件不存在，请重新选择", h.run("upload_local_song", upload_args("http://127.0.0.1:9/x", dir.path(), 0)).error);
  // https is sent as http is; other schemes and malformed addresses are not.
  for (const char* url : {"ftp://x/", "http://", "http://u@h/x", "http://h:x/"}) {
    // A find result of 0 means the error starts with this text; a missing error becomes "" and
    // fails the check.
    EXPECT_EQ(0u, h.run("upload_local_song", upload_args(url, dir / "a.flac", 4)).error.value_or("").find("invalid args `url`")) << url;
  }
  auto args = upload_args("http://127.0.0.1:9/x", dir / "a.flac", 4);
  args["bytes"] = byte_list("short");  // the lyric part claims 6 bytes
  EXPECT_EQ(0u, h.run("upload_local_song", args).error.value_or("").find("invalid args `parts`"));
  // A line break would start a header of the caller's making.
  auto in_url = upload_args("http://127.0.0.1:9/x\r\nX-Evil: 1", dir / "a.flac", 4);
  auto in_token = upload_args("http://127.0.0.1:9/x", dir / "a.flac", 4);
  in_token["token"] = "tok\r\nX-Evil: 1";
  auto in_type = upload_args("http://127.0.0.1:9/x", dir / "a.flac", 4);
  in_type["file"]["contentType"] = "audio/flac\r\nX-Evil: 1";
  auto in_part = upload_args("http://127.0.0.1:9/x", dir / "a.flac", 4);
  // The length of 12 keeps the NUL and the x after it, so this case covers a NUL rather than a
  // line break.
  in_part["parts"][0]["contentType"] = std::string("text/plain\0x", 12);
  for (const auto& bad : {in_url, in_token, in_type, in_part}) {
    EXPECT_EQ(0u, h.run("upload_local_song", bad).error.value_or("").find("invalid args")) << bad.dump();
  }
}

// The probe socket borrows a port from the kernel and closes it without ever listening, so
// connecting there should be refused.
TEST(UploadCommands, AServiceThatCannotBeReachedIsALoadFailure) {
  TempDir dir;
  write(dir / "a.flac", "abc");
  // A port that was just free.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  CommandHarness h;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/songs/upload";
  EXPECT_EQ(0u, h.run("upload_local_song", upload_args(url, dir / "a.flac", 3)).error.value_or("").find("Load failed"));
}

}  // namespace
}  // namespace sonwick
