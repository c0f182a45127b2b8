#include "accounts.hpp"

#include "text.hpp"

#include <sodium.h>

namespace sonwick::service {

std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // The resulting text carries its own salt and cost settings, so verify_password needs nothing
  // but this string.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw ApiError(500, "服务器内部错误");
  }
  return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

namespace {

// Wrong passwords: an account from one address gets five free tries, then
// waits of 1, 2, 4 ... seconds up to five minutes. The account as a whole
// gets more (guesses from many places) and waits at most a minute, so its
// owner elsewhere is never kept out for long; an address gets more free
// tries (people behind one router) and waits up to five minutes.
const ThrottleRule kPasswordPerPair{5, 1, 5 * 60, 15 * 60};
const ThrottleRule kPasswordPerAccount{20, 1, 60, 15 * 60};
const ThrottleRule kPasswordPerAddress{20, 1, 5 * 60, 15 * 60};

}  // namespace

void check_password(App& app, const std::string& phone, const std::string& address, const std::string& hash,
                    const std::string& password, int status, const std::string& wrong) {
  Attempt attempt(app.throttle(),
                  {{"password/pair/" + phone + "/" + address, &kPasswordPerPair, true},
                   {"password/phone/" + phone, &kPasswordPerAccount, true},
                   {"password/address/" + address, &kPasswordPerAddress, false}},
                  "密码");
  if (hash.empty() || !verify_password(hash, password)) {
    attempt.failed();
    throw ApiError(status, wrong);
  }
  attempt.succeeded();
}

Id create_space(Connection& c, Id owner_id, const std::string& name, std::int64_t storage_limit, bool is_default) {
  std::int64_t now = now_seconds();
  c.prepare("INSERT INTO spaces (name, storage_limit, cover_key, created_at) VALUES (?, ?, '', ?)")
      .bind_all(name, storage_limit, now)
      .run();
  // Must be read before the next insert, which would replace the connection's last id.
  Id space_id = c.last_insert_id();
  // Clearing the old flag first leaves the new space as the user's one default.
  if (is_default) c.prepare("UPDATE members SET is_default = 0 WHERE user_id = ?").bind_all(owner_id).run();
  c.prepare("INSERT INTO members (space_id, user_id, role, is_default, joined_at) VALUES (?, ?, 'OWNER', ?, ?)")
      .bind_all(space_id, owner_id, is_default ? 1 : 0, now)
      .run();
  log_activity(c, space_id, owner_id, "创建空间", "创建了空间「" + name + "」", "SPACE", space_id);
  return space_id;
}

Id create_user(Connection& c, const Config& config, const std::string& phone, const std::string& nickname,
               const std::string& password_hash) {
  c.prepare("INSERT INTO users (phone, nickname, password_hash, created_at) VALUES (?, ?, ?, ?)")
      .bind_all(phone, nickname, password_hash, now_seconds())
      .run();
  Id user_id = c.last_insert_id();
  // An empty nickname falls back to the last four characters of phone, which must then have at
  // least four.
  std::string owner = nickname.empty() ? "尾号" + phone.substr(phone.size() - 4) : nickname;
  create_space(c, user_id, owner + "的音乐空间", config.default_space_limit, true);
  return user_id;
}

Id default_space_of(Connection& c, Id user_id) {
  auto stmt = c.prepare(
      "SELECT space_id FROM members WHERE user_id = ? ORDER BY is_default DESC, joined_at, space_id LIMIT 1");
  stmt.bind_all(user_id);
  return stmt.step() ? stmt.integer(0) : 0;
}

}  // namespace sonwick::service
