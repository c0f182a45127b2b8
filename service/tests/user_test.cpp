// Profile, avatar, password, account deletion and feedback.
#include "fixture.hpp"

namespace sonwick::test {
namespace {

// Like the other suites, it takes its server, client and account helpers from ServiceTest and adds
// nothing.
class UserApi : public ServiceTest {};

// Repeats a whole string, which std::string(n, c) cannot do for a character of several bytes: "题"
// takes three in UTF-8. Zero or fewer times gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A new user has an empty avatarUrl, not a missing one. The nickname is stored without its outer
// blanks, and one of 51 characters is refused.
TEST_F(UserApi, ProfileAndFigures) {
  Account a = new_user("老王");
  auto profile = client().get("/api/user/profile", a.token);
  ASSERT_EQ(200, profile.code());
  EXPECT_EQ("老王", profile.data()["nickname"]);
  EXPECT_EQ(a.phone, profile.data()["phone"]);
  EXPECT_EQ("", profile.data()["avatarUrl"]);
  ASSERT_EQ(200, client().put("/api/user/profile", {{"nickname", " 小王 "}}, a.token).code());
  EXPECT_EQ("小王", client().get("/api/user/profile", a.token).data()["nickname"]);
  EXPECT_EQ(400, client().put("/api/user/profile", {{"nickname", std::string(51, 'x')}}, a.token).status);
  auto me = client().get("/api/user/me", a.token);
  // Just the presence of these fields is checked, not their values.
  for (const char* f : {"spaceName", "usagePercent", "storageUsedFormatted", "storageLimitFormatted", "overQuota"}) {
    EXPECT_TRUE(me.data().contains(f)) << f;
  }
}

// Before the first upload the image route answers 404. Afterwards avatarUrl holds a key that goes
// into the query as "v", and the route returns the uploaded bytes with their image type.
TEST_F(UserApi, AvatarUploadAndImage) {
  Account a = new_user();
  EXPECT_EQ(404, client().get("/api/user/avatar/image", a.token).status);
  ASSERT_EQ(200, client().upload("/api/user/avatar", {{"file", tiny_png(), "me.png", "image/png"}}, a.token).code());
  std::string key = client().get("/api/user/profile", a.token).data()["avatarUrl"];
  EXPECT_FALSE(key.empty());
  auto img = client().get("/api/user/avatar/image?v=" + key + "&t=0", a.token);
  EXPECT_EQ("image/png", img.header("content-type"));
  EXPECT_EQ(tiny_png(), img.body);
  // The name and the declared type say PNG, but the content decides.
  EXPECT_EQ(400, client().upload("/api/user/avatar", {{"file", "not an image", "me.png", "image/png"}}, a.token).status);
}

// The order of the cases matters: the four refused ones must leave the password as it was, because
// the later ones still give a.password as the old one. The successful change therefore comes last,
// and the sign-ins after the loop check that it replaced the old password.
TEST_F(UserApi, PasswordChange) {
  Account a = new_user();
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {{{"oldPassword", "wrong-one"}, {"newPassword", "another1"}, {"confirmPassword", "another1"}}, 400},
      {{{"oldPassword", a.password}, {"newPassword", "short"}, {"confirmPassword", "short"}}, 400},
      {{{"oldPassword", a.password}, {"newPassword", "another1"}, {"confirmPassword", "another2"}}, 400},
      {{{"oldPassword", ""}, {"newPassword", "another1"}, {"confirmPassword", "another1"}}, 400},
      {{{"oldPassword", a.password}, {"newPassword", "another1"}, {"confirmPassword", "another1"}}, 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, client().put("/api/user/password", c.body, a.token).status) << c.body.dump();
  }
  EXPECT_NO_THROW(login(client(), a.phone, "another1"));
  EXPECT_EQ(401, client().post("/api/auth/login", {{"phone", a.phone}, {"password", a.password}, {"loginType", "password"}}).status);
}

// Two kinds of token must end with the change: one from a second sign-in, and one that this second
// session got by switching to another space. The switch is there to show that tokens issued
// outside the login route are revoked as well.
TEST_F(UserApi, PasswordChangeEndsEveryOtherSession) {
  Account a = new_user();
  Account second_device = login(client(), a.phone, a.password);
  auto other_space = client().post("/api/spaces", {{"name", "另一个空间"}}, a.token);
  ASSERT_EQ(200, other_space.code());
  auto switched = client().post("/api/spaces/" + std::to_string(other_space.data()["spaceId"].get<long long>()) + "/switch",
                                Json::object(), second_device.token);
  ASSERT_EQ(200, switched.code()) << switched.body;
  std::string switched_token = switched.data()["accessToken"];
  ASSERT_EQ(200, client().put("/api/user/password",
                              {{"oldPassword", a.password}, {"newPassword", "changed123"}, {"confirmPassword", "changed123"}},
                              a.token).code());
  // Token a.token made the change, so it is the one that must survive.
  EXPECT_EQ(200, client().get("/api/user/me", a.token).status) << "the session that changed it stays signed in";
  for (const auto& token : {second_device.token, switched_token}) {
    EXPECT_EQ(401, client().get("/api/user/me", token).status);
  }
}

// The user owns two spaces with one song in each: the first is shared with an editor, the second
// has no other member. Deleting the account must hand over the first with its song and remove the
// second with its file.
TEST_F(UserApi, AccountDeletionRevokesTokensAndHandsOverSharedSpaces) {
  Account a = new_user();
  long long singer = make_singer(a.token, "注销歌手");
  make_song(a.token, singer, "注销歌曲");
  Account editor = member_with_role(a, "EDITOR");
  auto created = client().post("/api/spaces", {{"name", "独享空间"}, {"storageLimit", 1073741824LL}}, a.token);
  long long solo = created.data()["spaceId"];
  // Songs go to the space their token belongs to, so the solo space can be filled only with the
  // token that the switch returns.
  auto sw = client().post("/api/spaces/" + std::to_string(solo) + "/switch", Json::object(), a.token);
  std::string solo_token = sw.data()["accessToken"];
  make_song(solo_token, make_singer(solo_token, "独享歌手"), "独享歌曲");
  // Taken once both songs are stored, so the drop of one after the deletion is the solo song's
  // file.
  size_t files = stored_files();

  // The first three cases each get one thing wrong, the confirmation text, the phone or the
  // password, and must leave the account usable for the next. Blanks around the confirmation text
  // are ignored. The accepted case has to be last because it ends the token.
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {{{"phone", a.phone}, {"password", a.password}, {"confirmText", "注销"}}, 400},
      {{{"phone", "13999999999"}, {"password", a.password}, {"confirmText", "注销账号"}}, 400},
      {{{"phone", a.phone}, {"password", "wrong-pass"}, {"confirmText", "注销账号"}}, 400},
      {{{"phone", a.phone}, {"password", a.password}, {"confirmText", " 注销账号 "}}, 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, client().post("/api/user/account/delete", c.body, a.token).status) << c.body.dump();
  }
  // Both tokens of the deleted user must fail, including the one issued for the solo space.
  EXPECT_EQ(401, client().get("/api/spaces", a.token).status);
  EXPECT_EQ(401, client().get("/api/songs", solo_token).status);
  EXPECT_EQ(files - 1, stored_files()) << "the solo space's song file is removed";
  auto members = client().get("/api/spaces/" + std::to_string(a.space_id) + "/members", editor.token);
  ASSERT_EQ(200, members.code());
  // The former owner is no longer listed, so the single entry left is the editor, now with the
  // role OWNER.
  ASSERT_EQ(1u, members.data().size());
  EXPECT_EQ("OWNER", members.data()[0]["role"]) << "the shared space passes to its editor";
  EXPECT_EQ(1, client().get("/api/songs", editor.token).data()["total"]);
  EXPECT_EQ(200, client().get("/api/auth/phone/registered?phone=" + a.phone).code());
  // The number counts as unregistered again once its account is gone.
  EXPECT_FALSE(client().get("/api/auth/phone/registered?phone=" + a.phone).data()["registered"].get<bool>());
}

// A title of blanks counts as empty, an unknown type is refused, and the contact may be empty or
// left out. The title limit counts characters, not bytes: 120 of "题" are 360 bytes and pass, while
// 121 are refused.
TEST_F(UserApi, FeedbackNeedsTitleAndContent) {
  Account a = new_user();
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {{{"type", "BUG"}, {"title", "黑屏"}, {"content", "打开后黑屏"}, {"contact", ""}}, 200},
      {{{"type", "FEATURE"}, {"title", "建议"}, {"content", "加个功能"}}, 200},
      {{{"type", "BUG"}, {"title", " "}, {"content", "内容"}}, 400},
      {{{"type", "BUG"}, {"title", "标题"}, {"content", ""}}, 400},
      {{{"type", "WHATEVER"}, {"title", "标题"}, {"content", "内容"}}, 400},
      {{{"type", "OTHER"}, {"title", repeat("题", 120)}, {"content", "标题框最多 120 个字"}}, 200},
      {{{"type", "OTHER"}, {"title", repeat("题", 121)}, {"content", "内容"}}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, client().post("/api/feedback", c.body, a.token).status) << c.body.dump();
}

}  // namespace
}  // namespace sonwick::test
