/*
 * Takes an invocation from its command name to its answer text: find picks the command,
 * run_command runs it and turns exceptions into error results, and answer_of encodes the result
 * under the invocation's id. A main-thread command replies before dispatch returns, while a worker
 * command runs in the pool and posts its reply back. run_with_body takes no reply function and
 * returns the result to its caller.
 */
#include "core/dispatcher.hpp"

#include <exception>

namespace sonwick {

std::vector<CommandSpec> app_commands() {
  return {
      {"ping", CommandThread::main, [](const Args&, Services&) { return command_ok("pong"); }},
      {"quit_app", CommandThread::main,
       [](const Args&, Services& services) {
         services.app.quit();
         return command_ok(nullptr);
       }},
  };
}

CommandResult run_command(const CommandSpec& spec, const Json& args, Services& services) {
  return run_command(spec, Args(args), services);
}

CommandResult run_command(const CommandSpec& spec, const Args& args, Services& services) {
  // InvalidArgs must be caught first: it derives from std::exception, whose handler would drop the
  // key and the command name from the text.
  try {
    return spec.run(args, services);
  } catch (const InvalidArgs& error) {
    return command_fail("invalid args `" + error.key() + "` for command `" + spec.name + "`: " + error.reason());
  } catch (const std::exception& error) {
    return command_fail(error.what());
  } catch (...) {
    return command_fail("command `" + spec.name + "` failed");
  }
}

Dispatcher::Dispatcher(std::vector<CommandSpec> commands, Services& services, MainThread& main, std::size_t workers)
    : commands_(std::move(commands)), services_(services), main_(main), pool_(workers) {}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  for (const CommandSpec& spec : commands_) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool Dispatcher::has(std::string_view name) const { return find(name) != nullptr; }

CommandResult Dispatcher::run_with_body(const std::string& name, Json args, std::vector<std::uint8_t> body) {
  const CommandSpec* spec = find(name);
  // A main-thread command gets the same refusal as an unknown name, because this function runs
  // commands on the calling thread.
  if (spec == nullptr || spec->thread != CommandThread::worker) return command_fail("Command " + name + " not found");
  return run_command(*spec, Args(std::move(args), std::move(body)), services_);
}

void Dispatcher::dispatch(Invocation invocation, Reply reply) {
  const CommandSpec* spec = find(invocation.command);
  if (spec == nullptr) {
    reply(answer_of(invocation.id, command_fail("Command " + invocation.command + " not found")));
    return;
  }
  if (spec->thread == CommandThread::main) {
    reply(answer_of(invocation.id, run_command(*spec, invocation.args, services_)));
    return;
  }
  // The job holds its own copies of the spec and the invocation, but only references to services
  // and main, which is why those two must outlive it. It is mutable so that reply can be moved on
  // into the posted function.
  pool_.submit([spec = *spec, &services = services_, &main = main_, invocation = std::move(invocation),
                reply = std::move(reply)]() mutable {
    std::string answer = answer_of(invocation.id, run_command(spec, invocation.args, services));
    // Only the finished text crosses threads; reply itself is called on the main thread.
    main.post([reply = std::move(reply), answer = std::move(answer)]() mutable { reply(std::move(answer)); });
  });
}

}  // namespace sonwick
