/*
 * Builds three commands over one credential store. Each lambda holds its own shared pointer, so
 * the store lives at least as long as one of the commands does. Arguments are decoded before the
 * store is touched, and a store failure is returned unchanged as the command's answer.
 */
#include "commands/command_groups.hpp"

namespace sonwick {

std::vector<CommandSpec> credential_commands(std::shared_ptr<CredentialStore> store) {
  return {
      {"credential_get", CommandThread::worker,
       [store](const Args& args, Services&) -> CommandResult {
         const std::string account = args.text("account");
         auto found = store->get(account);
         if (auto* error = std::get_if<CommandError>(&found)) return *error;
         const auto& secret = std::get<0>(found);
         // With no stored secret the answer is null, which a caller can tell from a failure and
         // from an empty secret.
         return command_ok(secret ? Json(*secret) : Json(nullptr));
       }},
      {"credential_set", CommandThread::worker,
       [store](const Args& args, Services&) -> CommandResult {
         const std::string account = args.text("account");
         const std::string secret = args.text("secret");
         if (auto error = store->set(account, secret)) return *error;
         return command_ok(nullptr);
       }},
      {"credential_delete", CommandThread::worker,
       [store](const Args& args, Services&) -> CommandResult {
         const std::string account = args.text("account");
         if (auto error = store->remove(account)) return *error;
         return command_ok(nullptr);
       }},
  };
}

}  // namespace sonwick
