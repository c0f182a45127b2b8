// Favourites, playlists, search, lyric search and reports.
#include "fixture.hpp"

namespace sonwick::test {
namespace {

// Checks the parts of the API that organise a library: favourites, playlists, global and lyric
// search, and reports. Each test registers a fresh user, which gives it a space of its own and
// lets it expect exact totals on the shared server. Where permissions matter, a second user joins
// that space as a viewer. Many steps build on the state left by earlier ones, so their order
// within a test is part of the check.
class LibraryApi : public ServiceTest {};

// Follows one song through being added, added again, listed, filtered and removed. The total of 1
// after two additions shows that the repeat makes no second entry.
TEST_F(LibraryApi, FavouritesPerUserAndSpace) {
  Account a = new_user();
  long long singer = make_singer(a.token, "收藏歌手");
  long long song = make_song(a.token, singer, "收藏的歌");
  std::string s = std::to_string(song);
  EXPECT_FALSE(client().get("/api/favorites/" + s + "/status", a.token).data()["favorited"].get<bool>());
  ASSERT_EQ(200, client().post("/api/favorites/" + s, Json::object(), a.token).code());
  ASSERT_EQ(200, client().post("/api/favorites/" + s, Json::object(), a.token).code()) << "adding twice is harmless";
  EXPECT_TRUE(client().get("/api/favorites/" + s + "/status", a.token).data()["favorited"].get<bool>());
  auto list = client().get("/api/favorites?pageNum=1&pageSize=30", a.token);
  EXPECT_EQ(1, list.data()["total"]);
  EXPECT_EQ(song, list.data()["list"][0]["id"]);
  EXPECT_EQ("收藏的歌", list.data()["list"][0]["title"]);
  // The keyword does not occur in the title, so the one favourite must be filtered out.
  EXPECT_EQ(0, client().get("/api/favorites?keyword=别的", a.token).data()["total"]);
  // The viewer works in the same space as the owner, so an empty list here can only come from the
  // separation by user.
  Account viewer = member_with_role(a, "VIEWER");
  EXPECT_EQ(0, client().get("/api/favorites", viewer.token).data()["total"]) << "favourites belong to their user";
  ASSERT_EQ(200, client().del("/api/favorites/" + s, a.token).code());
  EXPECT_EQ(0, client().get("/api/favorites", a.token).data()["total"]);
  // No song has this id; the suite creates far too few to reach it.
  EXPECT_EQ(404, client().post("/api/favorites/999999", Json::object(), a.token).status);
}

// The cover is followed through three states: none for an empty playlist, borrowed from the first
// song's album, then uploaded. Only the first song belongs to the album with a cover, which
// decides what the checks after reordering and removal must find.
TEST_F(LibraryApi, PlaylistsKeepOrderCountAndCover) {
  Account a = new_user();
  long long singer = make_singer(a.token, "歌单歌手");
  long long album = make_album(a.token, singer, "有封面的专辑");
  ASSERT_EQ(200, client().upload("/api/albums/upload/cover", {{"file", tiny_png(), "c.png", "image/png"}, {"entityId", std::to_string(album), "", ""}}, a.token).code());
  long long s1 = make_song(a.token, singer, "一", album);
  long long s2 = make_song(a.token, singer, "二");
  long long s3 = make_song(a.token, singer, "三");
  ASSERT_EQ(200, client().post("/api/playlists", {{"name", "夜间通勤"}, {"description", "描述"}}, a.token).code());
  auto listed = client().get("/api/playlists", a.token);
  ASSERT_EQ(1u, listed.data().size());
  long long id = listed.data()[0]["id"];
  std::string p = "/api/playlists/" + std::to_string(id);
  EXPECT_EQ(0, listed.data()[0]["songCount"]);
  EXPECT_FALSE(listed.data()[0].contains("coverUrl")) << "an empty playlist has no cover";

  // The songs are added as s2, s1, s3 and reordered to s1, s3, s2. The two orders differ both from
  // each other and from the order of creation, so a service that ignored either list would be
  // caught.
  ASSERT_EQ(200, client().post(p + "/songs", {{"songIds", {s2, s1, s3}}}, a.token).code());
  ASSERT_EQ(200, client().put(p + "/songs/reorder", {{"songIds", {s1, s3, s2}}}, a.token).code());
  // A reorder has to name every song of the playlist; with s3 left out it is refused with 409. The
  // order read back afterwards shows that the refused request changed nothing.
  EXPECT_EQ(409, client().put(p + "/songs/reorder", {{"songIds", {s1, s2}}}, a.token).status);
  auto detail = client().get(p, a.token);
  ASSERT_EQ(200, detail.code());
  EXPECT_EQ(3, detail.data()["songCount"]);
  std::vector<long long> order;
  for (const auto& song : detail.data()["songs"]) order.push_back(song["id"]);
  EXPECT_EQ((std::vector<long long>{s1, s3, s2}), order);

  // The reorder put s1 first, and its album has the uploaded PNG, so the bytes fetched below must
  // equal that image.
  std::string cover_url = detail.data()["coverUrl"];
  ASSERT_FALSE(cover_url.empty()) << "the first song's album cover stands in";
  auto by_address = client().get(cover_url);  // shown by address alone, no token
  EXPECT_EQ(200, by_address.status);
  EXPECT_EQ(tiny_png(), by_address.body);
  // The same cover is refused when the address has no key or a wrong one, so it is the address
  // handed out in the playlist that grants access.
  EXPECT_EQ(401, client().get(p + "/cover").status) << "no key and no token";
  EXPECT_EQ(401, client().get(p + "/cover?key=wrong").status);

  // This leaves s3 and s2, neither with an album, so the borrowed cover has to disappear from the
  // answer.
  ASSERT_EQ(200, client().del(p + "/songs/" + std::to_string(s1), a.token).code());
  EXPECT_FALSE(client().get(p, a.token).data().contains("coverUrl")) << "remaining songs have no cover";
  ASSERT_EQ(200, client().upload(p + "/cover", {{"file", tiny_png(), "p.png", "image/png"}}, a.token).code());
  // Uploading a cover must not disturb the two songs still in the playlist.
  EXPECT_EQ(2, client().get(p, a.token).data()["songCount"]);
  EXPECT_FALSE(client().get(p, a.token).data()["coverUrl"].get<std::string>().empty()) << "an uploaded cover";

  ASSERT_EQ(200, client().put(p, {{"name", "新名字"}, {"description", ""}}, a.token).code());
  EXPECT_EQ("新名字", client().get(p, a.token).data()["name"]);
  // Only the first two characters of the new name are given: the search matches part of a name and
  // already knows the rename.
  EXPECT_EQ(1u, client().get("/api/playlists?keyword=新名", a.token).data().size());
  ASSERT_EQ(200, client().del(p, a.token).code());
  EXPECT_EQ(404, client().get(p, a.token).status);
}

// A viewer may create and change playlists of their own but neither edit nor delete the owner's,
// while the owner may edit the viewer's.
TEST_F(LibraryApi, ViewersKeepTheirOwnPlaylistsOnly) {
  Account owner = new_user();
  client().post("/api/playlists", {{"name", "所有者的歌单"}}, owner.token);
  // Read while the owner's playlist is the only one in the space, so index 0 is certain to be it.
  long long owners = client().get("/api/playlists", owner.token).data()[0]["id"];
  Account viewer = member_with_role(owner, "VIEWER");
  ASSERT_EQ(200, client().post("/api/playlists", {{"name", "只读成员的歌单"}}, viewer.token).code());
  // The keyword picks out the viewer's own playlist, so index 0 cannot be the owner's.
  long long own = client().get("/api/playlists?keyword=只读", viewer.token).data()[0]["id"];
  EXPECT_EQ(200, client().put("/api/playlists/" + std::to_string(own), {{"name", "改好了"}}, viewer.token).code());
  auto refused = client().put("/api/playlists/" + std::to_string(owners), {{"name", "改别人的"}}, viewer.token);
  EXPECT_EQ(403, refused.status);
  // Ties the 403 to the missing editing right of the role, and not to some other refusal.
  EXPECT_NE(std::string::npos, refused.message().find("当前空间角色没有编辑权限"));
  EXPECT_EQ(403, client().del("/api/playlists/" + std::to_string(owners), viewer.token).status);
  EXPECT_EQ(200, client().put("/api/playlists/" + std::to_string(own), {{"name", "所有者也能整理"}}, owner.token).code());
}

// One song whose title lacks the search word is found through its singer, its album and its
// lyrics. The reindex check relies on that song being the only one with lyrics in the space, so
// the second song is added after it.
TEST_F(LibraryApi, GlobalSearchAndLyricSearchWithContext) {
  Account a = new_user();
  long long singer = make_singer(a.token, "星光乐团");
  long long album = make_album(a.token, singer, "星光专辑");
  // The tag line [ti:...] is not counted as a lyric line: the first timed line is number 1 in the
  // contexts below. The angle brackets are there to test the snippet's markup.
  const std::string lyric = "[ti:夜曲]\n[00:01.00]第一行\n[00:02.00]月光洒在<窗>前\n[00:03.00]第三行\n";
  long long song = make_song(a.token, singer, "夜曲", album, lyric);
  client().post("/api/playlists", {{"name", "星光歌单"}}, a.token);
  auto all = client().get("/api/search?keyword=星光&top=5", a.token);
  ASSERT_EQ(200, all.code());
  EXPECT_EQ(1u, all.data()["singers"].size());
  EXPECT_EQ(1u, all.data()["albums"].size());
  EXPECT_EQ(1u, all.data()["songs"].size()) << "songs match by singer and album too";
  EXPECT_EQ(1u, all.data()["playlists"].size());
  // None of the lyrics contain this keyword, yet the field must still be an array.
  EXPECT_TRUE(all.data()["lyricSongs"].is_array());

  auto lyrics = client().get("/api/search/lyrics?keyword=月光&top=30", a.token);
  ASSERT_EQ(200, lyrics.code());
  ASSERT_EQ(1u, lyrics.data().size());
  const Json& m = lyrics.data()[0];
  EXPECT_EQ(song, m["songId"]);
  EXPECT_EQ("夜曲", m["title"]);
  EXPECT_EQ("星光乐团", m["singerName"]);
  // The service adds <em> around the match and turns the lyric's own angle brackets into
  // full-width ones, so a reader can tell markup from text. The contexts checked below keep the
  // original brackets.
  EXPECT_EQ("<em>月光</em>洒在＜窗＞前", m["lyricSnippet"]);
  struct Line {
    std::string text;
    int number;
    bool matched;
  } expected[] = {{"第一行", 1, false}, {"月光洒在<窗>前", 2, true}, {"第三行", 3, false}};
  // An ASSERT, because the loop below indexes three entries.
  ASSERT_EQ(3u, m["contexts"].size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].text, m["contexts"][i]["text"]) << i;
    EXPECT_EQ(expected[i].number, m["contexts"][i]["lineNumber"]) << i;
    EXPECT_EQ(expected[i].matched, m["contexts"][i]["matched"]) << i;
  }
  EXPECT_EQ(1u, client().get("/api/search?keyword=月光", a.token).data()["lyricSongs"].size());
  EXPECT_TRUE(client().get("/api/search/lyrics?keyword=不存在的词", a.token).data().empty());

  // One song is scanned and none updated, because the upload had already made its lyrics
  // searchable.
  auto reindex = client().post("/api/search/lyrics/reindex?limit=200", Json::object(), a.token);
  ASSERT_EQ(200, reindex.code()) << reindex.body;
  EXPECT_EQ(1, reindex.data()["scanned"]);
  EXPECT_EQ(0, reindex.data()["updated"]);
  EXPECT_EQ(0, reindex.data()["failed"]);
  // The client removes "<...>" from snippets and decodes no entities.
  make_song(a.token, singer, "Rock", std::nullopt, "[00:01.00]Rock & Roll <3\n");
  // "roll" must find "Roll", so case is ignored while the snippet keeps the original spelling. The
  // & stays as it is, and only the < of "<3" is replaced.
  struct Snippet {
    std::string keyword;
    std::string expected;
  } snippets[] = {{"月光", "<em>月光</em>洒在＜窗＞前"}, {"roll", "Rock & <em>Roll</em> ＜3"}};
  for (const auto& c : snippets) {
    auto r = client().get("/api/search/lyrics?keyword=" + c.keyword, a.token);
    ASSERT_EQ(1u, r.data().size()) << "keyword: " << c.keyword;
    EXPECT_EQ(c.expected, r.data()[0]["lyricSnippet"]) << "keyword: " << c.keyword;
  }
}

// Every row goes to the same singer or to a missing song, so the status depends on the body alone.
TEST_F(LibraryApi, ReportsNameAnItemAndAReason) {
  Account a = new_user();
  long long singer = make_singer(a.token, "被举报");
  // The second row leaves out targetName and description and is still accepted, so both are
  // optional. An unknown reason, an unsupported target type or a missing targetId gives 400; a
  // valid type whose id does not exist gives 404.
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {{{"targetType", "SINGER"}, {"targetId", singer}, {"targetName", "被举报"}, {"reason", "COPYRIGHT"}, {"description", ""}}, 200},
      {{{"targetType", "SINGER"}, {"targetId", singer}, {"reason", "SPAM"}}, 200},
      {{{"targetType", "SINGER"}, {"targetId", singer}, {"reason", "BORING"}}, 400},
      {{{"targetType", "USER"}, {"targetId", singer}, {"reason", "OTHER"}}, 400},
      {{{"targetType", "SONG"}, {"targetId", 999999}, {"reason", "OTHER"}}, 404},
      {{{"targetType", "SONG"}, {"reason", "OTHER"}}, 400},
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/reports", c.body, a.token);
    EXPECT_EQ(c.status, r.status) << c.body.dump() << " " << r.body;
  }
}

}  // namespace
}  // namespace sonwick::test
