/*
 * Exposes the two import workspace operations as commands: each handler takes the required
 * `directory` text, passes it to the workspace code and turns the outcome into a command result
 * through answer(), on the worker thread.
 */
#include "commands/command_groups.hpp"
#include "workspace/initialize.hpp"
#include "workspace/scan.hpp"

namespace sonwick {
namespace {

CommandResult scan_import_workspace(const Args& args, Services&) {
  return answer(workspace::scan_import_workspace_inner(args.text("directory")));
}

CommandResult initialize_import_workspace(const Args& args, Services&) {
  return answer(workspace::initialize_import_workspace(args.text("directory")));
}

}  // namespace

std::vector<CommandSpec> workspace_commands() {
  return {
      {"scan_import_workspace", CommandThread::worker, scan_import_workspace},
      {"initialize_import_workspace", CommandThread::worker, initialize_import_workspace},
  };
}

}  // namespace sonwick
