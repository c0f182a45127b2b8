#pragma once

#include <memory>
#include <vector>

#include "commands/credential_store.hpp"
#include "core/command.hpp"

namespace sonwick {

// The file, folder, dialog, workspace and credential commands of the command
// table; all run on worker threads.
std::vector<CommandSpec> file_commands();

// The same with a given credential store (tests use a fake one).
std::vector<CommandSpec> file_commands(std::shared_ptr<CredentialStore> credentials);

}  // namespace sonwick
