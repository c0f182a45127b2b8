// A song upload that the host sends itself: the multipart request of the
// service's upload call through the host's HTTP client (http or https),
// the audio part read from disk a piece at a time on the file server's
// thread that runs the command. The page sends the small parts (lyric,
// cover) as the command's body and gets the service's status and answer
// text back, as its own request would. The request is sent whole and the
// answer awaited on the open connection.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "commands/command_groups.hpp"
#include "commands/http_client.hpp"

namespace sonwick {
namespace {

// Sole owner of a descriptor, so that every early return in upload_local_song closes it. Copying
// is deleted because two owners would close the same number twice. A negative value means no
// descriptor: a failed open or connect can be wrapped first and tested through get() afterwards.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The longest answer kept; the service's answers to an upload are small.
constexpr std::size_t kMaxAnswer = 8u << 20;

// As browsers write names in a form part's header.
std::string quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}

// Ends with the blank line after the headers, so the caller must supply the content and the line
// break that closes it. `content_type` goes in unescaped and has to pass header_safe beforehand;
// the two names are escaped here.
std::string file_part_head(const std::string& boundary, std::string_view name, std::string_view file_name,
                           std::string_view content_type) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) + "\"; filename=\"" +
         quoted(file_name) + "\"\r\nContent-Type: " + std::string(content_type.empty() ? "application/octet-stream" : content_type) +
         "\r\n\r\n";
}

std::string field_part(const std::string& boundary, std::string_view name, std::string_view value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) + "\"\r\n\r\n" + std::string(value) + "\r\n";
}

std::string new_boundary() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::string boundary = "----SonwickFormBoundary";
  // sizeof counts the literal's terminating NUL, hence the minus 1: the index runs from 0 to 61.
  for (int i = 0; i < 16; ++i) boundary.push_back(kAlphabet[device() % (sizeof kAlphabet - 1)]);
  return boundary;
}

CommandResult upload_local_song(const Args& args, Services&) {
  const Json& raw = args.raw();
  const std::string url = args.text("url");
  if (!valid_service_url(url)) {
    return command_fail("invalid args `url` for command `upload_local_song`: only http and https addresses");
  }
  const Json& file = raw.value("file", Json::object());
  const Json& parts = raw.value("parts", Json::array());
  const Json& fields = raw.value("fields", Json::array());
  if (!file.is_object() || !parts.is_array() || !fields.is_array()) {
    return command_fail("invalid args for command `upload_local_song`");
  }
  const std::string token = raw.value("token", "");
  if (!header_safe(token) || !header_safe(file.value("contentType", ""))) {
    return command_fail("invalid args for command `upload_local_song`: a line break in a header");
  }
  for (const Json& part : parts) {
    if (!part.is_object() || !header_safe(part.value("contentType", ""))) {
      return command_fail("invalid args for command `upload_local_song`: a line break in a header");
    }
  }
  const std::string path = file.value("path", "");
  const std::uint64_t expected_size = file.value("fileSize", std::uint64_t{0});
  const std::span<const std::uint8_t> body = args.bytes("bytes");

  // The audio file as it is now: one that changed size since it was queued
  // is not sent.
  Fd audio(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (audio.get() < 0) return errno == ENOENT ? command_fail("文件不存在，请重新选择") : os_failure(errno);
  struct stat attributes;
  if (::fstat(audio.get(), &attributes) != 0) return os_failure(errno);
  if (!S_ISREG(attributes.st_mode)) return command_fail("文件不存在，请重新选择");
  const auto size = static_cast<std::uint64_t>(attributes.st_size);
  if (expected_size > 0 && size != expected_size) return command_ok(Json{{"changed", true}});

  const std::string boundary = new_boundary();
  std::string head_part = file_part_head(boundary, "file", file.value("fileName", "file"), file.value("contentType", ""));
  std::string tail;
  std::size_t taken = 0;
  tail += "\r\n";
  for (const Json& part : parts) {
    const std::size_t length = part.value("length", std::size_t{0});
    if (taken + length > body.size()) return command_fail("invalid args `parts` for command `upload_local_song`");
    tail += file_part_head(boundary, part.value("name", ""), part.value("fileName", ""), part.value("contentType", ""));
    tail.append(reinterpret_cast<const char*>(body.data() + taken), length);
    tail += "\r\n";
    taken += length;
  }
  for (const Json& field : fields) {
    if (!field.is_array() || field.size() != 2 || !field[0].is_string() || !field[1].is_string()) {
      return command_fail("invalid args `fields` for command `upload_local_song`");
    }
    tail += field_part(boundary, field[0].get<std::string>(), field[1].get<std::string>());
  }
  tail += "--" + boundary + "--\r\n";

  OutgoingRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.emplace_back("Accept", "*/*");
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  request.content_type = "multipart/form-data; boundary=" + boundary;
  request.body.push_back(BodyPart{std::move(head_part)});
  request.body.push_back(BodyPart{"", audio.get(), 0, size});
  request.body.push_back(BodyPart{std::move(tail)});
  auto sent = shared_http_client()->send(request);
  if (auto* failure = std::get_if<HttpFailure>(&sent)) return command_fail(failure->text);
  auto& response = *std::get<0>(sent);
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const std::ptrdiff_t got = response.read(buffer, sizeof buffer);
    if (got < 0) return command_fail(response.error);
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > kMaxAnswer) return command_fail("Load failed: the answer is too long");
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return command_ok(Json{{"status", response.status}, {"body", std::move(text)}});
}

}  // namespace

std::vector<CommandSpec> upload_commands() {
  // The handler blocks on name lookup, disk and network, so it is registered for the worker
  // thread.
  return {{"upload_local_song", CommandThread::worker, upload_local_song}};
}

}  // namespace sonwick
