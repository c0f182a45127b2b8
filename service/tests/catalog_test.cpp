// Songs, singers, albums, enumerations, binary answers and cascade deletes.
#include "fixture.hpp"

namespace sonwick::test {
namespace {

// The library is shared by the whole suite, so tests that count its rows depend on what ran
// before. GoogleTest runs them in the order written unless shuffled: the exact counts come first,
// and later tests either delete the song they add, use an account of their own, or leave rows no
// later test counts.
class CatalogApi : public ServiceTest {
 protected:
  // One library per suite: singers with Chinese and Latin names.
  static void SetUpTestSuite() {
    // This static function hides the base's one, so the base setup runs only because it is called
    // here, before the first account is made.
    ServiceTest::SetUpTestSuite();
    owner_ = new_user("曲库");
    zhou_ = make_singer(owner_.token, "周小北");
    adele_ = make_singer(owner_.token, "adele lane");
    // A name starting with a digit falls under the initial "#", as does the song title "100 个愿望"
    // below.
    digit_ = make_singer(owner_.token, "5号乐队");
    album_ = make_album(owner_.token, zhou_, "晴天集");
    make_song(owner_.token, zhou_, "晴天", album_);
    make_song(owner_.token, zhou_, "稻香", album_);
    make_song(owner_.token, adele_, "Hello World");
    long long s = make_song(owner_.token, digit_, "100 个愿望");
    // Only this song gets a genre and a language, so each of those filters has exactly one song to
    // find.
    client().put("/api/songs/" + std::to_string(s), {{"genre", "摇滚"}, {"language", "粤语"}}, owner_.token);
  }
  // Static because SetUpTestSuite runs once, before any test object exists; inline lets the
  // members be defined inside the class.
  static inline Account owner_;
  static inline long long zhou_ = 0, adele_ = 0, digit_ = 0, album_ = 0;
};

TEST_F(CatalogApi, SongPagesCarryTheFieldsTheClientReads) {
  // Four songs at two a page fill pages 1 and 2. Page 3 lies past the end and is an empty list,
  // not an error, with the total still 4.
  auto r = client().get("/api/songs?pageNum=1&pageSize=2", owner_.token);
  ASSERT_EQ(200, r.code()) << r.body;
  EXPECT_EQ(4, r.data()["total"]);
  ASSERT_EQ(2u, r.data()["list"].size());
  auto page2 = client().get("/api/songs?pageNum=2&pageSize=2", owner_.token);
  auto page3 = client().get("/api/songs?pageNum=3&pageSize=2", owner_.token);
  EXPECT_EQ(2u, page2.data()["list"].size());
  EXPECT_TRUE(page3.data()["list"].empty());
  EXPECT_EQ(4, page3.data()["total"]);
  auto all = client().get("/api/songs?albumId=" + std::to_string(album_), owner_.token);
  const Json& song = all.data()["list"][0];
  // The album's name is expected under two keys, albumTitle and albumName; dropping either breaks
  // this test.
  for (const char* f : {"id", "title", "singerId", "singerName", "albumId", "albumTitle", "albumName", "duration", "fileFormat"}) {
    EXPECT_TRUE(song.contains(f)) << f;
  }
  EXPECT_EQ("wav", song["fileFormat"]);
  EXPECT_EQ(1, song["duration"]);
  EXPECT_EQ("晴天集", song["albumTitle"]);
  // Without a pageSize the answer uses 20; 5000 is accepted as it is, and 9999 is cut to 5000
  // rather than refused. The size used is reported back in pageSize.
  struct Size {
    std::string query;
    long long page_size;
  } sizes[] = {{"", 20}, {"pageSize=5000", 5000}, {"pageSize=9999", 5000}};  // the upload planner reads 5000
  for (const auto& c : sizes) {
    auto r = client().get("/api/songs?" + c.query, owner_.token);
    EXPECT_EQ(c.page_size, r.data()["pageSize"]) << "query: " << c.query;
  }
}

TEST_F(CatalogApi, SongFiltersNarrowTheList) {
  // Totals refer to the four songs of the suite. For 晴, one song matches by its title and 稻香 only
  // through its album 晴天集. The initials come from pinyin, 晴 giving Q and 稻 giving D, and a
  // lower-case h finds "Hello World". The last case sends two filters at once: of the two songs by
  // that singer, only one also has the keyword.
  struct Case {
    std::string query;
    long long total;
  } cases[] = {
      {"keyword=晴", 2},  // title and album title
      {"keyword=周小", 2},  // singer name
      {"keyword=hello", 1},  // Latin letters in any case
      {"keyword=%25", 0},  // a literal percent sign matches nothing
      {"keyword=", 4},  // empty keyword is no filter
      {"initial=Q", 1},
      {"initial=D", 1},
      {"initial=h", 1},
      {"initial=%23", 1},
      {"genre=摇滚", 1},
      {"language=粤语", 1},
      {"singerId=" + std::to_string(zhou_), 2},
      {"albumId=" + std::to_string(album_), 2},
      {"singerId=" + std::to_string(zhou_) + "&keyword=稻", 1},
  };
  for (const auto& c : cases) {
    auto r = client().get("/api/songs?" + c.query, owner_.token);
    ASSERT_EQ(200, r.code()) << c.query << " " << r.body;
    EXPECT_EQ(c.total, r.data()["total"]) << "query: " << c.query;
    // Holds because the totals here, at most 4, fit on the default page of 20.
    EXPECT_EQ(static_cast<size_t>(c.total), r.data()["list"].size()) << "query: " << c.query;
  }
  // Malformed filters are refused instead of being ignored, which would quietly return the full
  // list: an initial of two letters, a page below 1, and text where a number belongs.
  for (const char* bad : {"initial=AB", "pageNum=0", "pageSize=x", "singerId=abc"}) {
    EXPECT_EQ(400, client().get(std::string("/api/songs?") + bad, owner_.token).status) << bad;
  }
}

TEST_F(CatalogApi, SingerAndAlbumListsArePlainListsWithFilters) {
  // The data is the array itself, without the total and list of the song pages, though pageSize
  // still cuts it to 2. Z finds 周小北 and A finds "adele lane" despite the small letter. A singer
  // without albums gives an empty list, not 404.
  struct Case {
    std::string path;
    size_t count;
  } cases[] = {
      {"/api/singers", 3},
      {"/api/singers?initial=Z", 1},
      {"/api/singers?initial=A", 1},
      {"/api/singers?initial=%23", 1},
      {"/api/singers?keyword=LANE", 1},
      {"/api/singers?pageSize=2", 2},
      {"/api/albums", 1},
      {"/api/albums?singerId=" + std::to_string(adele_), 0},
      {"/api/albums?keyword=晴天", 1},
      {"/api/albums?initial=Q", 1},
  };
  for (const auto& c : cases) {
    auto r = client().get(c.path, owner_.token);
    ASSERT_EQ(200, r.code()) << c.path;
    ASSERT_TRUE(r.data().is_array()) << c.path;
    EXPECT_EQ(c.count, r.data().size()) << c.path;
  }
  auto singer = client().get("/api/singers/" + std::to_string(zhou_), owner_.token);
  for (const char* f : {"id", "name"}) EXPECT_TRUE(singer.data().contains(f)) << f;
  auto album = client().get("/api/albums/" + std::to_string(album_), owner_.token);
  EXPECT_EQ("周小北", album.data()["singerName"]);
  // The album carries its singer both by name and by id.
  EXPECT_EQ(zhou_, album.data()["singerId"]);
}

TEST_F(CatalogApi, CreatingAndEditingSingersAndAlbums) {
  auto created = client().post("/api/singers", {{"name", "林一"}, {"genre", "民谣"}, {"language", "国语"}, {"intro", "简介"}}, owner_.token);
  ASSERT_EQ(200, created.code());
  long long id = created.data()["id"];
  // Names are compared after trimming, so the padded one collides with the existing singer; one of
  // spaces only counts as missing and gives 400.
  EXPECT_EQ(409, client().post("/api/singers", {{"name", " 林一 "}}, owner_.token).status);
  EXPECT_EQ(400, client().post("/api/singers", {{"name", "  "}}, owner_.token).status);
  auto renamed = client().put("/api/singers/" + std::to_string(id), {{"name", "林二"}}, owner_.token);
  EXPECT_EQ("林二", renamed.data()["name"]);
  auto album = client().post("/api/albums", {{"title", "第一张"}, {"singerId", id}, {"publishYear", 2020}, {"company", "公司"}}, owner_.token);
  ASSERT_EQ(200, album.code()) << album.body;
  EXPECT_EQ(2020, album.data()["publishYear"]);
  // A singer id that does not exist gives 404, unlike one left out, which the next case accepts.
  EXPECT_EQ(404, client().post("/api/albums", {{"title", "无主"}, {"singerId", 999999}}, owner_.token).status);
  // The album editor leaves singerId out for "未指定".
  auto loose = client().post("/api/albums", {{"title", "未指定歌手的合辑"}}, owner_.token);
  ASSERT_EQ(200, loose.code()) << loose.body;
  // A missing singer means no singerId key at all, not a null one.
  EXPECT_FALSE(loose.data().contains("singerId"));
  // Needs its own case because SQL treats NULLs as distinct: a plain unique index over singer and
  // title would let a second album without a singer through.
  EXPECT_EQ(409, client().post("/api/albums", {{"title", "未指定歌手的合辑"}}, owner_.token).status);
  // Leaving singerId out of an album update clears it. Song updates differ: there a field left out
  // stays as it was.
  auto unassigned = client().put("/api/albums/" + std::to_string(album.data()["id"].get<long long>()),
                                 {{"title", "第一张"}, {"company", "公司"}}, owner_.token);
  ASSERT_EQ(200, unassigned.code()) << unassigned.body;
  EXPECT_FALSE(unassigned.data().contains("singerId"));
  // The year may come as text, and "2018年" still gives 2018. Empty text, text without a year and
  // null are accepted and stored as no year, while the number 12 is refused.
  struct Year {
    Json given;
    std::optional<int> stored;
    int status;
  } years[] = {{"2019", 2019, 200}, {"2018年", 2018, 200}, {"", std::nullopt, 200}, {"未知", std::nullopt, 200},
               {12, std::nullopt, 400}, {nullptr, std::nullopt, 200}};
  // Numbers the titles, so that no case fails as a duplicate of an earlier one.
  int n = 0;
  for (const auto& y : years) {
    auto r = client().post("/api/albums", {{"title", "年份 " + std::to_string(++n)}, {"singerId", id}, {"publishYear", y.given}}, owner_.token);
    EXPECT_EQ(y.status, r.status) << y.given.dump() << " " << r.body;
    // A refused request has no album to look at.
    if (y.status != 200) continue;
    if (y.stored) {
      EXPECT_EQ(*y.stored, r.data()["publishYear"]) << y.given.dump();
    } else {
      EXPECT_FALSE(r.data().contains("publishYear")) << y.given.dump();
    }
  }
  // The same album again, its singer cleared above: a full update sets title, singer and year
  // together.
  auto updated = client().put("/api/albums/" + std::to_string(album.data()["id"].get<long long>()),
                              {{"title", "第一张（修订）"}, {"singerId", id}, {"publishYear", 2021}}, owner_.token);
  EXPECT_EQ(2021, updated.data()["publishYear"]);
}

TEST_F(CatalogApi, SongUpdatesAcceptIdsAsText) {
  long long song = make_song(owner_.token, adele_, "待改");
  // The ids are sent as text but compared as numbers below, so this covers reading them in either
  // form and answering with numbers.
  auto r = client().put("/api/songs/" + std::to_string(song),
                        {{"title", "已改"}, {"singerId", std::to_string(zhou_)}, {"albumId", std::to_string(album_)}, {"genre", "流行"}},
                        owner_.token);
  ASSERT_EQ(200, r.code()) << r.body;
  auto detail = client().get("/api/songs/" + std::to_string(song), owner_.token);
  EXPECT_EQ("已改", detail.data()["title"]);
  EXPECT_EQ(zhou_, detail.data()["singerId"]);
  EXPECT_EQ(album_, detail.data()["albumId"]);
  EXPECT_EQ("流行", detail.data()["genre"]);
  // An unknown singer is refused on update too, even when its id comes as text.
  EXPECT_EQ(404, client().put("/api/songs/" + std::to_string(song), {{"singerId", "999999"}}, owner_.token).status);
  // Removed again so that the shared library keeps its four songs.
  client().del("/api/songs/" + std::to_string(song), owner_.token);
}

TEST_F(CatalogApi, SongUpdatesClearTheFieldsSentEmpty) {
  long long song = make_song(owner_.token, zhou_, "待清空", album_);
  // Each field is cleared once with empty text and once with null, as both must mean "no value".
  struct Case {
    const char* field;
    Json empty;
    Json filled;
  } cases[] = {
      {"genre", "", "摇滚"},   {"genre", nullptr, "摇滚"}, {"language", "", "粤语"},
      {"language", nullptr, "粤语"}, {"albumId", "", album_},  {"albumId", nullptr, album_},
  };
  std::string path = "/api/songs/" + std::to_string(song);
  for (const auto& c : cases) {
    // Filled first, so that the empty answer afterwards shows the clearing and not a value that
    // was never set.
    ASSERT_EQ(200, client().put(path, {{c.field, c.filled}}, owner_.token).code()) << c.field;
    auto r = client().put(path, {{c.field, c.empty}}, owner_.token);
    ASSERT_EQ(200, r.code()) << c.field << " " << c.empty.dump() << ": " << r.body;
    auto detail = client().get(path, owner_.token).data();
    // An empty field is left out of the record.
    EXPECT_FALSE(detail.contains(c.field) && !detail[c.field].is_null() && detail[c.field] != "")
        << c.field << " sent as " << c.empty.dump() << ": " << detail.dump();
    // Fields left out stay as they were.
    EXPECT_EQ("待清空", detail["title"]);
    // Title and singer are not in either request, so they must survive both updates.
    EXPECT_EQ(zhou_, detail["singerId"]);
  }
  // Also removed at the end, like the song of the test before.
  client().del(path, owner_.token);
}

TEST_F(CatalogApi, KeywordsWithControlCharactersAreRefused) {
  // Seven paths with five keywords each. The song index uses a line break between fields and a
  // zero byte between entries, so a keyword holding either could match across them; pair_words
  // likewise counts on keywords without control characters.
  for (const char* path : {"/api/search", "/api/search/lyrics", "/api/songs", "/api/singers", "/api/albums",
                           "/api/favorites", "/api/playlists"}) {
    // Percent-encoded: a zero byte alone, 晴 followed by one, the control characters 01 and 7F, and
    // a line break between two letters. The mixed ones show that a single bad character anywhere
    // is enough.
    for (const char* keyword : {"%00", "%E6%99%B4%00", "%01", "%7F", "a%0Ab"}) {
      auto r = client().get(std::string(path) + "?keyword=" + keyword, owner_.token);
      EXPECT_EQ(400, r.status) << path << " " << keyword;
      // The message is checked as well, since a 400 could also come from another parameter check.
      EXPECT_EQ("关键词包含无效字符", r.message()) << path << " " << keyword;
    }
  }
}

TEST_F(CatalogApi, MissingItemsAnswer404EvenFromAnotherSpace) {
  // The song belongs to a second account, and the requests below use the first one's token.
  Account other = new_user();
  long long foreign_singer = make_singer(other.token, "别家歌手");
  long long foreign_song = make_song(other.token, foreign_singer, "别家歌曲");
  std::string fs = std::to_string(foreign_song);
  // Another space's song answers just as an unknown id does, so the answer does not tell that it
  // exists. A path id that is not a number is also 404, whereas the filter singerId=abc above
  // gives 400.
  for (const std::string& path : {"/api/songs/" + fs, "/api/songs/" + fs + "/stream", "/api/songs/" + fs + "/lyric",
                                 "/api/songs/" + fs + "/cover", "/api/singers/" + std::to_string(foreign_singer),
                                 std::string("/api/albums/999999"), std::string("/api/songs/abc"), std::string("/api/albums/1/cover")}) {
    auto r = client().get(path, owner_.token);
    EXPECT_EQ(404, r.status) << path;
    // The status line and the code inside the JSON body must agree.
    EXPECT_EQ(404, r.code()) << path;
  }
  // Deleting gives the same 404, and the owner's read after it proves that the song was left
  // alone.
  EXPECT_EQ(404, client().del("/api/songs/" + fs, owner_.token).status);
  EXPECT_EQ(200, client().get("/api/songs/" + fs, other.token).code()) << "the owner still sees it";
}

TEST_F(CatalogApi, BinaryAnswersHaveTheirContentTypes) {
  // This song stays in the shared library; none of the tests after it counts the owner's songs.
  long long song = make_song(owner_.token, adele_, "带歌词", std::nullopt, "[00:01.00]第一行\n[00:02.00]第二行\n");
  std::string s = std::to_string(song);
  auto stream = client().get("/api/songs/" + s + "/stream", owner_.token);
  EXPECT_EQ(200, stream.status);
  EXPECT_EQ("audio/wav", stream.header("content-type"));
  // Compared byte for byte, so the audio must come back exactly as it was uploaded.
  EXPECT_EQ(tiny_wav(), stream.body);
  EXPECT_EQ("*", stream.header("access-control-allow-origin"));
  auto lyric = client().get("/api/songs/" + s + "/lyric", owner_.token);
  EXPECT_EQ("text/plain; charset=utf-8", lyric.header("content-type"));
  EXPECT_EQ("[00:01.00]第一行\n[00:02.00]第二行\n", lyric.body);
  // Both ends of a byte range are included, so 0-3 asks for four bytes, the "RIFF" that opens a
  // WAV file. A part is answered with 206, not 200.
  auto range = client().raw("GET", "/api/songs/" + s + "/stream", "", {{"Authorization", "Bearer " + owner_.token}, {"Range", "bytes=0-3"}});
  EXPECT_EQ(206, range.status);
  EXPECT_EQ("RIFF", range.body);
  // The album id travels as an ordinary form field next to the image, hence the part without a
  // file name or type.
  ASSERT_EQ(200, client().upload("/api/albums/upload/cover", {{"file", tiny_png(), "c.png", "image/png"}, {"entityId", std::to_string(album_), "", ""}}, owner_.token).code());
  auto songs = client().get("/api/songs?albumId=" + std::to_string(album_), owner_.token);
  long long in_album = songs.data()["list"][0]["id"];
  EXPECT_FALSE(songs.data()["list"][0]["coverUrl"].get<std::string>().empty()) << "songs show their album's cover";
  // No cover was uploaded for the song itself; what it serves is the PNG just given to its album.
  auto cover = client().get("/api/songs/" + std::to_string(in_album) + "/cover", owner_.token);
  EXPECT_EQ("image/png", cover.header("content-type"));
  EXPECT_EQ(tiny_png(), client().get("/api/albums/" + std::to_string(album_) + "/cover", owner_.token).body);
  // Here the singer's id is in the path, unlike the album cover's form field.
  ASSERT_EQ(200, client().upload("/api/singers/" + std::to_string(adele_) + "/avatar", {{"file", tiny_png(), "a.png", "image/png"}}, owner_.token).code());
  EXPECT_EQ(tiny_png(), client().get("/api/singers/" + std::to_string(adele_) + "/avatar/image", owner_.token).body);
  EXPECT_FALSE(client().get("/api/singers/" + std::to_string(adele_), owner_.token).data()["avatarUrl"].get<std::string>().empty());
}

TEST_F(CatalogApi, EnumerationsListValueAndLabel) {
  for (const char* path : {"/api/enums/genres", "/api/enums/languages"}) {
    auto r = client().get(path, owner_.token);
    ASSERT_EQ(200, r.code());
    // An empty list must stop the test here, as the loop below would otherwise pass without
    // checking anything.
    ASSERT_FALSE(r.data().empty());
    for (const auto& item : r.data()) {
      EXPECT_TRUE(item["value"].is_string()) << path;
      EXPECT_TRUE(item["label"].is_string()) << path;
    }
  }
}

TEST_F(CatalogApi, DeletingASingerRemovesItsAlbumsSongsAndFiles) {
  // An account of its own, so that deleting a singer leaves the shared library whole and the
  // totals start from nothing.
  Account a = new_user();
  long long singer = make_singer(a.token, "将被删除");
  long long keep = make_singer(a.token, "保留");
  long long album = make_album(a.token, singer, "将被删除的专辑");
  client().upload("/api/albums/upload/cover", {{"file", tiny_png(), "c.png", "image/png"}, {"entityId", std::to_string(album), "", ""}}, a.token);
  long long s1 = make_song(a.token, singer, "一", album, "[00:00.00]词");
  long long s2 = make_song(a.token, singer, "二");
  long long kept = make_song(a.token, keep, "留下");
  // A favourite on a song about to go, to show that the deletion reaches the favourites too.
  client().post("/api/favorites/" + std::to_string(s1), Json::object(), a.token);
  // Usage and file count are taken after the uploads and just before the deletion, so the
  // differences come from the deletion alone.
  auto used_before = client().get("/api/spaces", a.token).data()[0]["storageUsed"].get<long long>();
  size_t files_before = stored_files();

  ASSERT_EQ(200, client().del("/api/singers/" + std::to_string(singer), a.token).code());
  // Both songs go with the singer, the one in the album and the one outside it, while the other
  // singer's song stays.
  struct Case {
    std::string path;
    int status;
  } cases[] = {{"/api/singers/" + std::to_string(singer), 404}, {"/api/albums/" + std::to_string(album), 404},
               {"/api/songs/" + std::to_string(s1), 404},       {"/api/songs/" + std::to_string(s2), 404},
               {"/api/songs/" + std::to_string(kept), 200}};
  for (const auto& c : cases) EXPECT_EQ(c.status, client().get(c.path, a.token).status) << c.path;
  EXPECT_EQ(0, client().get("/api/favorites", a.token).data()["total"]);
  // The first song has audio and a lyric, the second only audio, and the album has a cover: 2 + 1
  // + 1 = 4.
  EXPECT_EQ(files_before - 4, stored_files()) << "two audio files, a lyric and a cover are gone";
  auto used_after = client().get("/api/spaces", a.token).data()[0]["storageUsed"].get<long long>();
  // Only a decrease is asked for, so the test does not depend on the sizes of the sample files.
  EXPECT_LT(used_after, used_before);

  // The second half deletes an album instead. Its song goes with it, but another song of the same
  // singer outside the album stays.
  long long album2 = make_album(a.token, keep, "专辑二");
  long long s3 = make_song(a.token, keep, "三", album2);
  ASSERT_EQ(200, client().del("/api/albums/" + std::to_string(album2), a.token).code());
  EXPECT_EQ(404, client().get("/api/songs/" + std::to_string(s3), a.token).status) << "an album takes its songs along";
  EXPECT_EQ(200, client().get("/api/songs/" + std::to_string(kept), a.token).status);
}

}  // namespace
}  // namespace sonwick::test
