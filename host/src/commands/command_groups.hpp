// The groups of file, dialog, workspace and credential commands that
// file_commands() puts together.
#pragma once

#include <memory>
#include <vector>

#include "commands/credential_store.hpp"
#include "commands/local_files.hpp"
#include "commands/os_error.hpp"
#include "core/command.hpp"

namespace sonwick {

// The answer of a command whose work gave a value or an error text: the
// error as it is, else the value as JSON (by encode, or by its to_json).
template <class T, class Encode>
CommandResult answer(Fallible<T> result, Encode&& encode) {
  if (auto* error = std::get_if<CommandError>(&result)) return std::move(*error);
  return command_ok(encode(std::get<T>(result)));
}
template <class T>
CommandResult answer(Fallible<T> result) {
  return answer(std::move(result), [](const T& value) { return to_json(value); });
}

// The answer of a file operation that failed with an error number.
inline CommandResult os_failure(int error_number) { return command_fail(os_error_text(error_number)); }

std::vector<CommandSpec> dialog_commands();
std::vector<CommandSpec> scan_and_read_commands();
std::vector<CommandSpec> save_commands();
std::vector<CommandSpec> open_commands();
std::vector<CommandSpec> workspace_commands();
std::vector<CommandSpec> upload_commands();
std::vector<CommandSpec> credential_commands(std::shared_ptr<CredentialStore> store);

}  // namespace sonwick
