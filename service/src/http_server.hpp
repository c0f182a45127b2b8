// Serves a Router over HTTP with CORS; the only place that knows the HTTP
// library.
#pragma once

#include "app.hpp"
#include "http.hpp"

#include <functional>
#include <memory>

namespace sonwick::service {

class HttpServer {
 public:
  HttpServer(const Config& config, const Router& router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address; returns the port (a free one when config port is 0),
  // or -1 when binding fails.
  int bind();
  // Serves until stop() is called.
  bool serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonwick::service
