// A song upload that the host sends itself: the multipart request of the
// service's upload call, with the audio part streamed from disk into the
// socket (sendfile) on the file server's thread that runs the command. The
// page sends the small parts (lyric, cover) as the command's body and gets
// the service's status and answer text back, as its own request would.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/command_groups.hpp"

namespace sonwick {
namespace {

// Upper bound for one sendfile call, not for the file: send_file keeps asking until the whole
// length is out. A file of 2.5 MiB needs at least three calls, for 1 MiB, 1 MiB and 0.5 MiB.
constexpr std::size_t kChunk = 1024 * 1024;
// Holds for each blocking socket call, not for the upload as a whole, so a slow transfer that
// keeps moving is not cut off.
constexpr int kStallSeconds = 120;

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

struct Address {
  std::string host;
  std::string port;
  std::string target;  // path and query
  std::string host_header;
};

// Only plain http: an https service is sent to by the page itself.
std::optional<Address> parse_http_url(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() <= kScheme.size() || url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const std::size_t slash = url.find('/', kScheme.size());
  const std::string authority = url.substr(kScheme.size(), slash == std::string::npos ? std::string::npos : slash - kScheme.size());
  Address address;
  address.target = slash == std::string::npos ? "/" : url.substr(slash);
  address.host_header = authority;
  // User info before an @ is refused, since it would otherwise end up in the host name and the
  // Host header.
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  std::size_t port_colon = std::string::npos;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port_colon = close + 1;
    }
  } else {
    // Without a colon this is npos, and substr(0, npos) then takes the whole authority as the
    // host; the port falls back to 80 below.
    port_colon = authority.rfind(':');
    address.host = authority.substr(0, port_colon);
  }
  address.port = port_colon == std::string::npos ? "80" : authority.substr(port_colon + 1);
  if (address.host.empty() || address.port.empty() ||
      address.port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return address;
}

// Tries the resolved addresses in order and returns the first connected socket, which the caller
// must close, or -1. `error` may still hold the text of an earlier failed address after a success,
// so test the descriptor and not the text.
int connect_to(const Address& address, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int status = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); status != 0) {
    error = ::gai_strerror(status);
    return -1;
  }
  int fd = -1;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) continue;
    // Set before connect because Linux applies the send timeout to connecting as well.
    timeval stall{kStallSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
    if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) break;
    // The text is taken before close, which may overwrite errno.
    error = std::strerror(errno);
    ::close(fd);
    // Without this reset, a failure on the last address would return the number of a closed
    // descriptor.
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

// send may take only part of the data, so the view shrinks by what was accepted until it is empty.
// MSG_NOSIGNAL makes a connection closed by the peer a plain error instead of a SIGPIPE that would
// end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// sendfile advances `offset` itself, so a retry after EINTR continues where the last call stopped.
// A return of 0 before `length` means the file has become shorter; that is a failure, because the
// Content-Length already sent promised more bytes.
bool send_file(int socket, int file, std::uint64_t length) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < length) {
    const auto left = length - static_cast<std::uint64_t>(offset);
    const ssize_t sent = ::sendfile(socket, file, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
  }
  return true;
}

// Text that goes into a request or part header as it is: a line break or a
// NUL would end the header and start another one.
bool header_safe(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would stop before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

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

// The answer's body, undoing a chunked transfer coding.
std::optional<std::string> dechunk(std::string_view data) {
  // Sizes are hexadecimal: "4\r\nsong\r\n0\r\n\r\n" gives "song", and a size line of 1a means 26
  // bytes. stoul stops at the first character that is not a digit, so an extension after a
  // semicolon is ignored. Data that ends before the zero-size chunk gives nullopt, not a partial
  // text.
  std::string out;
  for (;;) {
    const std::size_t line_end = data.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    try {
      size = std::stoul(std::string(data.substr(0, line_end)), nullptr, 16);
    } catch (...) {
      return std::nullopt;
    }
    data.remove_prefix(line_end + 2);
    if (size == 0) return out;
    // The 2 stands for the line break behind each chunk's data, which is skipped together with it.
    if (data.size() < size + 2) return std::nullopt;
    out.append(data.substr(0, size));
    data.remove_prefix(size + 2);
  }
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Arguments and file are checked and all small parts built before the connection opens, because
// Content-Length must be known up front. An answer with any HTTP status, errors included, is a
// successful command with `status` and `body`; command_fail means that no usable answer came or
// the input was refused.
CommandResult upload_local_song(const Args& args, Services&) {
  const Json& raw = args.raw();
  const std::string url = args.text("url");
  // Checked before parsing, since the target and the Host header are cut from this text and go
  // into the request unchanged.
  const auto address = header_safe(url) ? parse_http_url(url) : std::nullopt;
  if (!address) return command_fail("invalid args `url` for command `upload_local_song`: only http addresses");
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
  // A missing or zero fileSize turns the comparison below off.
  const std::uint64_t expected_size = file.value("fileSize", std::uint64_t{0});
  const std::span<const std::uint8_t> body = args.bytes("bytes");

  // The audio file as it is now: one that changed size since it was queued
  // is not sent.
  Fd audio(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (audio.get() < 0) return errno == ENOENT ? command_fail("文件不存在，请重新选择") : os_failure(errno);
  struct stat attributes;
  if (::fstat(audio.get(), &attributes) != 0) return os_failure(errno);
  if (!S_ISREG(attributes.st_mode)) return command_fail("文件不存在，请重新选择");
  // Taken from the open descriptor, so it describes the same file that is sent, even if the path
  // is replaced meanwhile.
  const auto size = static_cast<std::uint64_t>(attributes.st_size);
  if (expected_size > 0 && size != expected_size) return command_ok(Json{{"changed", true}});

  const std::string boundary = new_boundary();
  std::string head_part = file_part_head(boundary, "file", file.value("fileName", "file"), file.value("contentType", ""));
  std::string tail;
  std::size_t taken = 0;
  // Closes the audio part: the file's bytes go out between head_part and tail, so their final line
  // break has to be the start of tail.
  tail += "\r\n";
  for (const Json& part : parts) {
    // The parts lie end to end in the body in list order. Lengths 300 and 5000 take bytes 0 to 299
    // and 300 to 5299; bytes after the last part are not sent.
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

  // Counts the multipart body only, not the request's own headers. With a head of 200 bytes, a
  // file of 4000000 and a tail of 500 it is 4000700; a byte added to one of the three must be
  // counted here too.
  const std::uint64_t content_length = head_part.size() + size + tail.size();
  // Connection: close is what lets the receive loop below take the end of the stream as the end of
  // the answer; it does not look at the answer's own length header.
  std::string request = "POST " + address->target + " HTTP/1.1\r\nHost: " + address->host_header +
                        "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                        "\r\nContent-Length: " + std::to_string(content_length) + "\r\nConnection: close\r\nAccept: */*\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  request += "\r\n";
  request += head_part;

  std::string error;
  Fd socket(connect_to(*address, error));
  if (socket.get() < 0) return command_fail("Load failed: " + error);
  // With TCP_NODELAY the small tail does not wait for earlier data to be acknowledged.
  const int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A service that answers early (an error) may close before all is sent: its answer still counts.
  const bool sent = send_all(socket.get(), request) && send_file(socket.get(), audio.get(), size) && send_all(socket.get(), tail);
  ::shutdown(socket.get(), SHUT_WR);

  std::string answer;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the service closing, a negative value an error or the receive timeout. Both end the
    // loop, and whatever has arrived by then is judged below.
    if (got <= 0) break;
    if (answer.size() + static_cast<std::size_t>(got) > kMaxAnswer) return command_fail("Load failed: the answer is too long");
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) {
    return command_fail(sent ? "Load failed: the service closed the connection" : "Load failed: " + std::string(std::strerror(errno)));
  }
  const std::string head = answer.substr(0, head_end);
  // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200. Without a
  // space, npos + 1 wraps to 0 and stoi throws on "HTT", which ends as a malformed answer.
  const std::size_t space = head.find(' ');
  int status = 0;
  try {
    status = std::stoi(head.substr(space + 1, 3));
  } catch (...) {
    return command_fail("Load failed: a malformed answer");
  }
  std::string text = answer.substr(head_end + 4);
  // Header names ignore case, so a lowered copy is searched; the leading line break ties the match
  // to the start of a header line.
  if (lower(head).find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    auto plain = dechunk(text);
    if (!plain) return command_fail("Load failed: a malformed answer");
    text = std::move(*plain);
  }
  return command_ok(Json{{"status", status}, {"body", std::move(text)}});
}

}  // namespace

std::vector<CommandSpec> upload_commands() {
  // The handler blocks on name lookup, disk and network, so it is registered for the worker
  // thread.
  return {{"upload_local_song", CommandThread::worker, upload_local_song}};
}

}  // namespace sonwick
