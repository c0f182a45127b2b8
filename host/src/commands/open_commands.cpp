#include <cerrno>

#include "commands/command_groups.hpp"
#include "commands/path_text.hpp"

namespace sonwick {
namespace {

// A path with a NUL cannot name a file; handed on, it would be cut short at
// the NUL and open some other path. Refused as every file command does.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

CommandResult open_path(const Args& args, Services& services) {
  const std::string path = args.text("path");
  if (has_nul(path)) return os_failure(EINVAL);
  if (auto failure = services.opener.open(path)) return command_fail(std::move(*failure));
  return command_ok(nullptr);
}

CommandResult open_parent_directory(const Args& args, Services& services) {
  const std::string path = args.text("path");
  if (has_nul(path)) return os_failure(EINVAL);
  const auto parent = path_parent(path);
  if (!parent || parent->empty()) return command_fail("未找到所在目录");
  if (auto failure = services.opener.open(std::string(*parent))) return command_fail(std::move(*failure));
  return command_ok(nullptr);
}

}  // namespace

std::vector<CommandSpec> open_commands() {
  return {
      {"open_path", CommandThread::worker, open_path},
      {"open_parent_directory", CommandThread::worker, open_parent_directory},
  };
}

}  // namespace sonwick
