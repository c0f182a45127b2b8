// Sign-in, registration, codes and token rules.
#include "fixture.hpp"

#include <sqlite3.h>

namespace sonwick::test {
namespace {

class AuthApi : public ServiceTest {};

TEST_F(AuthApi, HealthAnswersWithoutToken) {
  auto r = client().get("/api/health");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ(200, r.code());
}

TEST_F(AuthApi, PhoneCheckTellsRegisteredNumbersAndRefusesInvalidOnes) {
  Account a = new_user();
  // "12345678901" has the right length but a second digit of 2, which is outside the accepted 3 to
  // 9, so it shows that more than the length is checked.
  struct Case {
    std::string phone;
    int status;
    std::optional<bool> registered;
  } cases[] = {
      {a.phone, 200, true}, {next_phone(), 200, false}, {"12345678901", 400, {}}, {"1380000", 400, {}}, {"", 400, {}},
  };
  for (const auto& c : cases) {
    auto r = client().get("/api/auth/phone/registered?phone=" + c.phone);
    EXPECT_EQ(c.status, r.status) << "phone: " << c.phone << " " << r.body;
    EXPECT_EQ(c.status, r.code()) << "phone: " << c.phone;
    // Refused numbers have no registered value to compare.
    if (c.registered) {
      EXPECT_EQ(*c.registered, r.data()["registered"].get<bool>()) << "phone: " << c.phone;
    }
  }
}

TEST_F(AuthApi, CodeSendingFollowsTheScene) {
  Account a = new_user();
  // The scene decides which accounts may ask: login needs a registered number and register an
  // unused one, hence 404 and 409 for the opposite pairs. The name reset is no accepted scene and
  // answers 400 even with a well-formed number.
  struct Case {
    std::string phone, scene;
    int status;
  } cases[] = {
      {a.phone, "login", 200},       {a.phone, "register", 409}, {next_phone(), "login", 404},
      {next_phone(), "register", 200}, {"123", "login", 400},    {next_phone(), "reset", 400},
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/auth/captcha/send", {{"account", c.phone}, {"scene", c.scene}});
    EXPECT_EQ(c.status, r.status) << c.phone << " " << c.scene << " " << r.body;
    if (c.status == 200) {
      EXPECT_TRUE(r.data()["cooldownSeconds"].is_number_integer());
      EXPECT_TRUE(r.data()["message"].is_string());
    }
  }
  // The fixed code is looked for together with the phone, so a line for another number does not
  // satisfy the check.
  EXPECT_NE(std::string::npos, server().log().find(std::string("for ") + a.phone + ": " + kFixedCode))
      << "codes are delivered through the log";
}

TEST_F(AuthApi, RegistrationAnswersTheSessionAndCreatesTheFirstSpace) {
  std::string phone = next_phone();
  // The code must be requested first, since registration with a wrong or missing code is refused.
  ASSERT_EQ(200, client().post("/api/auth/captcha/send", {{"account", phone}, {"scene", "register"}}).code());
  auto r = client().post("/api/auth/register", {{"phone", phone},
                                                {"nickname", "小周"},
                                                {"password", "secret123"},
                                                {"confirmPassword", "secret123"},
                                                {"captchaCode", kFixedCode}});
  ASSERT_EQ(200, r.code()) << r.body;
  const Json& d = r.data();
  for (const char* field : {"accessToken", "userId", "phone", "spaceId", "spaceName", "role", "expiresIn"}) {
    EXPECT_TRUE(d.contains(field)) << field;
  }
  EXPECT_EQ("OWNER", d["role"]);
  EXPECT_EQ(phone, d["phone"]);
  EXPECT_GT(d["expiresIn"].get<long long>(), 0);
  // Read back with the new token, which shows both that the token works at once and that exactly
  // one space exists, marked default and owned.
  auto spaces = client().get("/api/spaces", d["accessToken"]);
  ASSERT_EQ(1u, spaces.data().size());
  EXPECT_EQ(d["spaceId"], spaces.data()[0]["spaceId"]);
  EXPECT_EQ(1, spaces.data()[0]["isDefault"]);
  EXPECT_EQ("OWNER", spaces.data()[0]["role"]);
}

TEST_F(AuthApi, RegistrationRefusesBadInput) {
  Account existing = new_user();
  std::string fresh = next_phone();
  // Sending a code for the fresh number first lets the cases fail for their own flaw rather than
  // for a code that was never requested.
  ASSERT_EQ(200, client().post("/api/auth/captcha/send", {{"account", fresh}, {"scene", "register"}}).code());
  // The wrong-code case works as long as kFixedCode is not 000000.
  struct Case {
    const char* what;
    Json body;
    int status;
  } cases[] = {
      {"short password", {{"phone", fresh}, {"password", "12345"}, {"confirmPassword", "12345"}, {"captchaCode", kFixedCode}}, 400},
      {"different confirmation", {{"phone", fresh}, {"password", "secret123"}, {"confirmPassword", "secret124"}, {"captchaCode", kFixedCode}}, 400},
      {"wrong code", {{"phone", fresh}, {"password", "secret123"}, {"confirmPassword", "secret123"}, {"captchaCode", "000000"}}, 400},
      {"missing code", {{"phone", fresh}, {"password", "secret123"}, {"confirmPassword", "secret123"}}, 400},
      {"invalid phone", {{"phone", "1234"}, {"password", "secret123"}, {"captchaCode", kFixedCode}}, 400},
      {"long nickname", {{"phone", fresh}, {"nickname", std::string(51 * 3, 'a').substr(0, 51)}, {"password", "secret123"}, {"captchaCode", kFixedCode}}, 400},
      {"registered phone", {{"phone", existing.phone}, {"password", "secret123"}, {"captchaCode", kFixedCode}}, 409},
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/auth/register", c.body);
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body;
    EXPECT_EQ(c.status, r.code()) << c.what;
    EXPECT_FALSE(r.message().empty()) << c.what;
  }
}

TEST_F(AuthApi, SignInByPasswordOrCode) {
  Account a = new_user();
  auto by_password = client().post("/api/auth/login", {{"phone", a.phone}, {"password", a.password}, {"loginType", "password"}});
  EXPECT_EQ(200, by_password.code()) << by_password.body;
  EXPECT_EQ(a.space_id, by_password.data()["spaceId"]);

  auto wrong = client().post("/api/auth/login", {{"phone", a.phone}, {"password", "nope123"}, {"loginType", "password"}});
  EXPECT_EQ(401, wrong.status);
  // The message names phone or password together, so the answer does not tell which of them was
  // wrong.
  EXPECT_EQ("手机号或密码错误", wrong.message());

  ASSERT_EQ(200, client().post("/api/auth/captcha/send", {{"account", a.phone}, {"scene", "login"}}).code());
  auto by_code = client().post("/api/auth/login", {{"phone", a.phone}, {"password", ""}, {"captchaCode", kFixedCode}, {"loginType", "captcha"}});
  EXPECT_EQ(200, by_code.code()) << by_code.body;
  // The same request again: the first sign-in used the code up, so it now answers 400.
  auto reused = client().post("/api/auth/login", {{"phone", a.phone}, {"password", ""}, {"captchaCode", kFixedCode}, {"loginType", "captcha"}});
  EXPECT_EQ(400, reused.status) << "a code signs in once";
}

TEST_F(AuthApi, MissingUnknownOrMalformedTokensAnswer401) {
  Account a = new_user();
  // The last two carry a valid token in the wrong form, once under another scheme and once without
  // any, so only the Bearer form may be accepted.
  struct Case {
    std::string header;
  } cases[] = {{""}, {"Bearer "}, {"Bearer 0123456789abcdef"}, {"Basic " + a.token}, {a.token}};
  // Song 1 need not exist: the token is checked before the song is looked up, so the answer is 401
  // and not 404.
  for (const char* path : {"/api/songs", "/api/spaces", "/api/user/profile", "/api/stats", "/api/songs/1/stream"}) {
    for (const auto& c : cases) {
      std::map<std::string, std::string> headers;
      // An empty case sends no Authorization header at all.
      if (!c.header.empty()) headers["Authorization"] = c.header;
      auto r = client().raw("GET", path, "", headers);
      EXPECT_EQ(401, r.status) << path << " with '" << c.header << "'";
      EXPECT_EQ(401, r.code()) << path;
    }
  }
}

TEST_F(AuthApi, PasswordsAreStoredHashedAndNeverLogged) {
  // A distinctive password keeps the searches below from matching unrelated text.
  Account a = register_user(client(), next_phone(), "", "Plain-Secret-42");
  sqlite3* db = nullptr;
  // Opened read-only beside the running server, so the check cannot change its data.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((server().data_dir() / "sonwick.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE phone = ?", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, a.phone.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  // Copied before sqlite3_finalize, which frees the text the column pointer refers to.
  std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // rfind with position 0 can only match at the start, making this a prefix test.
  EXPECT_EQ(0u, hash.rfind("$argon2id$", 0)) << hash;
  EXPECT_EQ(std::string::npos, hash.find("Plain-Secret-42"));
  EXPECT_EQ(std::string::npos, server().log().find("Plain-Secret-42"));
  EXPECT_EQ(std::string::npos, server().log().find(a.token));
}

}  // namespace
}  // namespace sonwick::test
