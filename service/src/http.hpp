// The service's view of HTTP, independent of the server library: requests,
// replies in the JSON envelope or as files, errors, and the route table.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonwick::service {

using Json = nlohmann::json;

struct UploadPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct Request {
  std::string method;
  std::string path;
  std::vector<std::string> params;  // the path's {} segments, in order
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<UploadPart> parts;  // multipart form parts (files and fields)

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

class Router {
 public:
  // pattern: "/api/songs/{}/stream"; {} matches one non-empty segment.
  void add(std::string method, std::string pattern, Handler handler);
  // Routes the request (filling params); answers 404/405 envelopes for
  // unknown paths and methods, and turns exceptions into envelopes.
  Reply dispatch(Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    int literals = 0;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace sonwick::service
