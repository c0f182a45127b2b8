// Guessing is slowed down: wrong passwords and unknown invitation codes make
// the account, the user and the address wait longer and longer (HTTP 429),
// while successes never count and the real user is not kept out for long.
#include "fixture.hpp"

#include <chrono>
#include <thread>

namespace sonwick::test {
namespace {

using namespace std::chrono_literals;

class Throttle : public ::testing::Test {
 protected:
  TestServer server_;  // each test trips limits of its own
  Client client() const { return Client(server_.port()); }
  Response sign_in(const std::string& phone, const std::string& password) const {
    return client().post("/api/auth/login", {{"phone", phone}, {"password", password}, {"loginType", "password"}});
  }
};

TEST_F(Throttle, WrongPasswordsMakeTheAccountWaitLongerAndLonger) {
  Account a = register_user(client(), "13900000001");
  Account other = register_user(client(), "13900000002");
  // Successes never count: sign in many times in a row.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(200, sign_in(a.phone, a.password).code()) << i;
  // Five free failures, and the sixth starts a wait of a second.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(401, sign_in(a.phone, "wrong-password").status) << i;
  // During the wait even the right password is refused, so guesses cannot
  // go on in between.
  auto waiting = sign_in(a.phone, a.password);
  EXPECT_EQ(429, waiting.status);
  EXPECT_EQ(429, waiting.code());
  EXPECT_NE(std::string::npos, waiting.message().find("秒后再试")) << waiting.message();
  // Another account from the same address is not affected.
  EXPECT_EQ(200, sign_in(other.phone, other.password).code());
  // The wait is short: after it the right password works, and counting
  // starts again.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(200, sign_in(a.phone, a.password).code());
  EXPECT_EQ(401, sign_in(a.phone, "wrong-password").status);
  // Guessing at speed: the waits grow, so few guesses are even checked.
  int checked = 0;
  for (int i = 0; i < 40; ++i) checked += sign_in(a.phone, "wrong-password").status == 401;
  EXPECT_LE(checked, 10);
}

TEST_F(Throttle, UnknownInvitationCodesMakeTheUserWait) {
  Account owner = register_user(client(), "13900000003");
  Account guest = register_user(client(), "13900000004");
  auto inv = client().post("/api/spaces/" + std::to_string(owner.space_id) + "/invitations",
                           {{"role", "VIEWER"}, {"maxUses", 1}, {"expireHours", 1}}, owner.token);
  ASSERT_EQ(200, inv.code());
  auto accept = [&](const std::string& code) {
    return client().post("/api/spaces/invitations/accept", {{"code", code}}, guest.token);
  };
  for (int i = 0; i < 6; ++i) ASSERT_EQ(404, accept("ZZ00000" + std::to_string(i)).status) << i;
  auto waiting = accept(inv.data()["code"]);
  EXPECT_EQ(429, waiting.status);
  EXPECT_NE(std::string::npos, waiting.message().find("秒后再试")) << waiting.message();
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(200, accept(inv.data()["code"]).code());
  // 300 codes at speed: few are even looked up.
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "ZZ%06d", i);
    checked += accept(code).status == 404;
  }
  EXPECT_LE(checked, 15);
}

}  // namespace
}  // namespace sonwick::test
