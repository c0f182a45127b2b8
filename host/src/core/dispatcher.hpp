// Routes each invocation of a document to its command: `ping` and `quit_app`
// run at once on the main thread, every other command on the worker pool.
// Answers go back in completion order, each through the reply function of
// its own invocation, always on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/bridge_protocol.hpp"
#include "core/command.hpp"
#include "core/worker_pool.hpp"

namespace sonwick {

// Runs functions on the main thread, in posting order.
class MainThread {
 public:
  virtual ~MainThread() = default;
  void post(std::function<void()> job) { post_impl(std::move(job)); }

 protected:
  virtual void post_impl(std::function<void()> job) = 0;
};

// `ping` and `quit_app`.
std::vector<CommandSpec> app_commands();

// Runs one command with the given arguments: an InvalidArgs becomes the
// invalid-arguments text, any other exception its message.
CommandResult run_command(const CommandSpec& spec, const Json& args, Services& services);
CommandResult run_command(const CommandSpec& spec, const Args& args, Services& services);

class Dispatcher {
 public:
  // Receives the answer's text (answer_of).
  using Reply = std::function<void(std::string answer)>;

  // The first command of a name wins. `services` and `main` must outlive
  // the dispatcher and every job it started.
  Dispatcher(std::vector<CommandSpec> commands, Services& services, MainThread& main, std::size_t workers);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Called on the main thread.
  void dispatch(Invocation invocation, Reply reply);

  bool has(std::string_view name) const;

  // Runs a worker command at once on the calling thread (never the main
  // one), with a binary body as its byte-array argument.
  CommandResult run_with_body(const std::string& name, Json args, std::vector<std::uint8_t> body);

 private:
  const CommandSpec* find(std::string_view name) const;

  std::vector<CommandSpec> commands_;
  Services& services_;
  MainThread& main_;
  WorkerPool pool_;
};

}  // namespace sonwick
