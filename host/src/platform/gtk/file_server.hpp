// The loopback HTTP server behind the documents' local file addresses
// (core/file_address.hpp): any absolute local path, with byte ranges,
// streamed from disk, for requests that carry this run's token.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

class FileServer {
 public:
  FileServer() = default;
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Listens on 127.0.0.1 at a free port. Throws std::runtime_error.
  void start();

  // "http://127.0.0.1:<port>/<token>/".
  const std::string& base() const { return base_; }

 private:
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  void handle(SoupServerMessage* message);

  GObjectPtr<SoupServer> server_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::string base_;
};

}  // namespace sonwick::gtk
