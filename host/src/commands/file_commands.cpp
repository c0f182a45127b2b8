/*
 * Joins the command groups into one list, with the system's credential store unless another is
 * given.
 */
#include "commands/file_commands.hpp"

#include "commands/command_groups.hpp"

namespace sonwick {

std::vector<CommandSpec> file_commands() { return file_commands(make_system_credential_store()); }

std::vector<CommandSpec> file_commands(std::shared_ptr<CredentialStore> credentials) {
  std::vector<CommandSpec> all;
  // group is a copy because initializer list elements are const; only a copy's specs can be moved
  // out.
  for (auto group : {open_commands(), dialog_commands(), scan_and_read_commands(), save_commands(),
                     workspace_commands(), upload_commands(), credential_commands(std::move(credentials))}) {
    for (auto& spec : group) all.push_back(std::move(spec));
  }
  return all;
}

}  // namespace sonwick
