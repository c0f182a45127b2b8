// Test support: starts sonwick-service on a free port with a temporary data
// folder, and talks to it over HTTP.
#pragma once

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sonwick::test {

using Json = nlohmann::json;

inline constexpr const char* kFixedCode = "246810";

struct Response {
  int status = 0;  // 0 when the request failed to reach the server
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::map<std::string, int> header_counts;    // how often each name came
  Json json;  // parsed body, or null
  int code() const { return json.is_object() && json.contains("code") ? json["code"].get<int>() : 0; }
  std::string message() const {
    return json.is_object() && json.contains("message") && json["message"].is_string() ? json["message"].get<std::string>()
                                                                                        : std::string();
  }
  const Json& data() const { return json.at("data"); }
  std::string header(const std::string& lower) const {
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Part {
  std::string name;
  std::string content;
  std::string filename;  // empty for plain fields
  std::string content_type;
};

class TestServer {
 public:
  // Starts on a new temporary data folder, or on the given one (kept).
  // With values_inline, options are given as --name=value.
  // extra_args are added to the command line; without fixed_code, codes
  // are random and limited as in real use.
  explicit TestServer(bool seed_demo = false, std::optional<std::filesystem::path> data_dir = std::nullopt,
                      bool values_inline = false, std::vector<std::string> extra_args = {}, bool fixed_code = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  bool alive() const;
  pid_t pid() const { return pid_; }
  // Ends the service at once with SIGKILL, as a crash would.
  void kill_now();
  std::string log() const;  // the server's stderr so far
  const std::string& startup_output() const { return startup_; }  // stdout up to "listening on"

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool own_data_ = true;
  std::string startup_;
};

class Client {
 public:
  explicit Client(int port) : port_(port) {}

  Response get(const std::string& path, const std::string& token = {}) const;
  Response post(const std::string& path, const Json& body, const std::string& token = {}) const;
  Response put(const std::string& path, const Json& body, const std::string& token = {}) const;
  Response del(const std::string& path, const std::string& token = {}) const;
  Response upload(const std::string& path, const std::vector<Part>& parts, const std::string& token = {}) const;
  // Any request with a raw body and headers.
  Response raw(const std::string& method, const std::string& path, const std::string& body,
               const std::map<std::string, std::string>& headers) const;

 private:
  int port_;
};

// A plain TCP connection to the service, closed with the object.
struct RawConnection {
  int fd = -1;
  // source: the local address to connect from (any 127.x.y.z on loopback).
  explicit RawConnection(int port, const char* source = nullptr);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  void send_text(const std::string& text) const;
  void shut_down_sending() const;
  // What arrives until the service closes the connection or the time ends;
  // closed tells which.
  std::string receive(int timeout_ms, bool* closed = nullptr) const;
};

struct Account {
  std::string token;
  long long user_id = 0;
  long long space_id = 0;
  std::string phone;
  std::string password;
};

// Registers a new user through the code and register calls.
Account register_user(const Client& client, const std::string& phone, const std::string& nickname = "",
                      const std::string& password = "secret123");
Account login(const Client& client, const std::string& phone, const std::string& password);

// Small valid media files for uploads.
std::string tiny_wav(int seconds = 1);
std::string tiny_png();

}  // namespace sonwick::test
