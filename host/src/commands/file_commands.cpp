#include "commands/file_commands.hpp"

namespace sonwick {

std::vector<CommandSpec> file_commands() { return {}; }

}  // namespace sonwick
