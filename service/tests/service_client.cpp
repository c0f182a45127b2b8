/*
 * Runs the service binary as a child process and talks to it over HTTP or a bare TCP socket.
 * TestServer starts the binary on port 0, learns the real port from its stdout, and on destruction
 * stops it and removes its temporary root folder. Client keeps only that port and turns each
 * httplib result into a Response, which register_user and login read to fill an Account.
 * RawConnection bypasses HTTP handling and gives direct control over what is sent and when sending
 * ends.
 */
#include "service_client.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace sonwick::test {

namespace fs = std::filesystem;

// Returns only after the service has printed its port, so a test can connect at once; otherwise it
// throws with whatever stdout held.
TestServer::TestServer(bool seed_demo, std::optional<std::filesystem::path> data_dir, bool values_inline,
                       std::vector<std::string> extra_args, bool fixed_code) {
  std::random_device rd;
  // One test process may run several servers at a time, so the pid alone would not keep their
  // folders apart.
  root_ = fs::temp_directory_path() / ("sonwick-service-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  data_dir_ = root_ / "数据 folder";  // a name with Chinese text and a space
  // The destructor deletes only root_, so a given folder outside it survives and a later server
  // can open the same data.
  if (data_dir) {
    data_dir_ = *data_dir;
    own_data_ = false;
  }
  fs::create_directories(root_);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  std::string err_path = (root_ / "stderr.log").string();
  std::vector<std::string> args = {SONWICK_SERVICE_BINARY, "--listen", "127.0.0.1", "--port", "0",
                                   "--data", data_dir_.string(), "--fixed-code", kFixedCode};
  if (values_inline) {
    args = {SONWICK_SERVICE_BINARY, "--listen=127.0.0.1", "--port=0", "--data=" + data_dir_.string(),
            std::string("--fixed-code=") + kFixedCode};
  }
  // Relies on the fixed code being last in the list, as one argument inline or as two otherwise.
  // The cut must therefore come before any other option is appended.
  if (!fixed_code) args.resize(args.size() - (values_inline ? 1 : 2));
  if (seed_demo) args.push_back("--seed-demo");
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // These pointers lead into the strings of args, so args must not change from here until execv.
  // The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The service dies with the test process, even when that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and the closed pipe lets the parent's read end.
    _exit(127);
  }
  // While the parent held this end open, read would never report end of file after the child died.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    throw std::runtime_error("cannot start sonwick-service");
  }
  // Read stdout until the "listening on" line (bounded by a deadline).
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[256];
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    auto at = text.find("listening on http://127.0.0.1:");
    // Waits for the newline as well, since a read may stop inside the number: "45" now and "123"
    // in the next read would otherwise give port 45.
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + std::string("listening on http://127.0.0.1:").size());
      startup_ = text;
      break;
    }
  }
  close(out[0]);
  if (port_ <= 0) {
    // An object whose constructor throws gets no destructor call, so the child has to be killed
    // and reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("sonwick-service did not start: " + text);
  }
}

// Asks with SIGTERM first and polls 50 times, 100 ms apart, so a clean shutdown has about five
// seconds before SIGKILL.
TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The error_code form reports a failed removal without throwing, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Waits until the process is gone, so its data folder can go to a new server. Setting pid_ to -1
// makes a second call do nothing and the destructor send no signal; the log stays until then.
void TestServer::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// With WNOHANG, waitpid gives 0 only while the child still runs. For a child that has ended, the
// call also collects its exit status.
bool TestServer::alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string TestServer::log() const {
  std::ifstream in(root_ / "stderr.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// A request without a reply keeps status 0 and null json, so code() gives 0 and data() throws.
Response convert(const httplib::Result& result) {
  Response r;
  if (!result) return r;
  r.status = result->status;
  r.body = result->body;
  for (const auto& [k, v] : result->headers) {
    std::string key = k;
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A repeated header leaves one value here; only header_counts shows that it came more than
    // once.
    r.headers[key] = v;
    ++r.header_counts[key];
  }
  // Parsing with exceptions off marks a body that is not JSON as discarded, and the next line
  // turns that into null.
  r.json = Json::parse(r.body, nullptr, false);
  if (r.json.is_discarded()) r.json = nullptr;
  return r;
}

// An empty token sends no Authorization header at all, which is how tests make anonymous requests.
httplib::Headers auth(const std::string& token) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

// Each call gets a client of its own, so threads can share one Client without sharing a
// connection.
httplib::Client make(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(10, 0);
  c.set_read_timeout(60, 0);
  return c;
}

}  // namespace

Response Client::get(const std::string& path, const std::string& token) const {
  auto c = make(port_);
  return convert(c.Get(path, auth(token)));
}

// dump throws on strings that are not valid UTF-8, so malformed bodies have to go through raw.
Response Client::post(const std::string& path, const Json& body, const std::string& token) const {
  auto c = make(port_);
  return convert(c.Post(path, auth(token), body.dump(), "application/json; charset=utf-8"));
}

Response Client::put(const std::string& path, const Json& body, const std::string& token) const {
  auto c = make(port_);
  return convert(c.Put(path, auth(token), body.dump(), "application/json; charset=utf-8"));
}

Response Client::del(const std::string& path, const std::string& token) const {
  auto c = make(port_);
  return convert(c.Delete(path, auth(token)));
}

Response Client::upload(const std::string& path, const std::vector<Part>& parts, const std::string& token) const {
  auto c = make(port_);
  httplib::MultipartFormDataItems items;
  // All four members are strings, so a swapped order would still compile; it must follow httplib's
  // own field order.
  for (const auto& p : parts) items.push_back({p.name, p.content, p.filename, p.content_type});
  return convert(c.Post(path, auth(token), items));
}

// Adds no token or content type of its own; both must be in headers when the route needs them.
Response Client::raw(const std::string& method, const std::string& path, const std::string& body,
                     const std::map<std::string, std::string>& headers) const {
  auto c = make(port_);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.body = body;
  for (const auto& [k, v] : headers) req.headers.emplace(k, v);
  return convert(c.send(req));
}

// On failure fd is -1, and the other methods then do nothing.
RawConnection::RawConnection(int port, const char* source) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (source) {
    inet_pton(AF_INET, source, &addr.sin_addr);
    // Binding must come before connect. The port is still zero here, so the system picks a free
    // one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
      return;
    }
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The same struct now becomes the destination, so the source address has to be overwritten.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    fd = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd >= 0) close(fd);
}

void RawConnection::send_text(const std::string& text) const {
  // MSG_NOSIGNAL keeps a closed peer from ending the test process with SIGPIPE. MSG_DONTWAIT never
  // blocks, so a large text may go out only in part.
  if (fd >= 0) ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void RawConnection::shut_down_sending() const {
  // The service sees the end of input, while receive can still read its answer.
  if (fd >= 0) shutdown(fd, SHUT_WR);
}

// closed becomes true on end of stream or a receive error, and stays false on a timeout or when
// there was no connection.
std::string RawConnection::receive(int timeout_ms, bool* closed) const {
  std::string out;
  if (closed) *closed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, so a signal does not
    // change the total wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[16384];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Needs a server started with the fixed code, since that is the code it submits. Throws on
// failure, so a test never goes on with an empty account.
Account register_user(const Client& client, const std::string& phone, const std::string& nickname,
                      const std::string& password) {
  auto sent = client.post("/api/auth/captcha/send", {{"account", phone}, {"scene", "register"}});
  if (sent.code() != 200) throw std::runtime_error("code not sent: " + sent.body);
  Json body{{"phone", phone}, {"password", password}, {"confirmPassword", password}, {"captchaCode", kFixedCode}};
  // Without a nickname the key is left out, not sent as an empty string.
  if (!nickname.empty()) body["nickname"] = nickname;
  auto r = client.post("/api/auth/register", body);
  if (r.code() != 200) throw std::runtime_error("register failed: " + r.body);
  const Json& d = r.data();
  return {d["accessToken"], d["userId"], d["spaceId"], phone, password};
}

Account login(const Client& client, const std::string& phone, const std::string& password) {
  auto r = client.post("/api/auth/login", {{"phone", phone}, {"password", password}, {"loginType", "password"}});
  if (r.code() != 200) throw std::runtime_error("login failed: " + r.body);
  const Json& d = r.data();
  return {d["accessToken"], d["userId"], d["spaceId"], phone, password};
}

std::string tiny_wav(int seconds) {
  const int rate = 8000;
  std::string data(static_cast<size_t>(rate * seconds * 2), '\0');
  // Sets only the low byte of each 16-bit sample, giving a ramp from 0 to 63 that repeats every 64
  // samples.
  for (size_t i = 0; i < data.size(); i += 2) data[i] = static_cast<char>((i / 2) % 64);
  // Writes the lowest byte first, as WAV requires: 16036 in four bytes becomes A4 3E 00 00.
  auto le = [](std::string& out, unsigned v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string out = "RIFF";
  // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk, 8 for the
  // data header, then the samples. One second gives 36 + 16000.
  le(out, 36 + static_cast<unsigned>(data.size()), 4);
  out += "WAVEfmt ";
  // A 16-byte format chunk: PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a
  // frame, 16 bits a sample.
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 1, 2);
  le(out, rate, 4);
  le(out, rate * 2, 4);
  le(out, 2, 2);
  le(out, 16, 2);
  out += "data";
  le(out, static_cast<unsigned>(data.size()), 4);
  return out + data;
}

std::string tiny_png() {
  // 1x1 transparent PNG.
  static const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                                      0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The explicit length is needed because the data contains zero bytes, where a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace sonwick::test
