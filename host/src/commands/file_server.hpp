// The loopback HTTP server behind the documents' local file addresses
// (core/file_address.hpp) and their binary byte path:
//
//   GET|HEAD /<token>/<path>/<name>     the file, with byte ranges; media
//                                       elements and readLocalFileBytes
//   POST /<token>/commands/<command>?args=<JSON>
//                                       runs a command whose byte-array
//                                       argument is the request body (or
//                                       that takes none, with an empty one)
//                                       and answers {"ok", "value" | "error"}
//   GET|HEAD /<token>/streams/<handle>  a cloud song's bytes, with byte
//                                       ranges (commands/cloud_streams.hpp)
//   POST /<token>/commands/read_file_heads
//                                       bytes of many files at once (body:
//                                       JSON list of {"path", "maxBytes",
//                                       "offset"}; binary answer)
//
// It serves from threads of its own, never the window's: one thread accepts
// connections and reads their first request heads, one thread serves each
// connection whose first request carries this run's token. Only regular
// files are served (a FIFO, device or folder answers 404 without being
// opened for reading).
//
// Any local process can connect, so a connection earns a serving thread only
// with the token: until its first head is complete it is one entry in the
// accepting thread's table, which ends it after a short time, keeps a share
// of the table per peer address and makes room for a newcomer by ending the
// oldest. Holding many half-sent heads thus never keeps the page's own
// requests out. A served connection that sits idle between requests is
// closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/stream_answer.hpp"
#include "core/command.hpp"

namespace sonwick {

struct FileServerOptions {
  // A request line with its headers must be complete within this time of
  // its first byte (of the connection opening, for the first request).
  std::chrono::milliseconds head_timeout{1000};
  // A kept connection whose next request does not begin within this time of
  // the previous answer is closed.
  std::chrono::milliseconds request_timeout{5000};
  // A transfer (body in or out) that makes no progress for this long ends.
  std::chrono::milliseconds stall_timeout{30000};
  // Connections being served: their first request carried the token. One
  // more that carries it is answered 503.
  std::size_t max_connections = 64;
  // Connections whose first request head is still arriving, in all and from
  // one peer address; beyond either, the oldest of them ends.
  std::size_t max_pending = 128;
  std::size_t max_pending_per_peer = 32;
  // The largest request body taken.
  std::uint64_t max_body = std::uint64_t{4} << 30;
  // Commands a POST may run.
  std::set<std::string, std::less<>> body_commands{"save_downloaded_file", "save_downloaded_file_to_directory"};
  // Answers the stream route; without it the route is not served.
  StreamSource streams;
};

class FileServer {
 public:
  // Runs one command with its arguments and the request body, on the
  // connection's thread.
  using CommandRunner = std::function<CommandResult(const std::string& command, Json args, std::vector<std::uint8_t> body)>;

  FileServer(FileServerOptions options, CommandRunner run);
  // Stops accepting, ends open connections and waits briefly for them.
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Listens on 127.0.0.1 at a free port. Throws std::runtime_error.
  void start();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/<token>/".
  const std::string& base() const { return base_; }
  // Connections being served right now.
  std::size_t open_connections() const;
  // Connections whose first request head is still awaited.
  std::size_t pending_connections() const;

  struct State;  // shared with the threads

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::string base_;
};

}  // namespace sonwick
