// Remembered sign-in passwords, one secret per account (phone number), kept
// in the operating system's credential store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/command.hpp"

namespace sonwick {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  CredentialStore() = default;
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // The stored secret, nullopt when none is stored, or the failure.
  std::variant<std::optional<std::string>, CommandError> get(const std::string& account) { return get_impl(account); }
  std::optional<CommandError> set(const std::string& account, const std::string& secret) {
    return set_impl(account, secret);
  }
  // Succeeds also when nothing was stored.
  std::optional<CommandError> remove(const std::string& account) { return remove_impl(account); }

 protected:
  virtual std::variant<std::optional<std::string>, CommandError> get_impl(const std::string& account) = 0;
  virtual std::optional<CommandError> set_impl(const std::string& account, const std::string& secret) = 0;
  virtual std::optional<CommandError> remove_impl(const std::string& account) = 0;
};

// The platform's store (libsecret on Linux). Talks to the store only when
// used, so creating it is cheap and never fails.
std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace sonwick
