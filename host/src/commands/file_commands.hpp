#pragma once

#include <vector>

#include "core/command.hpp"

namespace sonwick {

// The file, folder, dialog and workspace commands of the command table.
std::vector<CommandSpec> file_commands();

}  // namespace sonwick
