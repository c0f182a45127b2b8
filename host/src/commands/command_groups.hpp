// The groups of file, dialog, workspace and credential commands that
// file_commands() puts together.
#pragma once

#include <memory>
#include <vector>

#include "commands/credential_store.hpp"
#include "core/command.hpp"

namespace sonwick {

std::vector<CommandSpec> dialog_commands();
std::vector<CommandSpec> scan_and_read_commands();
std::vector<CommandSpec> save_commands();
std::vector<CommandSpec> open_commands();
std::vector<CommandSpec> workspace_commands();
std::vector<CommandSpec> credential_commands(std::shared_ptr<CredentialStore> store);

}  // namespace sonwick
