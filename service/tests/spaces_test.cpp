// Spaces, token switching, members, invitations, roles, capacity, activity.
#include "fixture.hpp"

namespace sonwick::test {
namespace {

class SpacesApi : public ServiceTest {};

// Joins without adding a slash, so rest must bring its own: 7 and "/members" give
// /api/spaces/7/members.
std::string space_path(long long id, const std::string& rest = "") { return "/api/spaces/" + std::to_string(id) + rest; }

TEST_F(SpacesApi, SpaceRecordsCarryTheFieldsTheClientReads) {
  Account a = new_user();
  auto r = client().get("/api/spaces", a.token);
  ASSERT_EQ(200, r.code());
  // Refers into r, which must stay in scope while s is used.
  const Json& s = r.data()[0];
  for (const char* f : {"spaceId", "name", "role", "isDefault", "coverUrl", "storageLimit", "storageUsed",
                        "storageLimitFormatted", "storageUsedFormatted", "usagePercent", "songCount"}) {
    EXPECT_TRUE(s.contains(f)) << f;
  }
}

// Covers three things about a second space: a token for it, refusal to a stranger, and making it
// the default.
TEST_F(SpacesApi, SwitchIssuesATokenForAnotherOwnSpace) {
  Account a = new_user();
  // The limit is 1 GiB, 1024 * 1024 * 1024 bytes.
  auto created = client().post("/api/spaces", {{"name", "家庭 音乐"}, {"storageLimit", 1073741824LL}}, a.token);
  ASSERT_EQ(200, created.code()) << created.body;
  long long second = created.data()["spaceId"];
  EXPECT_EQ(0, created.data()["isDefault"]);
  auto sw = client().post(space_path(second, "/switch"), Json::object(), a.token);
  ASSERT_EQ(200, sw.code()) << sw.body;
  EXPECT_EQ(second, sw.data()["spaceId"]);
  EXPECT_EQ("家庭 音乐", sw.data()["spaceName"]);
  EXPECT_EQ("OWNER", sw.data()["role"]);
  std::string token = sw.data()["accessToken"];
  EXPECT_NE(a.token, token);
  // The space belongs to the token, not to the user's latest choice. Both tokens stay valid and
  // each reports its own space, so two devices can work in different spaces.
  EXPECT_EQ("家庭 音乐", client().get("/api/stats", token).data()["spaceName"]);
  EXPECT_NE("家庭 音乐", client().get("/api/stats", a.token).data()["spaceName"]) << "the old token keeps its space";

  // Has a valid login but no membership, so the refusal is 403 and not 401.
  Account stranger = new_user();
  auto foreign = client().post(space_path(second, "/switch"), Json::object(), stranger.token);
  EXPECT_EQ(403, foreign.status);
  EXPECT_NE(std::string::npos, foreign.message().find("无权访问该空间"));

  auto def = client().put(space_path(second, "/default"), Json::object(), a.token);
  ASSERT_EQ(200, def.code());
  EXPECT_EQ(1, def.data()["isDefault"]);
  // isDefault is 0 or 1, so the sum counts the default spaces. If the old default were not
  // cleared, it would be 2.
  int defaults = 0;
  // The response needs a name: data() returns a reference into it, and a temporary could be gone
  // before the loop body runs.
  auto listed = client().get("/api/spaces", a.token);
  for (const auto& s : listed.data()) defaults += s["isDefault"].get<int>();
  EXPECT_EQ(1, defaults);
}

// Follows one invitation from creation to its last use, then cancels a second one. The steps build
// on each other, and the list positions checked later depend on the order of creation.
TEST_F(SpacesApi, InvitationLifeCycle) {
  Account owner = new_user("所有者");
  // A single use is enough to exhaust this code; 168 hours are seven days.
  auto inv = client().post(space_path(owner.space_id, "/invitations"), {{"role", "VIEWER"}, {"maxUses", 1}, {"expireHours", 168}}, owner.token);
  ASSERT_EQ(200, inv.code()) << inv.body;
  for (const char* f : {"invitationId", "code", "role", "usedCount", "maxUses", "expiresAt", "status"}) {
    EXPECT_TRUE(inv.data().contains(f)) << f;
  }
  EXPECT_EQ("ACTIVE", inv.data()["status"]);
  std::string code = inv.data()["code"];

  Account joiner = new_user();
  // Imitates a code typed by hand: ABCD2345 becomes " abcd-2345 ", with spaces around it, a dash
  // in the middle and small letters. The service must accept it as the same code.
  std::string typed = " " + code.substr(0, 4) + "-" + code.substr(4) + " ";
  for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto accepted = client().post("/api/spaces/invitations/accept", {{"code", typed}}, joiner.token);
  ASSERT_EQ(200, accepted.code()) << accepted.body;
  EXPECT_EQ(owner.space_id, accepted.data()["spaceId"]);
  EXPECT_EQ("VIEWER", accepted.data()["role"]);

  auto list = client().get(space_path(owner.space_id, "/invitations"), owner.token);
  // The one accepted use reaches maxUses 1, which turns ACTIVE into USED.
  EXPECT_EQ("USED", list.data()[0]["status"]);
  EXPECT_EQ(1, list.data()[0]["usedCount"]);

  struct Case {
    const char* what;
    std::string code;
    int status;
  } cases[] = {{"used up", code, 409}, {"unknown", "ZZZZZZZZ", 404}, {"empty", "", 400}};
  // A user outside the space is needed here, because a member entering the used-up code gets a
  // success answer, as checked further down.
  Account late = new_user();
  for (const auto& c : cases) {
    auto r = client().post("/api/spaces/invitations/accept", {{"code", c.code}}, late.token);
    EXPECT_EQ(c.status, r.status) << c.what << " " << r.body;
  }

  // Has five uses left when it is deleted, so the later refusal comes from the cancellation and
  // not from the use count.
  auto second = client().post(space_path(owner.space_id, "/invitations"), {{"role", "EDITOR"}, {"maxUses", 5}}, owner.token);
  long long second_id = second.data()["invitationId"];
  ASSERT_EQ(200, client().del(space_path(owner.space_id, "/invitations/" + std::to_string(second_id)), owner.token).code());
  auto cancelled = client().post("/api/spaces/invitations/accept", {{"code", second.data()["code"]}}, late.token);
  EXPECT_EQ(409, cancelled.status);
  // A cancelled invitation stays in the list with a new status. The newest comes first, so it is
  // at position 0 and the first invitation moves to position 1.
  EXPECT_EQ("CANCELLED", client().get(space_path(owner.space_id, "/invitations"), owner.token).data()[0]["status"]);

  // A member entering a code of their space is shown the space again.
  auto again = client().post("/api/spaces/invitations/accept", {{"code", code}}, joiner.token);
  ASSERT_EQ(200, again.code()) << again.body;
  EXPECT_EQ(owner.space_id, again.data()["spaceId"]);
  EXPECT_EQ("VIEWER", again.data()["role"]);
  // The owner keeps the OWNER role; the VIEWER role of the invitation does not replace it.
  auto owner_again = client().post("/api/spaces/invitations/accept", {{"code", code}}, owner.token);
  EXPECT_EQ("OWNER", owner_again.data()["role"]) << owner_again.body;
  // Entering the code again as a member or as the owner must not count as another use.
  EXPECT_EQ(1, client().get(space_path(owner.space_id, "/invitations"), owner.token).data()[1]["usedCount"]);
}

// Sends seven owner-only requests as an editor and again as a viewer, 14 in all. Refused calls
// must change nothing, since later cases still need both members in the space.
TEST_F(SpacesApi, OwnerOnlyCallsRefuseEditorsAndViewers) {
  Account owner = new_user();
  Account editor = member_with_role(owner, "EDITOR");
  Account viewer = member_with_role(owner, "VIEWER");
  struct Case {
    std::string method, path;
    // A braced list of pairs that start with a string becomes a JSON object. The nullptr bodies
    // belong to GET and DELETE, which send none.
    Json body;
  } cases[] = {
      {"PUT", space_path(owner.space_id), {{"name", "新名字"}}},
      {"PUT", space_path(owner.space_id, "/quota"), {{"storageLimit", 2147483648LL}}},
      {"GET", space_path(owner.space_id, "/invitations"), nullptr},
      {"POST", space_path(owner.space_id, "/invitations"), {{"role", "EDITOR"}}},
      {"PUT", space_path(owner.space_id, "/members/" + std::to_string(viewer.user_id) + "/role"), {{"role", "EDITOR"}}},
      {"DELETE", space_path(owner.space_id, "/members/" + std::to_string(viewer.user_id)), nullptr},
      {"PUT", space_path(owner.space_id, "/members/" + std::to_string(editor.user_id) + "/owner"), Json::object()},
  };
  for (const Account* who : {&editor, &viewer}) {
    for (const auto& c : cases) {
      // The last branch takes any method not named before it, which in this table is DELETE.
      Response r = c.method == "GET"      ? client().get(c.path, who->token)
                   : c.method == "POST"   ? client().post(c.path, c.body, who->token)
                   : c.method == "PUT"    ? client().put(c.path, c.body, who->token)
                                          : client().del(c.path, who->token);
      EXPECT_EQ(403, r.status) << c.method << " " << c.path;
      // The text is checked as well, to tell the owner-only refusal from other 403 answers, such
      // as the one for people outside the space.
      EXPECT_NE(std::string::npos, r.message().find("只有空间所有者可以")) << c.method << " " << c.path << " " << r.body;
    }
  }
}

// The owner first creates a real singer and song, so each path with an id points at something that
// exists and a 403 cannot be mistaken for a 404.
TEST_F(SpacesApi, LibraryWritesNeedEditingRights) {
  Account owner = new_user();
  long long singer = make_singer(owner.token, "歌手甲");
  long long song = make_song(owner.token, singer, "歌");
  Account viewer = member_with_role(owner, "VIEWER");
  Account editor = member_with_role(owner, "EDITOR");
  std::string s = std::to_string(song), g = std::to_string(singer);
  struct Case {
    std::string method, path;
    Json body;
  } cases[] = {
      {"POST", "/api/singers", {{"name", "新歌手"}}},
      {"PUT", "/api/singers/" + g, {{"name", "改名"}}},
      {"POST", "/api/albums", {{"title", "专辑"}, {"singerId", singer}}},
      {"PUT", "/api/songs/" + s, {{"title", "新标题"}}},
      {"DELETE", "/api/songs/" + s, nullptr},
      {"DELETE", "/api/singers/" + g, nullptr},
      {"POST", "/api/upload/precheck", {{"fileName", "a.mp3"}, {"fileSize", 10}, {"fileFormat", "mp3"}}},
      {"POST", "/api/search/lyrics/reindex?limit=10", Json::object()},
  };
  // The viewer's deletes are refused, so the song and singer remain for the checks after the loop.
  for (const auto& c : cases) {
    Response r = c.method == "POST"  ? client().post(c.path, c.body, viewer.token)
                 : c.method == "PUT" ? client().put(c.path, c.body, viewer.token)
                                     : client().del(c.path, viewer.token);
    EXPECT_EQ(403, r.status) << c.method << " " << c.path;
    EXPECT_NE(std::string::npos, r.message().find("当前空间角色没有编辑权限")) << c.method << " " << c.path << " " << r.body;
  }
  // Uploads are multipart and do not fit the JSON table. The file is a real WAV with a title and a
  // singer, which leaves the role as the reason for the refusal.
  auto upload = client().upload("/api/songs/upload", {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"title", "x", "", ""}, {"singerId", g, "", ""}}, viewer.token);
  EXPECT_EQ(403, upload.status);
  // The same kind of change that the viewer was refused succeeds for an editor, so the request
  // itself is sound.
  EXPECT_EQ(200, client().put("/api/songs/" + s, {{"title", "编辑改的"}}, editor.token).code());
  EXPECT_EQ(200, client().get("/api/songs", viewer.token).code()) << "viewers browse";
  // Favourites are open to viewers although they are written with a POST.
  EXPECT_EQ(200, client().post("/api/favorites/" + s, Json::object(), viewer.token).code()) << "viewers favourite";
}

// The editor goes on using the token from before the removal. Membership must therefore be checked
// on each request and not just when a token is issued.
TEST_F(SpacesApi, RemovedMembersLoseTheSpaceButKeepTheirAccount) {
  Account owner = new_user();
  Account editor = member_with_role(owner, "EDITOR");
  ASSERT_EQ(200, client().del(space_path(owner.space_id, "/members/" + std::to_string(editor.user_id)), owner.token).code());
  for (const char* path : {"/api/songs", "/api/singers", "/api/stats", "/api/favorites"}) {
    auto r = client().get(path, editor.token);
    // The answer is 403 and not 401: the login is still good, just the space is closed.
    EXPECT_EQ(403, r.status) << path;
    EXPECT_NE(std::string::npos, r.message().find("无权访问该空间")) << path;
  }
  auto spaces = client().get("/api/spaces", editor.token);
  ASSERT_EQ(200, spaces.code()) << "the space list still answers, so the client can fall back";
  // What remains is the editor's own space, marked as default.
  ASSERT_EQ(1u, spaces.data().size());
  EXPECT_EQ(1, spaces.data()[0]["isDefault"]);
  // The old token is also enough to switch, which gives the client a way back without a new login.
  EXPECT_EQ(200, client().post(space_path(spaces.data()[0]["spaceId"], "/switch"), Json::object(), editor.token).code());
}

// The order matters: the owner may not leave at first, hands over the ownership, and can then
// leave as an ordinary member.
TEST_F(SpacesApi, RoleChangesTransferAndLeaving) {
  Account owner = new_user();
  Account member = member_with_role(owner, "VIEWER");
  auto changed = client().put(space_path(owner.space_id, "/members/" + std::to_string(member.user_id) + "/role"), {{"role", "EDITOR"}}, owner.token);
  ASSERT_EQ(200, changed.code()) << changed.body;
  // Ownership cannot be given through the role call; it has its own path, used below.
  auto bad_role = client().put(space_path(owner.space_id, "/members/" + std::to_string(member.user_id) + "/role"), {{"role", "OWNER"}}, owner.token);
  EXPECT_EQ(400, bad_role.status);
  auto owner_leaves = client().del(space_path(owner.space_id, "/members/me"), owner.token);
  // 409 because the request is well formed but conflicts with the caller still being the owner.
  EXPECT_EQ(409, owner_leaves.status);

  ASSERT_EQ(200, client().put(space_path(owner.space_id, "/members/" + std::to_string(member.user_id) + "/owner"), Json::object(), owner.token).code());
  // The former owner's token still reads the member list, because the transfer makes them an
  // editor instead of removing them.
  auto members = client().get(space_path(owner.space_id, "/members"), owner.token);
  ASSERT_EQ(200, members.code());
  for (const auto& m : members.data()) {
    for (const char* f : {"userId", "nickname", "phone", "role"}) EXPECT_TRUE(m.contains(f)) << f;
    if (m["userId"] == member.user_id) {
      EXPECT_EQ("OWNER", m["role"]);
    }
    if (m["userId"] == owner.user_id) {
      EXPECT_EQ("EDITOR", m["role"]);
    }
  }
  // The same call that gave 409 before the transfer now succeeds.
  ASSERT_EQ(200, client().del(space_path(owner.space_id, "/members/me"), owner.token).code());
  EXPECT_EQ(403, client().get(space_path(owner.space_id, "/members"), owner.token).status);
}

// The song is stored first so that the space has some use to compare a new limit with.
TEST_F(SpacesApi, CapacityChangesAreCheckedAgainstUse) {
  Account owner = new_user();
  long long singer = make_singer(owner.token, "容量歌手");
  make_song(owner.token, singer, "占用");
  struct Case {
    long long limit;
    int status;
  } cases[] = {{1, 413}, {0, 400}, {-5, 400}, {1LL << 50, 413}, {2147483648LL, 200}};
  // A limit of 1 byte is below what the song takes, hence 413. Zero and negative values are
  // invalid and give 400. 1 << 50 is 1 PiB, also refused with 413, while 2 GiB is accepted.
  for (const auto& c : cases) {
    auto r = client().put(space_path(owner.space_id, "/quota"), {{"storageLimit", c.limit}}, owner.token);
    EXPECT_EQ(c.status, r.status) << "limit " << c.limit << " " << r.body;
  }
  // The last case is the one accepted, so its 2 GiB must be the limit that was kept.
  EXPECT_EQ(2147483648LL, client().get("/api/spaces", owner.token).data()[0]["storageLimit"]);
}

// Uploads a cover, finds its key in the space list and reads it back through that key.
TEST_F(SpacesApi, CoversAreStoredAndServedToMembers) {
  Account owner = new_user();
  auto up = client().upload(space_path(owner.space_id, "/cover"), {{"file", tiny_png(), "封面.png", "image/png"}}, owner.token);
  ASSERT_EQ(200, up.code()) << up.body;
  // Despite its name, the field is used here as a key for the cover call, not as an address to
  // open.
  std::string key = client().get("/api/spaces", owner.token).data()[0]["coverUrl"];
  EXPECT_FALSE(key.empty());
  auto img = client().get(space_path(owner.space_id, "/cover?key=" + key), owner.token);
  EXPECT_EQ(200, img.status);
  EXPECT_EQ("image/png", img.header("content-type"));
  // The bytes must come back unchanged, not scaled or encoded again.
  EXPECT_EQ(tiny_png(), img.body);
  Account stranger = new_user();
  // Knowing the key is not enough; the caller must belong to the space.
  EXPECT_EQ(403, client().get(space_path(owner.space_id, "/cover?key=" + key), stranger.token).status);
  // The file name and the declared type both say PNG, so the refusal has to come from looking at
  // the content.
  auto not_image = client().upload(space_path(owner.space_id, "/cover"), {{"file", "plain text", "a.png", "image/png"}}, owner.token);
  EXPECT_EQ(400, not_image.status);
}

// The invitation is created last on purpose: the list is newest first, so its record is expected
// at position 0.
TEST_F(SpacesApi, ActivitiesRecordChangesWithTargets) {
  Account owner = new_user("记录者");
  long long singer = make_singer(owner.token, "动态歌手");
  long long song = make_song(owner.token, singer, "动态歌曲");
  client().post(space_path(owner.space_id, "/invitations"), {{"role", "EDITOR"}}, owner.token);
  auto all = client().get(space_path(owner.space_id, "/activities"), owner.token);
  ASSERT_EQ(200, all.code());
  // The singer, the song and the invitation account for three records; the rest must come from
  // what the fixture helpers do.
  ASSERT_GE(all.data().size(), 4u);
  const Json& latest = all.data()[0];
  for (const char* f : {"id", "title", "content", "nickname", "phone", "createTime", "targetType"}) EXPECT_TRUE(latest.contains(f)) << f;
  EXPECT_EQ("INVITATION", latest["targetType"]);
  struct Case {
    std::string query;
    std::string type;
    std::optional<long long> target;
  } cases[] = {{"?type=SONG", "SONG", song}, {"?type=SINGER", "SINGER", singer}, {"?type=SPACE", "SPACE", owner.space_id}};
  // Each filter must return records of its own type, and the newest of them must point at the id
  // of the object that was changed.
  for (const auto& c : cases) {
    auto r = client().get(space_path(owner.space_id, "/activities" + c.query), owner.token);
    ASSERT_EQ(200, r.code()) << c.query;
    ASSERT_FALSE(r.data().empty()) << c.query;
    EXPECT_EQ(c.type, r.data()[0]["targetType"]) << c.query;
    if (c.target) {
      EXPECT_EQ(*c.target, r.data()[0]["targetId"]) << c.query;
    }
  }
  EXPECT_EQ(1u, client().get(space_path(owner.space_id, "/activities?limit=1"), owner.token).data().size());
  // A range long before the test ran must give an empty list, which shows that the dates are
  // applied.
  EXPECT_TRUE(client().get(space_path(owner.space_id, "/activities?startDate=2001-01-01&endDate=2001-01-02"), owner.token).data().empty());
  // ALL means no type filter; taken as a type name, it would match nothing.
  EXPECT_FALSE(client().get(space_path(owner.space_id, "/activities?type=ALL"), owner.token).data().empty());
  // A date that cannot be read is an error and is not silently ignored, which would return the
  // whole list.
  EXPECT_EQ(400, client().get(space_path(owner.space_id, "/activities?startDate=yesterday"), owner.token).status);
}

// A new user starts with an empty space, so the counts can be compared exactly: one singer, one
// song and one favourite.
TEST_F(SpacesApi, StatisticsDescribeTheCurrentSpace) {
  Account owner = new_user();
  long long singer = make_singer(owner.token, "统计歌手");
  long long song = make_song(owner.token, singer, "统计歌曲");
  // The answer is not checked here; a failure would show below as a favourite count of 0.
  client().post("/api/favorites/" + std::to_string(song), Json::object(), owner.token);
  auto r = client().get("/api/stats", owner.token);
  ASSERT_EQ(200, r.code());
  const Json& d = r.data();
  for (const char* f : {"songCount", "singerCount", "albumCount", "playlistCount", "favoriteCount", "storageUsedFormatted",
                        "storageLimitFormatted", "usagePercent", "spaceName", "overQuota"}) {
    EXPECT_TRUE(d.contains(f)) << f;
  }
  EXPECT_EQ(1, d["songCount"]);
  EXPECT_EQ(1, d["singerCount"]);
  EXPECT_EQ(1, d["favoriteCount"]);
  // get<bool> throws unless the value is a JSON boolean, so a 0 or 1 would not pass.
  EXPECT_FALSE(d["overQuota"].get<bool>());
}

}  // namespace
}  // namespace sonwick::test
