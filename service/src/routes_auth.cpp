// Sign-in, registration, one-time codes and the health check.
#include "accounts.hpp"
#include "routes.hpp"
#include "text.hpp"

#include <algorithm>
#include <iostream>

namespace sonwick::service {

namespace {

// In seconds, like now_seconds(): a code lasts 300 seconds, and another can be asked for after 60.
constexpr std::int64_t kCodeLifetime = 5 * 60;
constexpr std::int64_t kCodeCooldown = 60;
// Wrong guesses a single code survives; sending a new code sets the count back to 0.
constexpr int kCodeAttempts = 5;

// A missing and a blank number get the same message. The trimmed form is returned, so lookups and
// stored rows use the same spelling.
std::string checked_phone(const std::optional<std::string>& value) {
  std::string phone = trim(value.value_or(""));
  if (phone.empty()) throw ApiError(400, "请输入手机号");
  if (!valid_phone(phone)) throw ApiError(400, "请输入正确的手机号");
  return phone;
}

// The answer can be outdated by the time it is used, so registration asks again inside its write.
bool phone_registered(Connection& c, const std::string& phone) {
  auto stmt = c.prepare("SELECT 1 FROM users WHERE phone = ?");
  stmt.bind_all(phone);
  return stmt.step();
}

// Checks and consumes a one-time code.
void consume_code(App& app, const std::string& phone, const std::string& scene, const std::string& code) {
  // A blank code is refused before the lookup and so doesn't use up an attempt.
  if (trim(code).empty()) throw ApiError(400, "请输入验证码");
  // Carries the outcome out of the callback. The error is thrown only after the write has ended,
  // so the raised attempt count isn't caught up in an exception. A missing, expired, exhausted or
  // wrong code all give the same message.
  bool ok = false;
  app.db().write([&](Connection& c) {
    auto stmt = c.prepare("SELECT code, expires_at, attempts FROM codes WHERE phone = ? AND scene = ?");
    stmt.bind_all(phone, scene);
    if (!stmt.step()) return;
    std::string expected = stmt.text(0);
    std::int64_t expires = stmt.integer(1);
    std::int64_t attempts = stmt.integer(2);
    // A code is already invalid in the second it expires. Guesses are compared while attempts is 0
    // to 4; at 5 even the right code is refused.
    if (expires <= now_seconds() || attempts >= kCodeAttempts) return;
    if (expected == trim(code)) {
      ok = true;
      // Deleting the row makes the code work only once. It also removes sent_at, so the cooldown
      // doesn't hold back the next code.
      c.prepare("DELETE FROM codes WHERE phone = ? AND scene = ?").bind_all(phone, scene).run();
    } else {
      c.prepare("UPDATE codes SET attempts = attempts + 1 WHERE phone = ? AND scene = ?").bind_all(phone, scene).run();
    }
  });
  if (!ok) throw ApiError(400, "验证码错误或已过期");
}

// Builds the sign-in answer shared by login and registration. user_id must belong to an existing
// user, since the row is read without checking that it was found.
Json auth_result(App& app, Id user_id) {
  Json result;
  app.db().write([&](Connection& c) {
    Id space_id = default_space_of(c, user_id);
    auto user = c.prepare("SELECT phone, nickname FROM users WHERE id = ?");
    user.bind_all(user_id);
    user.step();
    std::string phone = user.text(0);
    std::string nickname = user.text(1);
    if (space_id == 0) {
      // Someone who handed over or left every space gets a fresh one.
      std::string owner = nickname.empty() ? "尾号" + phone.substr(phone.size() - 4) : nickname;
      // Without a nickname, a phone ending in 1234 gives the name 尾号1234的音乐空间.
      space_id = create_space(c, user_id, owner + "的音乐空间", app.config().default_space_limit, true);
    }
    // Issued only once the space is settled, because the token is made for a user and a space
    // together.
    std::string token = app.issue_token(c, user_id, space_id);
    // Read after a possible create_space, so that name and role are found for a new space as well.
    auto space = c.prepare("SELECT sp.name, m.role FROM spaces sp JOIN members m ON m.space_id = sp.id WHERE sp.id = ? AND m.user_id = ?");
    space.bind_all(space_id, user_id);
    space.step();
    result = Json{{"accessToken", token},
                  {"tokenType", "Bearer"},
                  {"expiresIn", app.config().token_ttl_seconds},
                  {"userId", user_id},
                  {"phone", phone},
                  {"nickname", nickname},
                  {"spaceId", space_id},
                  {"spaceName", space.text(0)},
                  {"role", space.text(1)}};
  });
  return result;
}

}  // namespace

// Every route here passes open_route(), because its callers have no token yet and the default
// guard would demand one.
void add_auth_routes(Router& router, App& app) {
  router.add("GET", "/api/health", [](const Request&) {
    return Reply::ok(Json{{"status", "UP"}, {"service", "sonwick-service"}}, "服务运行正常");
  }, open_route());

  router.add("GET", "/api/auth/phone/registered", [&app](const Request& req) {
    std::string phone = checked_phone(req.query_value("phone"));
    return Reply::ok(Json{{"registered", phone_registered(app.db().conn(), phone)}});
  }, open_route());

  router.add("POST", "/api/auth/captcha/send", [&app](const Request& req) {
    Body body(req);
    std::string phone = checked_phone(body.text("account"));
    // Codes are stored per phone and scene, so one sent for registration can't be used to log in.
    std::string scene = body.text("scene").value_or("login");
    if (scene != "login" && scene != "register") throw ApiError(400, "不支持的验证码场景");
    // Tested before a code is made, so a refused request stores nothing and takes nothing from the
    // hourly allowance.
    bool registered = phone_registered(app.db().conn(), phone);
    if (scene == "login" && !registered) throw ApiError(404, "该手机号尚未注册");
    if (scene == "register" && registered) throw ApiError(409, "手机号已注册，可以直接登录");
    // A configured fixed code replaces the random one and also turns off the cooldown and the
    // hourly limit below.
    std::string code = app.config().fixed_code.empty() ? random_digits(6) : app.config().fixed_code;
    app.db().write([&](Connection& c) {
      std::int64_t now = now_seconds();
      auto last = c.prepare("SELECT sent_at FROM codes WHERE phone = ? AND scene = ?");
      last.bind_all(phone, scene);
      // With the last code sent 20 seconds ago, the caller is told to wait 60 - 20 = 40 seconds.
      // This comes before the throttle, so a request turned away here doesn't count towards the
      // hourly limit.
      if (app.config().fixed_code.empty() && last.step() && now - last.integer(0) < kCodeCooldown) {
        throw ApiError(429, "验证码发送过于频繁，请 " + std::to_string(kCodeCooldown - (now - last.integer(0))) +
                                " 秒后再试");
      }
      // Each address may ask for a few codes an hour, whatever the numbers.
      if (app.config().fixed_code.empty()) {
        std::int64_t wait =
            app.throttle().take("code/address/" + req.remote_addr, app.config().code_requests_per_hour, 3600);
        if (wait > 0) throw ApiError(429, "验证码发送过于频繁，请 " + std::to_string(wait) + " 秒后再试");
      }
      // The new code takes over the row for this phone and scene, with a full set of attempts.
      c.prepare(
           "INSERT OR REPLACE INTO codes (phone, scene, code, sent_at, expires_at, attempts) VALUES (?, ?, ?, ?, ?, 0)")
          .bind_all(phone, scene, code, now, now + kCodeLifetime)
          .run();
    });
    // Codes are delivered through the service log.
    std::cerr << "one-time code (" << scene << ") for " << phone << ": " << code << std::endl;
    return Reply::ok(Json{{"cooldownSeconds", kCodeCooldown}, {"message", "验证码已发送，请查看服务日志获取验证码"}},
                     "验证码已发送");
  }, open_route());

  router.add("POST", "/api/auth/login", [&app](const Request& req) {
    Body body(req);
    std::string phone = checked_phone(body.text("phone"));
    std::string type = body.text("loginType").value_or("password");
    Id user_id = 0;
    std::string hash;
    {
      // The inner block ends this statement before consume_code and auth_result start their
      // writes.
      auto stmt = app.db().conn().prepare("SELECT id, password_hash FROM users WHERE phone = ?");
      stmt.bind_all(phone);
      if (stmt.step()) {
        user_id = stmt.integer(0);
        hash = stmt.text(1);
      }
    }
    if (type == "captcha") {
      if (user_id == 0) throw ApiError(404, "该手机号尚未注册");
      consume_code(app, phone, "login", body.text("captchaCode").value_or(""));
    } else if (type == "password") {
      std::string password = body.text("password").value_or("");
      if (password.empty()) throw ApiError(400, "请输入密码");
      // An unknown phone takes the same call, status and message as a wrong password, with an
      // empty hash in place of the stored one. check_password has to throw on failure, since the
      // next step signs the user in.
      check_password(app, phone, req.remote_addr, user_id == 0 ? std::string() : hash, password, 401, "手机号或密码错误");
    } else {
      throw ApiError(400, "不支持的登录方式");
    }
    return Reply::ok(auth_result(app, user_id), "登录成功");
  }, open_route());

  router.add("POST", "/api/auth/register", [&app](const Request& req) {
    Body body(req);
    std::string phone = checked_phone(body.text("phone"));
    std::string password = body.text("password").value_or("");
    std::string nickname = trim(body.text("nickname").value_or(""));
    if (password.size() < 6) throw ApiError(400, "密码至少需要 6 位");
    if (password.size() > 128) throw ApiError(400, "密码过长");
    // The repeated password is compared only when the client sends it.
    if (body.has("confirmPassword") && body.text("confirmPassword").value_or("") != password) {
      throw ApiError(400, "两次输入的密码不一致");
    }
    // Counted in characters, not bytes: 50 Chinese characters take 150 bytes in UTF-8 and still
    // pass.
    if (utf8_count(nickname) > 50) throw ApiError(400, "昵称长度不能超过 50 位");
    if (phone_registered(app.db().conn(), phone)) throw ApiError(409, "手机号已注册，可以直接登录");
    // Comes after the checks on the input, so a short password or long nickname doesn't cost the
    // user the code.
    consume_code(app, phone, "register", body.text("captchaCode").value_or(""));
    // Hashed before the write starts, so the work doesn't prolong it.
    std::string hash = hash_password(password);
    Id user_id = 0;
    app.db().write([&](Connection& c) {
      // Two registrations for one number can both pass the earlier test; this one, in the same
      // write as create_user, stops the second.
      auto again = c.prepare("SELECT 1 FROM users WHERE phone = ?");
      again.bind_all(phone);
      if (again.step()) throw ApiError(409, "手机号已注册，可以直接登录");
      user_id = create_user(c, app.config(), phone, nickname, hash);
    });
    return Reply::ok(auth_result(app, user_id), "注册成功");
  }, open_route());
}

}  // namespace sonwick::service
