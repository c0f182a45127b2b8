#include "http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

namespace sonwick::service {

namespace {

void add_cors(httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Range");
  res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Type");
  res.set_header("Access-Control-Max-Age", "86400");
}

void set_envelope(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

Request to_request(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.path = req.path;
  for (const auto& [k, v] : req.params) r.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    std::string key = k;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[key] = v;
  }
  if (req.is_multipart_form_data()) {
    for (const auto& [name, part] : req.files) r.parts.push_back({part.name, part.filename, part.content_type, part.content});
  } else {
    r.body = req.body;
  }
  return r;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" within size; false otherwise.
bool parse_range(const std::string& header, size_t size, size_t& first, size_t& last) {
  if (header.rfind("bytes=", 0) != 0 || size == 0 || header.find(',') != std::string::npos) return false;
  std::string spec = header.substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return false;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto number = [](const std::string& s, size_t& out) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<size_t>(std::stoull(s));
    return true;
  };
  if (a.empty()) {
    size_t n = 0;
    if (!number(b, n) || n == 0) return false;
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return true;
  }
  if (!number(a, first) || first >= size) return false;
  if (b.empty()) {
    last = size - 1;
  } else if (!number(b, last) || last < first) {
    return false;
  }
  last = std::min(last, size - 1);
  return true;
}

void send_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& content_type) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) {
    set_envelope(res, 404, Json{{"code", 404}, {"message", "文件不存在"}, {"data", nullptr}});
    return;
  }
  file->seekg(0, std::ios::end);
  auto size = static_cast<size_t>(file->tellg());
  file->seekg(0);
  res.set_header("Accept-Ranges", "bytes");
  size_t first = 0, last = 0;
  if (req.has_header("Range") && parse_range(req.get_header_value("Range"), size, first, last)) {
    std::string part(last - first + 1, '\0');
    file->seekg(static_cast<std::streamoff>(first));
    file->read(part.data(), static_cast<std::streamsize>(part.size()));
    part.resize(static_cast<size_t>(file->gcount()));
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + part.size() - 1) + "/" +
                                        std::to_string(size));
    res.set_content(part, content_type);
    return;
  }
  res.status = 200;
  res.set_content_provider(size, content_type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
    char buffer[64 * 1024];
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset));
    size_t chunk = std::min(length, sizeof buffer);
    file->read(buffer, static_cast<std::streamsize>(chunk));
    auto got = static_cast<size_t>(file->gcount());
    if (got == 0) return false;
    return sink.write(buffer, got);
  });
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Config& c, const Router& r) : config(c), router(r) {}
  const Config& config;
  const Router& router;
  httplib::Server server;
};

HttpServer::HttpServer(const Config& config, const Router& router)
    : impl_(std::make_unique<Impl>(config, router)) {
  auto& server = impl_->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_keep_alive_max_count(100000);
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(config.max_upload_bytes);
  server.set_read_timeout(60, 0);
  server.set_write_timeout(60, 0);

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    add_cors(res);
    Request request = to_request(req);
    Reply reply = impl_->router.dispatch(request);
    if (reply.is_binary()) {
      if (!reply.file_path.empty()) {
        send_file(req, res, reply.file_path, reply.content_type);
      } else {
        res.status = reply.status;
        res.set_content(reply.bytes, reply.content_type);
      }
      res.set_header("Cache-Control", "private, max-age=3600");
    } else {
      set_envelope(res, reply.status, reply.body);
    }
  };
  const char* any = R"(/.*)";
  server.Get(any, handle);
  server.Post(any, handle);
  server.Put(any, handle);
  server.Delete(any, handle);
  server.Patch(any, handle);
  server.Options(any, [](const httplib::Request&, httplib::Response& res) {
    add_cors(res);
    res.status = 204;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    add_cors(res);
    set_envelope(res, 500, Json{{"code", 500}, {"message", "服务器内部错误"}, {"data", nullptr}});
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    add_cors(res);
    std::string message = "请求无法处理";
    if (res.status == 413) message = "请求内容过大";
    if (res.status == 404) message = "接口不存在";
    if (res.status == 400) message = "请求格式错误";
    set_envelope(res, res.status, Json{{"code", res.status}, {"message", message}, {"data", nullptr}});
  });
}

HttpServer::~HttpServer() = default;

int HttpServer::bind() {
  auto& server = impl_->server;
  if (impl_->config.port == 0) return server.bind_to_any_port(impl_->config.listen);
  return server.bind_to_port(impl_->config.listen, impl_->config.port) ? impl_->config.port : -1;
}

bool HttpServer::serve() { return impl_->server.listen_after_bind(); }

void HttpServer::stop() { impl_->server.stop(); }

}  // namespace sonwick::service
