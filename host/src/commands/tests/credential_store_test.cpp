// The libsecret store against the session's secret service; skipped when
// none is running.
#include "commands/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace sonwick {
namespace {

TEST(SystemCredentialStore, RoundTripsASecretWhenAServiceIsAvailable) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  auto store = make_system_credential_store();
  // The process id keeps test runs going on at the same time from sharing one account.
  const std::string account = "sonwick-test-" + std::to_string(::getpid());
  auto first = store->get(account);
  // The first read doubles as a probe: an error must carry the usual prefix, and then the test is
  // skipped.
  if (auto* error = std::get_if<CommandError>(&first)) {
    EXPECT_TRUE(error->text.starts_with("系统凭据存储不可用：")) << error->text;
    GTEST_SKIP() << "secret service unavailable";
  }
  EXPECT_FALSE(std::get<0>(first));
  if (auto error = store->set(account, "密码")) GTEST_SKIP() << error->text;
  auto stored = store->get(account);
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(stored));
  EXPECT_EQ(std::optional<std::string>("密码"), std::get<0>(stored));
  // remove() answers an error or nothing, so false means success. The repeat below shows that an
  // absent secret is fine too.
  EXPECT_FALSE(store->remove(account));
  EXPECT_FALSE(std::get<0>(store->get(account)));
  EXPECT_FALSE(store->remove(account));
}

}  // namespace
}  // namespace sonwick
