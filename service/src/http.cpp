/*
 * Matches requests to routes, runs guards and handlers, and shapes results and exceptions into
 * JSON envelopes. For a request with a body, Router::admit is meant to run first on the head
 * alone; it applies the guard and reports the body limit, and then dispatch runs the handler on
 * the filled request. Both choose the route through find(), so they agree on it. Uploaded parts
 * are read back from memory or disk, and their files go when the last PartFiles owner does.
 */
#include "http.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace sonwick::service {

namespace {

// Skips the leading slash: "/api/songs/7" gives api, songs, 7. A trailing slash adds an empty last
// segment, and "/" alone gives one empty segment.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// The lookup is exact, so the name must be given in lower case. A missing header and an empty one
// look the same.
std::string Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::query_value(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// The first match wins. The pointer leads into parts and is invalid once that vector changes.
const UploadPart* Request::part(const std::string& name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::optional<std::string> Request::field(const std::string& name) const {
  const UploadPart* p = part(name);
  if (!p || !p->filename.empty()) return std::nullopt;
  return p->content;
}

std::string Request::base_url() const {
  std::string host = header("host");
  if (host.empty()) host = "127.0.0.1";
  return "http://" + host;
}

std::string UploadPart::bytes(std::uint64_t max, const std::string& too_large) const {
  // Checked before anything is allocated; a part of exactly max bytes passes.
  if (byte_size() > max) throw ApiError(413, too_large);
  if (!on_disk()) return content;
  std::ifstream in(file_path, std::ios::binary);
  std::string out(static_cast<size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // Cut to what was really read, in case the file is shorter than its recorded size.
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::string UploadPart::head(size_t n) const {
  if (!on_disk()) return content.substr(0, n);
  std::ifstream in(file_path, std::ios::binary);
  // Asking for 16 bytes of a 10-byte file allocates and returns 10.
  std::string out(static_cast<size_t>(std::min<std::uint64_t>(n, size)), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

PartFiles::~PartFiles() {
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code form does not throw when a handler has already moved the file away.
    std::filesystem::remove(p, ec);
  }
}

Reply Reply::ok(Json data, std::string message) {
  Reply r;
  r.body = Json{{"code", 200}, {"message", std::move(message)}, {"data", std::move(data)}};
  return r;
}

// The content type must not be empty: is_binary() goes by it, and without one the reply would be
// sent as JSON.
Reply Reply::file(std::string path, std::string content_type) {
  Reply r;
  r.file_path = std::move(path);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::error(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = Json{{"code", status}, {"message", message}, {"data", nullptr}};
  return r;
}

void Router::add(std::string method, std::string pattern, Handler handler, Admission admission) {
  Route route{std::move(method), split_path(pattern), 0, std::move(handler), std::move(admission)};
  for (const auto& s : route.segments) {
    // Literal segments rank routes: "/api/songs/{}/stream" counts 3.
    if (s != "{}") ++route.literals;
  }
  routes_.push_back(std::move(route));
}

// Among matching routes the one with most literals wins, so "/songs/new" beats "/songs/{}"; on a
// tie the one added first stays. path_known reports a path that exists, perhaps only under another
// method, which separates 405 from 404.
const Router::Route* Router::find(const Request& request, std::vector<std::string>* params, bool& path_known) const {
  auto segments = split_path(request.path);
  // One trailing slash is ignored, but the single empty segment of "/" is kept.
  if (!segments.empty() && segments.back().empty() && segments.size() > 1) segments.pop_back();
  const Route* best = nullptr;
  path_known = false;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    bool match = true;
    for (size_t i = 0; i < segments.size() && match; ++i) {
      if (route.segments[i] == "{}") {
        match = !segments[i].empty();
      } else {
        match = route.segments[i] == segments[i];
      }
    }
    if (!match) continue;
    path_known = true;
    if (route.method != request.method) continue;
    if (!best || route.literals > best->literals) best = &route;
  }
  // Filled only once the winner is known, so rejected candidates leave nothing behind. Values are
  // appended, so params should start empty.
  if (best && params) {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (best->segments[i] == "{}") params->push_back(segments[i]);
    }
  }
  return best;
}

std::optional<Reply> Router::admit(const Request& request, std::uint64_t& max_body) const {
  bool path_known = false;
  // A copy, because the request is const and the guard may need the path parameters.
  Request probe = request;
  const Route* route = find(request, &probe.params, path_known);
  if (!route) {
    if (path_known) return Reply::error(405, "不支持的请求方法");
    return Reply::error(404, "接口不存在：" + request.path);
  }
  // Left untouched when no route is found.
  max_body = route->admission.max_body;
  const Guard& guard = route->admission.guard ? route->admission.guard : default_guard_;
  // An open route skips its guard even if it names one.
  if (route->admission.open || !guard) return std::nullopt;
  try {
    guard(probe);
  } catch (const ApiError& e) {
    return Reply::error(e.status, e.what());
  } catch (const std::exception& e) {
    std::cerr << "error: " << request.method << ' ' << request.path << ": " << e.what() << std::endl;
    return Reply::error(500, "服务器内部错误");
  }
  return std::nullopt;
}

Reply Router::dispatch(Request& request) const {
  bool path_known = false;
  const Route* best = find(request, &request.params, path_known);
  if (!best) {
    if (path_known) return Reply::error(405, "不支持的请求方法");
    return Reply::error(404, "接口不存在：" + request.path);
  }
  try {
    return best->handler(request);
  } catch (const ApiError& e) {
    return Reply::error(e.status, e.what());
  } catch (const Json::exception& e) {
    return Reply::error(400, std::string("请求数据格式错误"));
  } catch (const std::exception& e) {
    // The details go to the log only; the client gets a general message.
    std::cerr << "error: " << request.method << ' ' << request.path << ": " << e.what() << std::endl;
    return Reply::error(500, "服务器内部错误");
  }
}

}  // namespace sonwick::service
