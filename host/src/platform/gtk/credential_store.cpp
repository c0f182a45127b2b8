// The credential store on Linux: the freedesktop Secret Service through
// libsecret. Secrets are never logged.
#include <libsecret/secret.h>

#include <memory>

#include "commands/credential_store.hpp"

namespace sonwick {
namespace {

// Lookup, store and clear share this schema and its account attribute, which is how they find the
// same item. The name takes part in the match, so changing it would hide credentials already
// stored. The null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.ardenvale.musicplayer.credentials",
      SECRET_SCHEMA_NONE,
      {
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kLabel = "Sonwick 登录凭据";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Memory from libsecret goes back through its own function, which overwrites the text before
// freeing it.
struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

// Only reads the error, which the caller still owns. Null is accepted, for a store that fails
// without giving one.
CommandError unavailable(const GError* error) {
  return CommandError{std::string("系统凭据存储不可用：") + (error && error->message ? error->message : "")};
}

class LibsecretCredentialStore final : public CredentialStore {
 protected:
  std::variant<std::optional<std::string>, CommandError> get_impl(const std::string& account) override {
    GError* raw = nullptr;
    SecretPtr secret(secret_password_lookup_sync(credential_schema(), nullptr, &raw, "account", account.c_str(),
                                                 nullptr));
    ErrorPtr error(raw);
    // A null secret comes back both on failure and when no item exists, so the error is tested
    // first; a missing account is an empty optional.
    if (error) return unavailable(error.get());
    if (!secret) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(secret.get())};
  }

  // An item already stored for the account is replaced. The call blocks until the service answers,
  // which may include a prompt to unlock the keyring.
  std::optional<CommandError> set_impl(const std::string& account, const std::string& secret) override {
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                                       secret.c_str(), nullptr, &raw, "account", account.c_str(),
                                                       nullptr);
    ErrorPtr error(raw);
    if (error || !stored) return unavailable(error.get());
    return std::nullopt;
  }

  std::optional<CommandError> remove_impl(const std::string& account) override {
    GError* raw = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &raw, "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    // The call's own result is not used: it is also false when nothing matched, and removing an
    // absent account counts as success.
    if (error) return unavailable(error.get());
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() {
  return std::make_shared<LibsecretCredentialStore>();
}

}  // namespace sonwick
