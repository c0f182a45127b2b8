// The service's view of HTTP, independent of the server library: requests,
// replies in the JSON envelope or as files, errors, and the route table.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonwick::service {

using Json = nlohmann::json;

// One part of a multipart form. Plain fields keep their text in content;
// files arrive on disk (file_path, size bytes) and the file is removed when
// the request ends unless a handler moved it into place.
struct UploadPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
  std::string file_path;
  std::uint64_t size = 0;

  bool on_disk() const { return !file_path.empty(); }
  std::uint64_t byte_size() const { return on_disk() ? size : content.size(); }
  // The whole part; 413 with the text when it is larger than max bytes.
  std::string bytes(std::uint64_t max, const std::string& too_large) const;
  // Up to n bytes from the start.
  std::string head(size_t n) const;
};

// Removes the files of a request's parts when the request is done.
struct PartFiles {
  std::vector<std::string> paths;
  PartFiles() = default;
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;
  ~PartFiles();
};

struct Request {
  std::string method;
  std::string path;
  std::vector<std::string> params;  // the path's {} segments, in order
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<UploadPart> parts;  // multipart form parts (files and fields)
  std::shared_ptr<PartFiles> part_files;
  std::string remote_addr;  // the peer's address, for limits per address

  std::string header(const std::string& lower_name) const;
  // The query value, or nullopt when absent or empty.
  std::optional<std::string> query_value(const std::string& name) const;
  const UploadPart* part(const std::string& name) const;
  std::optional<std::string> field(const std::string& name) const;  // non-file part as text
  // The request's origin as seen by the client, e.g. "http://127.0.0.1:8080".
  std::string base_url() const;
};

struct Reply {
  int status = 200;
  Json body;  // the envelope, for JSON replies
  std::string content_type;  // set for binary replies
  std::string file_path;     // a stored file to send
  std::string bytes;         // or bytes in memory

  static Reply ok(Json data = nullptr, std::string message = "操作成功");
  static Reply file(std::string path, std::string content_type);
  static Reply error(int status, const std::string& message);
  bool is_binary() const { return !content_type.empty(); }
};

// Thrown by handlers; answered as the envelope with code == HTTP status.
struct ApiError : std::runtime_error {
  ApiError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

using Handler = std::function<Reply(const Request&)>;
// Checks a request from its headers alone (token, role), before any byte of
// its body is read; throws ApiError to refuse it.
using Guard = std::function<void(const Request&)>;

inline constexpr std::size_t kMaxJsonBody = 1u << 20;
// Largest body of a route anyone may call (sign-in, registration, codes).
inline constexpr std::size_t kMaxOpenBody = 16u << 10;

// What a route accepts before its body is read.
struct Admission {
  Guard guard;                          // none: the route set's default guard
  std::uint64_t max_body = kMaxJsonBody;  // largest body, multipart overhead included
  bool open = false;                    // no guard at all (sign-in, health)
};

class Router {
 public:
  // pattern: "/api/songs/{}/stream"; {} matches one non-empty segment.
  void add(std::string method, std::string pattern, Handler handler, Admission admission = {});
  // The guard of routes that name none.
  void set_default_guard(Guard guard) { default_guard_ = std::move(guard); }
  // Routes the request (filling params); answers 404/405 envelopes for
  // unknown paths and methods, and turns exceptions into envelopes.
  Reply dispatch(Request& request) const;
  // Runs the route's guard on a request whose body has not been read; a
  // refusal (unknown route, guard failure) comes back as the reply to send.
  // max_body receives the route's body limit.
  std::optional<Reply> admit(const Request& request, std::uint64_t& max_body) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    int literals = 0;
    Handler handler;
    Admission admission;
  };
  const Route* find(const Request& request, std::vector<std::string>* params, bool& path_known) const;
  Guard default_guard_;
  std::vector<Route> routes_;
};

}  // namespace sonwick::service
