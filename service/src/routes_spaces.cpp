// Spaces, members, invitations, capacity, covers, activity and statistics.
#include "accounts.hpp"
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"

#include <algorithm>

namespace sonwick::service {

namespace {

// These labels go into activity texts for people to read. The database and the JSON replies keep
// the role value itself.
const char* role_label(const std::string& role) {
  if (role == kOwner) return "所有者";
  if (role == kEditor) return "可编辑";
  if (role == kViewer) return "只读";
  return "成员";
}

// Falls back from nickname to phone, and to a general word when the user row is gone, so activity
// texts can always be built.
std::string member_name(Connection& c, Id user_id) {
  auto stmt = c.prepare("SELECT nickname, phone FROM users WHERE id = ?");
  stmt.bind_all(user_id);
  if (!stmt.step()) return "成员";
  return stmt.text(0).empty() ? stmt.text(1) : stmt.text(0);
}

// The signed-in user and their role in the space of the path; 403 when they
// are not a member.
struct SpaceAccess {
  // Handlers should take the space from space_id here, which comes from the path. The session may
  // belong to a different space.
  Session session;
  Id space_id;
  std::string role;
};

SpaceAccess space_access(App& app, const Request& req) {
  Session s = app.authenticate(req);
  Id space_id = path_id(req, 0, "空间不存在");
  // The role is looked up in the database on each request, so a changed or removed membership
  // takes effect at the next call without a new token.
  std::string role = app.role_in(app.db().conn(), space_id, s.user_id);
  if (role.empty()) throw ApiError(403, "无权访问该空间");
  return {s, space_id, role};
}

// Missing, zero and negative values give 400, and a value above the configured maximum gives 413;
// the maximum itself is allowed. Space already in use is not considered here, the quota route does
// that.
std::int64_t checked_limit(App& app, std::optional<std::int64_t> limit) {
  if (!limit || *limit <= 0) throw ApiError(400, "请输入有效的空间容量");
  if (*limit > app.config().max_space_limit) {
    throw ApiError(413, "空间容量不能超过 " + format_bytes(app.config().max_space_limit));
  }
  return *limit;
}

std::string checked_space_name(const Body& body) {
  std::string name = body.required_text("name", "请输入空间名称");
  if (utf8_count(name) > 60) throw ApiError(400, "空间名称不能超过 60 个字");
  return name;
}

// Ownership cannot be granted this way, neither by a role change nor by an invitation. A missing
// role turns into an empty string and is refused with the rest.
std::string checked_member_role(const std::optional<std::string>& role) {
  std::string r = role.value_or("");
  if (r != kEditor && r != kViewer) throw ApiError(400, "角色只能是可编辑或只读");
  return r;
}

// Reads columns by their position in kInvitationColumns. The order of the tests decides which
// state is shown: a code that is both used up and out of time reports USED, and cancellation
// outranks both. A code whose expiry equals now has expired.
std::string invitation_status(const Statement& row, std::int64_t now) {
  if (row.integer(7) != 0) return "CANCELLED";
  if (row.integer(4) >= row.integer(3)) return "USED";
  if (row.integer(5) <= now) return "EXPIRED";
  return "ACTIVE";
}

// invitation_status, invitation_record and the accept route read these by index, so a new column
// belongs at the end. Moving one would, for example, make a count be read as a time.
const char* const kInvitationColumns = "id, code, role, max_uses, used_count, expires_at, created_at, cancelled, space_id";

Json invitation_record(const Statement& row) {
  std::int64_t now = now_seconds();
  return Json{{"invitationId", row.integer(0)}, {"code", row.text(1)},           {"role", row.text(2)},
              {"maxUses", row.integer(3)},      {"usedCount", row.integer(4)},   {"expiresAt", iso_time(row.integer(5))},
              {"createTime", iso_time(row.integer(6))}, {"status", invitation_status(row, now)}, {"spaceId", row.integer(8)}};
}

// Lets people type a code with spaces, hyphens or small letters: "ab-12 cd" becomes "AB12CD". The
// accept route compares the result with the stored code directly, so stored codes have to be in
// this form already.
std::string normalize_code(const std::string& code) {
  std::string out;
  for (char ch : code) {
    if (std::isspace(static_cast<unsigned char>(ch)) || ch == '-') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  }
  return out;
}

// Unknown invitation codes: as wrong passwords (five free per user, then
// growing waits up to a minute; more per address, up to five minutes).
const ThrottleRule kCodesPerUser{5, 1, 60, 15 * 60};
const ThrottleRule kCodesPerAddress{20, 1, 5 * 60, 15 * 60};

// Keeps exactly one default space for the user when they have any.
void ensure_default(Connection& c, Id user_id) {
  // Callers run this after deleting a membership, since the deleted row may have been the default
  // and must no longer be counted.
  auto stmt = c.prepare("SELECT COUNT(*) FROM members WHERE user_id = ? AND is_default = 1");
  stmt.bind_all(user_id);
  stmt.step();
  if (stmt.integer(0) > 0) return;
  // The earliest joined space becomes the default, with the lower id deciding a tie. When the user
  // has no spaces left, the subquery gives null and no row changes.
  c.prepare(
       "UPDATE members SET is_default = 1 WHERE user_id = ?1 AND space_id = "
       "(SELECT space_id FROM members WHERE user_id = ?1 ORDER BY joined_at, space_id LIMIT 1)")
      .bind_all(user_id)
      .run();
}

}  // namespace

void add_space_routes(Router& router, App& app) {
  router.add("GET", "/api/spaces", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Connection& c = app.db().conn();
    std::vector<Id> ids;
    // The default space comes first, then the others in the order of joining, the same order
    // ensure_default uses to choose.
    auto stmt = c.prepare("SELECT space_id FROM members WHERE user_id = ? ORDER BY is_default DESC, joined_at, space_id");
    stmt.bind_all(s.user_id);
    while (stmt.step()) ids.push_back(stmt.integer(0));
    Json list = Json::array();
    for (Id id : ids) list.push_back(space_record(c, id, s.user_id));
    return Reply::ok(list);
  });

  router.add("POST", "/api/spaces", [&app](const Request& req) {
    Session s = app.authenticate(req);
    Body body(req);
    std::string name = checked_space_name(body);
    // has() separates a missing limit from a bad one: without the field the configured default
    // applies, while a field holding zero or no number is refused by checked_limit.
    std::int64_t limit = body.has("storageLimit") ? checked_limit(app, body.integer("storageLimit"))
                                                  : app.config().default_space_limit;
    Json result;
    app.db().write([&](Connection& c) {
      Id id = create_space(c, s.user_id, name, limit, false);
      result = space_record(c, id, s.user_id);
    });
    return Reply::ok(result, "空间已创建");
  });

  router.add("POST", "/api/spaces/{}/switch", [&app](const Request& req) {
    auto a = space_access(app, req);
    Json result;
    app.db().write([&](Connection& c) {
      // Routes such as search and statistics take the space from the session and not from the
      // path, so switching means issuing a token for the new space. The user's default space stays
      // as it was.
      std::string token = app.issue_token(c, a.session.user_id, a.space_id);
      auto stmt = c.prepare("SELECT name FROM spaces WHERE id = ?");
      stmt.bind_all(a.space_id);
      stmt.step();
      result = Json{{"accessToken", token},
                    {"expiresIn", app.config().token_ttl_seconds},
                    {"spaceId", a.space_id},
                    {"spaceName", stmt.text(0)},
                    {"role", a.role}};
    });
    return Reply::ok(result, "已切换空间");
  });

  router.add("PUT", "/api/spaces/{}/default", [&app](const Request& req) {
    auto a = space_access(app, req);
    Json result;
    app.db().write([&](Connection& c) {
      // The comparison yields 1 or 0 in SQLite, so one statement sets the chosen row and clears
      // the others. For a member of spaces 3, 7 and 9 who picks 7, the rows become 0, 1, 0.
      // Membership was checked above, so one row does match.
      c.prepare("UPDATE members SET is_default = (space_id = ?) WHERE user_id = ?").bind_all(a.space_id, a.session.user_id).run();
      result = space_record(c, a.space_id, a.session.user_id);
    });
    return Reply::ok(result, "已设为默认空间");
  });

  router.add("PUT", "/api/spaces/{}", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "修改空间资料");
    Body body(req);
    std::string name = checked_space_name(body);
    Json result;
    app.db().write([&](Connection& c) {
      c.prepare("UPDATE spaces SET name = ? WHERE id = ?").bind_all(name, a.space_id).run();
      // Logged in the same write as the change it describes, as in the other routes here that
      // alter a space or its members.
      log_activity(c, a.space_id, a.session.user_id, "修改空间名称", "空间名称改为「" + name + "」", "SPACE", a.space_id);
      result = space_record(c, a.space_id, a.session.user_id);
    });
    return Reply::ok(result, "空间资料已更新");
  });

  router.add("PUT", "/api/spaces/{}/quota", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "调整空间容量");
    Body body(req);
    std::int64_t limit = checked_limit(app, body.integer("storageLimit"));
    Json result;
    app.db().write([&](Connection& c) {
      // Usage is measured inside the write, right before the update that depends on it. A limit
      // equal to the used bytes is accepted, one byte less gives 413.
      std::int64_t used = space_used_bytes(c, a.space_id);
      if (limit < used) throw ApiError(413, "新容量不能小于已用容量 " + format_bytes(used));
      c.prepare("UPDATE spaces SET storage_limit = ? WHERE id = ?").bind_all(limit, a.space_id).run();
      log_activity(c, a.space_id, a.session.user_id, "调整空间容量", "空间容量调整为 " + format_bytes(limit), "SPACE", a.space_id);
      result = space_record(c, a.space_id, a.session.user_id);
    });
    return Reply::ok(result, "空间容量已更新");
  });

  router.add("POST", "/api/spaces/{}/cover", [&app](const Request& req) {
    auto a = space_access(app, req);
    // The Admission given at the end of this route makes the same check, so a change in who may
    // set the cover has to be made in both places.
    require_owner(a.role, "修改空间封面");
    const UploadPart* file = req.part("file");
    // Must come before the next line, which dereferences the part.
    std::string type = checked_image(file, "请选择封面图片");
    auto size = static_cast<std::int64_t>(file->byte_size());
    // The file is placed before the database write and committed after it. If the capacity check
    // or any statement throws, commit() is never reached.
    PendingFiles pending(app);
    std::string path = pending.place(*file, a.space_id, image_extension(type));
    std::vector<std::string> removed;
    // A new random key for each upload, so the value in coverUrl changes even when the same image
    // is sent again.
    std::string key = random_hex(8);
    app.db().write([&](Connection& c) {
      check_capacity(c, a.space_id, size);
      Id file_id = record_file(c, a.space_id, path, size, type);
      c.prepare("UPDATE spaces SET cover_file_id = ?, cover_key = ? WHERE id = ?").bind_all(file_id, key, a.space_id).run();
      log_activity(c, a.space_id, a.session.user_id, "更换空间封面", "", "SPACE", a.space_id);
      // Runs after cover_file_id points to the new file, when this space no longer refers to its
      // previous cover. The returned paths are only collected here.
      removed = sweep_files(c, a.space_id);
    });
    pending.commit();
    // Files leave the disk only once the write has returned. Removing them inside it could leave
    // rows pointing to missing files if a later step failed.
    remove_paths(removed);
    return Reply::ok(Json{{"coverUrl", key}}, "空间封面已更新");
  }, Admission{[&app](const Request& r) { require_owner(space_access(app, r).role, "修改空间封面"); }, kMaxImageBody});

  router.add("GET", "/api/spaces/{}/cover", [&app](const Request& req) {
    auto a = space_access(app, req);
    // The inner join gives no row for a space without a cover, which becomes the 404 below. Any
    // member may fetch the cover, whatever their role.
    auto stmt = app.db().conn().prepare(
        "SELECT f.path, f.content_type FROM spaces sp JOIN files f ON f.id = sp.cover_file_id WHERE sp.id = ?");
    stmt.bind_all(a.space_id);
    if (!stmt.step()) throw ApiError(404, "空间还没有封面");
    return Reply::file(stmt.text(0), stmt.text(1));
  });

  router.add("GET", "/api/spaces/{}/members", [&app](const Request& req) {
    auto a = space_access(app, req);
    // The CASE puts the owner first, then editors, then everyone else, each group by time of
    // joining. Its literals must stay equal to the stored role values.
    auto stmt = app.db().conn().prepare(
        "SELECT u.id, u.nickname, u.phone, m.role, m.joined_at FROM members m JOIN users u ON u.id = m.user_id "
        "WHERE m.space_id = ? ORDER BY CASE m.role WHEN 'OWNER' THEN 0 WHEN 'EDITOR' THEN 1 ELSE 2 END, m.joined_at");
    stmt.bind_all(a.space_id);
    Json list = Json::array();
    while (stmt.step()) {
      list.push_back(Json{{"userId", stmt.integer(0)}, {"nickname", stmt.text(1)}, {"phone", stmt.text(2)},
                          {"role", stmt.text(3)}, {"joinTime", iso_time(stmt.integer(4))}});
    }
    return Reply::ok(list);
  });

  router.add("PUT", "/api/spaces/{}/members/{}/role", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "调整成员权限");
    // Index 1 is the second placeholder of the path; space_access has already used index 0 for the
    // space.
    Id member = path_id(req, 1, "成员不存在");
    std::string role = checked_member_role(Body(req).text("role"));
    app.db().write([&](Connection& c) {
      std::string current = app.role_in(c, a.space_id, member);
      if (current.empty()) throw ApiError(404, "成员不存在");
      // Keeps a space from losing its owner through a role change. It also covers owners who name
      // themselves; ownership moves only through the transfer route.
      if (current == kOwner) throw ApiError(409, "不能修改空间所有者的角色，请使用转让所有权");
      c.prepare("UPDATE members SET role = ? WHERE space_id = ? AND user_id = ?").bind_all(role, a.space_id, member).run();
      log_activity(c, a.space_id, a.session.user_id, "调整成员权限",
                   member_name(c, member) + " 的权限改为「" + role_label(role) + "」", "MEMBER", member);
    });
    return Reply::ok(nullptr, "成员权限已更新");
  });

  router.add("DELETE", "/api/spaces/{}/members/{}", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "移除成员");
    Id member = path_id(req, 1, "成员不存在");
    app.db().write([&](Connection& c) {
      std::string current = app.role_in(c, a.space_id, member);
      if (current.empty()) throw ApiError(404, "成员不存在");
      // Since only an owner gets this far, this also stops owners from removing themselves.
      if (current == kOwner) throw ApiError(409, "不能移除空间所有者");
      std::string name = member_name(c, member);
      c.prepare("DELETE FROM members WHERE space_id = ? AND user_id = ?").bind_all(a.space_id, member).run();
      // If the removed space was the member's default, another of their spaces takes over. This
      // has to follow the DELETE, or the old row would still count as the default.
      ensure_default(c, member);
      log_activity(c, a.space_id, a.session.user_id, "移除成员", "已将 " + name + " 移出空间", "MEMBER", member);
    });
    return Reply::ok(nullptr, "成员已移除");
  });

  router.add("PUT", "/api/spaces/{}/members/{}/owner", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "转让空间所有权");
    Id member = path_id(req, 1, "成员不存在");
    // Without this check, the first update below would set the caller to OWNER and the second
    // would turn the same row into EDITOR, leaving the space with no owner.
    if (member == a.session.user_id) throw ApiError(409, "你已经是空间所有者");
    app.db().write([&](Connection& c) {
      // The new owner must already be a member. Otherwise the first update would match no row
      // while the second still demoted the caller.
      if (app.role_in(c, a.space_id, member).empty()) throw ApiError(404, "成员不存在");
      c.prepare("UPDATE members SET role = 'OWNER' WHERE space_id = ? AND user_id = ?").bind_all(a.space_id, member).run();
      // The former owner stays in the space as an editor and can leave through the members/me
      // route afterwards.
      c.prepare("UPDATE members SET role = 'EDITOR' WHERE space_id = ? AND user_id = ?")
          .bind_all(a.space_id, a.session.user_id)
          .run();
      log_activity(c, a.space_id, a.session.user_id, "转让空间所有权", "空间所有权已转让给 " + member_name(c, member),
                   "MEMBER", member);
    });
    return Reply::ok(nullptr, "空间所有权已转让");
  });

  router.add("DELETE", "/api/spaces/{}/members/me", [&app](const Request& req) {
    auto a = space_access(app, req);
    // An owner who left would leave the space without one, so ownership has to be handed over
    // first.
    if (a.role == kOwner) throw ApiError(409, "空间所有者不能退出空间，请先转让所有权");
    app.db().write([&](Connection& c) {
      std::string name = member_name(c, a.session.user_id);
      c.prepare("DELETE FROM members WHERE space_id = ? AND user_id = ?").bind_all(a.space_id, a.session.user_id).run();
      // Favorites are kept per user and space, so the ones for this space go with the membership.
      // Those in other spaces stay.
      c.prepare("DELETE FROM favorites WHERE space_id = ? AND user_id = ?").bind_all(a.space_id, a.session.user_id).run();
      ensure_default(c, a.session.user_id);
      log_activity(c, a.space_id, a.session.user_id, "退出空间", name + " 退出了空间", "MEMBER", a.session.user_id);
    });
    return Reply::ok(nullptr, "已退出空间");
  });

  router.add("GET", "/api/spaces/{}/invitations", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "管理邀请码");
    // Cancelled, used and expired codes are listed too. Their status is not stored but worked out
    // from the row at the time of reading.
    auto stmt = app.db().conn().prepare(std::string("SELECT ") + kInvitationColumns +
                                        " FROM invitations WHERE space_id = ? ORDER BY id DESC");
    stmt.bind_all(a.space_id);
    Json list = Json::array();
    while (stmt.step()) list.push_back(invitation_record(stmt));
    return Reply::ok(list);
  });

  router.add("POST", "/api/spaces/{}/invitations", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "管理邀请码");
    Body body(req);
    // A missing role means editor. A role that is present goes to checked_member_role, so a wrong
    // one is refused and not replaced by the default.
    std::string role = checked_member_role(body.has("role") ? body.text("role") : std::optional<std::string>(kEditor));
    std::int64_t max_uses = body.integer("maxUses").value_or(1);
    // The default of 168 hours is seven days. Both numbers are checked after the defaults are
    // filled in, and the upper bound for hours is 24 * 365 = 8760.
    std::int64_t hours = body.integer("expireHours").value_or(168);
    if (max_uses < 1 || max_uses > 1000) throw ApiError(400, "使用次数应在 1 到 1000 之间");
    if (hours < 1 || hours > 24 * 365) throw ApiError(400, "有效期应在 1 小时到 365 天之间");
    Json result;
    app.db().write([&](Connection& c) {
      std::string code = random_code(8);
      std::int64_t now = now_seconds();
      // The expiry is stored as an absolute time in seconds: the default 168 hours adds 168 * 3600
      // = 604800 to now.
      c.prepare(
           "INSERT INTO invitations (space_id, code, role, max_uses, used_count, expires_at, cancelled, created_by, created_at) "
           "VALUES (?, ?, ?, ?, 0, ?, 0, ?, ?)")
          .bind_all(a.space_id, code, role, max_uses, now + hours * 3600, a.session.user_id, now)
          .run();
      Id id = c.last_insert_id();
      log_activity(c, a.space_id, a.session.user_id, "生成邀请码", std::string("角色：") + role_label(role), "INVITATION", id);
      // Reading the row back gives the reply the same shape as an entry of the invitation list.
      auto stmt = c.prepare(std::string("SELECT ") + kInvitationColumns + " FROM invitations WHERE id = ?");
      stmt.bind_all(id);
      stmt.step();
      result = invitation_record(stmt);
    });
    return Reply::ok(result, "邀请码已生成");
  });

  router.add("DELETE", "/api/spaces/{}/invitations/{}", [&app](const Request& req) {
    auto a = space_access(app, req);
    require_owner(a.role, "管理邀请码");
    Id id = path_id(req, 1, "邀请码不存在");
    app.db().write([&](Connection& c) {
      // The space in the condition keeps an owner from cancelling another space's invitation by
      // its id.
      c.prepare("UPDATE invitations SET cancelled = 1 WHERE id = ? AND space_id = ?").bind_all(id, a.space_id).run();
      // Has to follow the UPDATE directly, because the activity entry is a statement of its own.
      // SQLite counts matched rows even when the value stays the same, so cancelling twice
      // succeeds again.
      if (c.changes() == 0) throw ApiError(404, "邀请码不存在");
      log_activity(c, a.space_id, a.session.user_id, "撤销邀请码", "", "INVITATION", id);
    });
    return Reply::ok(nullptr, "邀请码已撤销");
  });

  router.add("POST", "/api/spaces/invitations/accept", [&app](const Request& req) {
    Session s = app.authenticate(req);
    std::string code = normalize_code(Body(req).required_text("code", "请输入邀请码"));
    // Codes cannot be tried at speed: unknown codes count against the user
    // and the address as wrong passwords do.
    std::string user_key = "invitation/user/" + std::to_string(s.user_id);
    std::string address_key = "invitation/address/" + req.remote_addr;
    // Set up before the lookup, so that the throttle is consulted before the caller can learn
    // whether the code exists.
    Attempt attempt(app.throttle(), {{user_key, &kCodesPerUser, true}, {address_key, &kCodesPerAddress, false}}, "邀请码");
    Json result;
    bool already_member = false;
    app.db().write([&](Connection& c) {
      auto stmt = c.prepare(std::string("SELECT ") + kInvitationColumns + " FROM invitations WHERE code = ?");
      stmt.bind_all(code);
      if (!stmt.step()) {
        // Only an unknown code counts as a failed try.
        attempt.failed();
        throw ApiError(404, "邀请码不存在");
      }
      // An existing code ends the attempt as a success, even if it then turns out to be cancelled,
      // used up or expired, as finding it was no guess gone wrong.
      attempt.succeeded();
      // The status is worked out here but judged only after the membership test, so a member who
      // enters an expired code of their own space still gets the space and no 409.
      std::string status = invitation_status(stmt, now_seconds());
      Id id = stmt.integer(0);
      Id space_id = stmt.integer(8);
      std::string role = stmt.text(2);
      // A member who enters a code of their own space is simply shown it;
      // the code is not used up.
      if (!app.role_in(c, space_id, s.user_id).empty()) {
        already_member = true;
        result = space_record(c, space_id, s.user_id);
        return;
      }
      if (status == "CANCELLED") throw ApiError(409, "邀请码已撤销");
      if (status == "USED") throw ApiError(409, "邀请码已用完");
      if (status == "EXPIRED") throw ApiError(409, "邀请码已过期");
      // The new membership does not become the default, so joining leaves the user's present
      // default in place.
      c.prepare("INSERT INTO members (space_id, user_id, role, is_default, joined_at) VALUES (?, ?, ?, 0, ?)")
          .bind_all(space_id, s.user_id, role, now_seconds())
          .run();
      // Counted only when a membership was really added. With max_uses 1 the count goes from 0 to
      // 1, and the next newcomer finds the code USED.
      c.prepare("UPDATE invitations SET used_count = used_count + 1 WHERE id = ?").bind_all(id).run();
      log_activity(c, space_id, s.user_id, "加入空间",
                   member_name(c, s.user_id) + " 通过邀请码加入，角色「" + role_label(role) + "」", "MEMBER", s.user_id);
      result = space_record(c, space_id, s.user_id);
    });
    return Reply::ok(result, already_member ? "你已经是该空间的成员" : "已加入空间");
  });

  router.add("GET", "/api/spaces/{}/activities", [&app](const Request& req) {
    auto a = space_access(app, req);
    std::int64_t limit = 30;
    if (auto v = req.query_value("limit")) {
      auto parsed = parse_id(*v);
      if (!parsed) throw ApiError(400, "limit 参数无效");
      // 30 entries without the parameter, never more than 500 with it.
      limit = std::min<std::int64_t>(*parsed, 500);
    }
    // The parameters have fixed numbers, so a left-out filter does not shift the others. The LEFT
    // JOIN keeps entries whose user row no longer exists.
    std::string sql =
        "SELECT a.id, a.title, a.content, u.nickname, u.phone, a.created_at, a.target_type, a.target_id "
        "FROM activities a LEFT JOIN users u ON u.id = a.user_id WHERE a.space_id = ?1";
    std::optional<std::int64_t> start, end;
    if (auto v = req.query_value("startDate")) {
      start = parse_date(*v);
      if (!start) throw ApiError(400, "开始日期格式应为 YYYY-MM-DD");
      sql += " AND a.created_at >= ?2";
    }
    if (auto v = req.query_value("endDate")) {
      // The end date is included in full: a day is added and the comparison is "less than". The
      // same date for start and end therefore covers that day's 86400 seconds.
      end = parse_date(*v);
      if (!end) throw ApiError(400, "结束日期格式应为 YYYY-MM-DD");
      *end += 86400;
      sql += " AND a.created_at < ?3";
    }
    std::optional<std::string> type = req.query_value("type");
    // ALL means the same as leaving the parameter out. Any other value is compared as it is, so an
    // unknown type gives an empty list and no error.
    if (type && *type == "ALL") type.reset();
    if (type) sql += " AND a.target_type = ?4";
    sql += " ORDER BY a.id DESC LIMIT ?5";
    auto stmt = app.db().conn().prepare(sql);
    stmt.bind(1, a.space_id);
    // Each optional value is bound under the same condition that added its clause above; the two
    // have to be changed together.
    if (start) stmt.bind(2, *start);
    if (end) stmt.bind(3, *end);
    if (type) stmt.bind(4, *type);
    stmt.bind(5, limit);
    Json list = Json::array();
    while (stmt.step()) {
      Json j{{"id", stmt.integer(0)},     {"title", stmt.text(1)},  {"content", stmt.text(2)},
             {"nickname", stmt.text(3)},  {"phone", stmt.text(4)},  {"createTime", iso_time(stmt.integer(5))},
             {"targetType", stmt.text(6)}};
      // Entries without a target leave the key out instead of sending null.
      if (auto t = stmt.opt_integer(7)) j["targetId"] = *t;
      list.push_back(j);
    }
    return Reply::ok(list);
  });

  router.add("GET", "/api/stats", [&app](const Request& req) {
    Session s = app.space_session(req);
    Connection& c = app.db().conn();
    auto count = [&](const char* sql) {
      auto stmt = c.prepare(sql);
      stmt.bind(1, s.space_id);
      // The user is bound only where the query mentions ?2, because SQLite rejects binding a
      // parameter that the statement does not have. In these counts that is favorites, which
      // belong to one user; the rest cover the whole space.
      if (std::string_view(sql).find("?2") != std::string_view::npos) stmt.bind(2, s.user_id);
      stmt.step();
      return stmt.integer(0);
    };
    Json j{{"songCount", count("SELECT COUNT(*) FROM songs WHERE space_id = ?1")},
           {"singerCount", count("SELECT COUNT(*) FROM singers WHERE space_id = ?1")},
           {"albumCount", count("SELECT COUNT(*) FROM albums WHERE space_id = ?1")},
           {"playlistCount", count("SELECT COUNT(*) FROM playlists WHERE space_id = ?1")},
           {"favoriteCount", count("SELECT COUNT(*) FROM favorites WHERE space_id = ?1 AND user_id = ?2")},
           {"memberCount", count("SELECT COUNT(*) FROM members WHERE space_id = ?1")}};
    auto name = c.prepare("SELECT name FROM spaces WHERE id = ?");
    name.bind_all(s.space_id);
    name.step();
    j["spaceName"] = name.text(0);
    j["spaceId"] = s.space_id;
    // Merged in last, so a key of the same name in the usage record would replace one set above.
    j.update(space_usage_record(c, s.space_id));
    return Reply::ok(j);
  });
}

}  // namespace sonwick::service
