// Guessing is slowed down: wrong passwords and unknown invitation codes make
// the account, the user and the address wait longer and longer (HTTP 429),
// while successes never count and the real user is not kept out for long.
#include "fixture.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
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

TEST_F(Throttle, GuessesSentAtOnceAreCountedFromTheirStart) {
  for (int n = 0; n < 3; ++n) {
    Account a = register_user(client(), "1390000010" + std::to_string(n));
    std::vector<int> statuses(30);
    std::vector<std::thread> guesses;
    for (int i = 0; i < 30; ++i) {
      guesses.emplace_back([&, i] { statuses[i] = sign_in(a.phone, "wrong-" + std::to_string(i)).status; });
    }
    for (auto& g : guesses) g.join();
    int evaluated = static_cast<int>(std::count(statuses.begin(), statuses.end(), 401));
    int refused = static_cast<int>(std::count(statuses.begin(), statuses.end(), 429));
    // No more than one after another would get: the five free guesses and
    // the sixth that starts the first wait (which of them run at once
    // depends on the machine).
    EXPECT_LE(evaluated, 6) << "account " << n;
    EXPECT_GE(evaluated, 1) << "account " << n;
    EXPECT_EQ(30, evaluated + refused) << "account " << n;
  }
}

TEST_F(Throttle, SignedInPasswordRoutesAreThrottledLikeSignIn) {
  struct Case {
    const char* what;
    std::function<Response(const Account&)> guess;
  } cases[] = {
      {"change password",
       [&](const Account& a) {
         return client().put("/api/user/password", {{"oldPassword", "wrong-old"}, {"newPassword", "new-secret"}}, a.token);
       }},
      {"delete account",
       [&](const Account& a) {
         return client().post("/api/user/account/delete",
                              {{"phone", a.phone}, {"password", "wrong"}, {"confirmText", "注销账号"}}, a.token);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    Account a = register_user(client(), "1390000020" + std::to_string(n++));
    int evaluated = 0, refused = 0;
    for (int i = 0; i < 20; ++i) {
      Response r = c.guess(a);
      evaluated += r.status == 400;
      refused += r.status == 429;
    }
    EXPECT_LE(evaluated, 7) << c.what;
    EXPECT_GE(refused, 13) << c.what;
    // The guesses count for sign-in too.
    EXPECT_EQ(429, sign_in(a.phone, a.password).status) << c.what;
  }
}

TEST_F(Throttle, CodeRequestsAreLimitedPerAddressAndPerNumber) {
  TestServer real_codes(false, std::nullopt, false, {}, false);
  Client c(real_codes.port());
  auto send_code = [&](const std::string& phone) {
    return c.post("/api/auth/captcha/send", {{"account", phone}, {"scene", "register"}});
  };
  EXPECT_EQ(200, send_code("13900000300").code());
  auto again = send_code("13900000300");
  EXPECT_EQ(429, again.status) << "one a minute per number";
  int sent = 1, refused = 0;
  for (int i = 1; i < 40; ++i) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "139000003%02d", i);
    auto r = send_code(phone);
    sent += r.code() == 200;
    if (r.status == 429) {
      ++refused;
      EXPECT_NE(std::string::npos, r.message().find("验证码发送过于频繁")) << r.message();
    }
  }
  EXPECT_EQ(20, sent);
  EXPECT_EQ(20, refused);
}

TEST_F(Throttle, BehindATrustedProxyTheForwardedAddressCounts) {
  TestServer proxied(false, std::nullopt, false, {"--trusted-proxy", "127.0.0.1"});
  Client c(proxied.port());
  Account a = register_user(c, "13900000400");
  auto sign_in_from = [&](const std::string& address, const std::string& password) {
    return c.raw("POST", "/api/auth/login",
                 Json{{"phone", a.phone}, {"password", password}, {"loginType", "password"}}.dump(),
                 {{"Content-Type", "application/json"}, {"X-Forwarded-For", "203.0.113.9, " + address}});
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(401, sign_in_from("198.51.100.1", "wrong-password").status) << i;
  EXPECT_EQ(429, sign_in_from("198.51.100.1", a.password).status) << "the guesser waits";
  EXPECT_EQ(200, sign_in_from("198.51.100.2", a.password).code()) << "the owner elsewhere does not";

  // Without the option the header is only text: every request is the peer.
  TestServer direct;
  Client d(direct.port());
  Account b = register_user(d, "13900000401");
  auto direct_sign_in = [&](const std::string& address, const std::string& password) {
    return d.raw("POST", "/api/auth/login",
                 Json{{"phone", b.phone}, {"password", password}, {"loginType", "password"}}.dump(),
                 {{"Content-Type", "application/json"}, {"X-Forwarded-For", address}});
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(401, direct_sign_in("198.51.100.1", "wrong-password").status) << i;
  EXPECT_EQ(429, direct_sign_in("198.51.100.2", b.password).status);
}

}  // namespace
}  // namespace sonwick::test
