// The signed-in user's profile, avatar, password, account deletion, feedback.
#include "accounts.hpp"
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace sonwick::service {

namespace {

// Removes the user: spaces they own pass to their longest-standing member
// (editors first), or are deleted with their files when nobody else is in
// them; every token of the user dies with the account.
void delete_account(App& app, Id user_id) {
  // Filled inside the transaction but used only after write returns: should the write throw,
  // remove_paths is not reached and files whose rows are still there are kept.
  std::vector<std::string> removed;
  app.db().write([&](Connection& c) {
    std::vector<Id> owned;
    {
      // The ids are read into a vector first, because the loop below changes the very members rows
      // this SELECT runs over.
      auto stmt = c.prepare("SELECT space_id FROM members WHERE user_id = ? AND role = 'OWNER'");
      stmt.bind_all(user_id);
      while (stmt.step()) owned.push_back(stmt.integer(0));
    }
    for (Id space_id : owned) {
      // The CASE sorts editors (0) before other roles (1), then by joining time. With a non-editor
      // who joined on day 1 and an editor who joined on day 5, the editor becomes owner. The user
      // being deleted is excluded, so no row means nobody else is in the space.
      auto heir = c.prepare(
          "SELECT user_id FROM members WHERE space_id = ? AND user_id <> ? "
          "ORDER BY CASE role WHEN 'EDITOR' THEN 0 ELSE 1 END, joined_at LIMIT 1");
      heir.bind_all(space_id, user_id);
      if (heir.step()) {
        Id heir_id = heir.integer(0);
        c.prepare("UPDATE members SET role = 'OWNER' WHERE space_id = ? AND user_id = ?").bind_all(space_id, heir_id).run();
        log_activity(c, space_id, heir_id, "空间所有权变更", "原所有者注销账号，所有权已转给当前成员", "MEMBER", heir_id);
      } else {
        // The paths are read before the space row goes, since this list is the only record kept
        // here of which files to take off the disk.
        auto files = c.prepare("SELECT path FROM files WHERE space_id = ?");
        files.bind_all(space_id);
        while (files.step()) removed.push_back(files.text(0));
        c.prepare("DELETE FROM spaces WHERE id = ?").bind_all(space_id).run();
      }
    }
    c.prepare("DELETE FROM users WHERE id = ?").bind_all(user_id).run();
    // Comes after the DELETE, when the user's avatar_file_id no longer points at any file. The
    // avatar route keeps the same order: change the reference, then sweep.
    auto swept = sweep_files(c, std::nullopt);
    removed.insert(removed.end(), swept.begin(), swept.end());
  });
  remove_paths(removed);
}

}  // namespace

// The handlers keep app by reference, so it must outlive the router. Each one authenticates first
// and takes the user id from the session, not from the request.
void add_user_routes(Router& router, App& app) {
  router.add("GET", "/api/user/me", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Connection& c = app.db().conn();
    auto user = c.prepare("SELECT phone, nickname FROM users WHERE id = ?");
    user.bind_all(s.user_id);
    // A session whose user row is gone is answered like an expired one, so the client goes back to
    // signing in.
    if (!user.step()) throw ApiError(401, "登录已过期，请重新登录");
    Json j{{"userId", s.user_id}, {"phone", user.text(0)}, {"nickname", user.text(1)}, {"spaceId", s.space_id}};
    // An empty role means the user is not in the session's space. The check stands before the
    // space's name and usage are read, so a non-member gets neither.
    std::string role = app.role_in(c, s.space_id, s.user_id);
    if (role.empty()) throw ApiError(403, "无权访问该空间");
    auto space = c.prepare("SELECT name FROM spaces WHERE id = ?");
    space.bind_all(s.space_id);
    j["spaceName"] = space.step() ? space.text(0) : std::string();
    j["role"] = role;
    // Merges the usage fields into the top level of the answer; a key present in both takes the
    // usage record's value.
    j.update(space_usage_record(c, s.space_id));
    return Reply::ok(j);
  });

  router.add("GET", "/api/user/profile", [&app](const Request& req) {
    Session s = app.authenticate(req);
    auto stmt = app.db().conn().prepare("SELECT phone, nickname, avatar_file_id, created_at FROM users WHERE id = ?");
    stmt.bind_all(s.user_id);
    if (!stmt.step()) throw ApiError(401, "登录已过期，请重新登录");
    Json j{{"userId", s.user_id}, {"phone", stmt.text(0)}, {"nickname", stmt.text(1)}, {"createTime", iso_time(stmt.integer(3))}};
    // Not an address but a label made from the file id: file 17 gives "avatar-17", no avatar gives
    // an empty string. The picture itself comes from /api/user/avatar/image.
    j["avatarUrl"] = stmt.is_null(2) ? std::string() : "avatar-" + std::to_string(stmt.integer(2));
    return Reply::ok(j);
  });

  router.add("PUT", "/api/user/profile", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Body body(req);
    std::string nickname = trim(body.text("nickname").value_or(""));
    // Counts characters after trimming, not bytes: 50 Chinese characters, 150 bytes in UTF-8,
    // still pass.
    if (utf8_count(nickname) > 50) throw ApiError(400, "昵称长度不能超过 50 位");
    app.db().write([&](Connection& c) {
      c.prepare("UPDATE users SET nickname = ? WHERE id = ?").bind_all(nickname, s.user_id).run();
    });
    return Reply::ok(Json{{"nickname", nickname}}, "个人信息已更新");
  });

  router.add("POST", "/api/user/avatar", [&app](const Request& req) {
    Session s = app.authenticate(req);
    const UploadPart* file = req.part("file");
    // The file is dereferenced below with no check of its own, so a request without the part has
    // to be refused here.
    std::string type = checked_image(file, "请选择头像图片");
    // The new file is placed before the transaction and committed after it, so a write that throws
    // leaves it pending.
    PendingFiles pending(app);
    std::string path = pending.place(*file, std::nullopt, image_extension(type));
    std::vector<std::string> removed;
    Id file_id = 0;
    app.db().write([&](Connection& c) {
      file_id = record_file(c, std::nullopt, path, static_cast<std::int64_t>(file->byte_size()), type);
      // Must come before the sweep: until this runs, the user still points at the old avatar and
      // nobody at the new one.
      c.prepare("UPDATE users SET avatar_file_id = ? WHERE id = ?").bind_all(file_id, s.user_id).run();
      removed = sweep_files(c, std::nullopt);
    });
    pending.commit();
    // Old files go last, once the rows no longer naming them are written.
    remove_paths(removed);
    return Reply::ok(Json{{"avatarUrl", "avatar-" + std::to_string(file_id)}}, "头像已更新");
  }, signed_in_upload(app, kMaxImageBody));

  router.add("GET", "/api/user/avatar/image", [&app](const Request& req) {
    Session s = app.authenticate(req);
    auto stmt = app.db().conn().prepare(
        "SELECT f.path, f.content_type FROM users u JOIN files f ON f.id = u.avatar_file_id WHERE u.id = ?");
    stmt.bind_all(s.user_id);
    // The inner join gives no row for a user without an avatar, and none for an avatar whose files
    // row is missing; both answer 404.
    if (!stmt.step()) throw ApiError(404, "还没有上传头像");
    return Reply::file(stmt.text(0), stmt.text(1));
  });

  router.add("PUT", "/api/user/password", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Body body(req);
    std::string old_password = body.text("oldPassword").value_or("");
    std::string new_password = body.text("newPassword").value_or("");
    // The checks of the form itself come before check_password, so an incomplete or mistyped form
    // is refused without costing a guess.
    if (old_password.empty()) throw ApiError(400, "请输入原密码");
    // Measured in bytes, from 6 to 128 with both ends accepted.
    if (new_password.size() < 6) throw ApiError(400, "新密码至少需要 6 位");
    if (new_password.size() > 128) throw ApiError(400, "新密码过长");
    // The confirmation is optional: a client that leaves the field out is not refused, but one
    // that sends it must match.
    if (body.has("confirmPassword") && body.text("confirmPassword").value_or("") != new_password) {
      throw ApiError(400, "两次输入的新密码不一致");
    }
    auto stmt = app.db().conn().prepare("SELECT phone, password_hash FROM users WHERE id = ?");
    stmt.bind_all(s.user_id);
    if (!stmt.step()) throw ApiError(401, "登录已过期，请重新登录");
    // Counted as sign-in guesses are: a stolen token must not yield the password.
    check_password(app, stmt.text(0), req.remote_addr, stmt.text(1), old_password, 400, "原密码错误");
    // Hashed before the write begins, which keeps that work out of the transaction.
    std::string hash = hash_password(new_password);
    // Every other session of the account ends; this one stays signed in.
    std::string token_hash = hash_token(bearer_token(req));
    app.db().write([&](Connection& c) {
      c.prepare("UPDATE users SET password_hash = ? WHERE id = ?").bind_all(hash, s.user_id).run();
      // The table holds digests, so the request's own token is hashed the same way to find the one
      // row to keep. Sharing a write with the new password ties the two changes together.
      c.prepare("DELETE FROM tokens WHERE user_id = ? AND token_hash <> ?").bind_all(s.user_id, token_hash).run();
    });
    return Reply::ok(nullptr, "密码已修改");
  });

  router.add("POST", "/api/user/account/delete", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Body body(req);
    std::string phone = trim(body.text("phone").value_or(""));
    std::string password = body.text("password").value_or("");
    // The exact phrase is needed, apart from spaces around it. This and the phone comparison come
    // before the password check, so neither mistake counts as a guess.
    if (trim(body.text("confirmText").value_or("")) != "注销账号") throw ApiError(400, "请输入确认文本：注销账号");
    auto stmt = app.db().conn().prepare("SELECT phone, password_hash FROM users WHERE id = ?");
    stmt.bind_all(s.user_id);
    if (!stmt.step()) throw ApiError(401, "登录已过期，请重新登录");
    if (phone != stmt.text(0)) throw ApiError(400, "输入的手机号与当前登录账号不一致");
    check_password(app, stmt.text(0), req.remote_addr, stmt.text(1), password, 400, "密码错误");
    delete_account(app, s.user_id);
    return Reply::ok(nullptr, "账号已注销");
  });

  router.add("POST", "/api/feedback", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Body body(req);
    std::string type = body.text("type").value_or("OTHER");
    // A missing type counts as OTHER; one that is sent must match exactly, so "bug" in lower case
    // is refused.
    if (type != "BUG" && type != "FEATURE" && type != "EXPERIENCE" && type != "OTHER") throw ApiError(400, "不支持的反馈类型");
    std::string title = body.required_text("title", "请填写反馈标题");
    std::string content = body.required_text("content", "请填写反馈内容");
    std::string contact = trim(body.text("contact").value_or(""));
    if (utf8_count(contact) > 100) throw ApiError(400, "联系方式不能超过 100 个字");
    if (utf8_count(title) > 120) throw ApiError(400, "反馈标题不能超过 120 个字");
    if (utf8_count(content) > 5000) throw ApiError(400, "反馈内容不能超过 5000 个字");
    Id id = 0;
    app.db().write([&](Connection& c) {
      c.prepare("INSERT INTO feedback (user_id, type, title, content, contact, created_at) VALUES (?, ?, ?, ?, ?, ?)")
          .bind_all(s.user_id, type, title, content, contact, now_seconds())
          .run();
      // Read inside the write, on the connection that did the insert, before another insert could
      // change it.
      id = c.last_insert_id();
    });
    return Reply::ok(Json{{"id", id}}, "反馈已提交");
  });
}

}  // namespace sonwick::service
