// The loopback HTTP server behind the documents' local file addresses
// (core/file_address.hpp) and their binary byte path:
//
//   GET|HEAD /<token>/<path>/<name>     the file, with byte ranges; media
//                                       elements and readLocalFileBytes
//   POST /<token>/commands/<command>?args=<JSON>
//                                       runs a command whose byte-array
//                                       argument is the request body and
//                                       answers {"ok", "value" | "error"}
//   GET|HEAD /<token>/streams/<handle>  a cloud song's bytes, with byte
//                                       ranges (commands/cloud_streams.hpp)
//   POST /<token>/commands/read_file_heads
//                                       bytes of many files at once (body:
//                                       JSON list of {"path", "maxBytes",
//                                       "offset"}; binary answer)
//
// It serves from threads of its own, never the window's: one thread accepts,
// one thread serves each connection. Only regular files are served (a FIFO,
// device or folder answers 404 without being opened for reading). A request
// must carry this run's token; a connection that sends no complete request
// in time, or sits idle between requests, is closed, and connections beyond
// a cap are closed as soon as they are accepted.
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
  // A request head must arrive within this time of the connection opening or
  // of the previous answer; otherwise the connection is closed.
  std::chrono::milliseconds request_timeout{5000};
  // A transfer (body in or out) that makes no progress for this long ends.
  std::chrono::milliseconds stall_timeout{30000};
  std::size_t max_connections = 64;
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

  struct State;  // shared with the threads

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::string base_;
};

}  // namespace sonwick
