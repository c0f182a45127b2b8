// Search at team scale: in a space of 100,000 songs the indexed search
// answers exactly what a scan of every title, name and lyric finds.
#include "fixture.hpp"

#include <sqlite3.h>

#include <chrono>
#include <random>

namespace sonwick::test {
namespace {

namespace fs = std::filesystem;

// Checks the service's search replies against plain LIKE scans over the same SQLite file. A first
// server run creates the schema, the account, the singers and the albums, then stops so that the
// songs can be inserted directly. A second run on the same folder answers the HTTP searches while
// the test's own connection runs the scans. Every keyword is prepared twice, percent-encoded for
// the request and LIKE-escaped for the scan, so both sides look for the same literal text. Ids are
// compared as ordered lists, so a wrong order fails as well as a missing song.
std::string url_encoded(const std::string& text) {
  std::string out;
  // Works on UTF-8 bytes, not characters. As unsigned char a byte such as 0xE6 prints as %E6; a
  // negative char would be widened to more digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// A folder removed with the object.
struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("sonwick-search-test-" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Ids from a query with one text parameter, in order.
std::vector<long long> ids_of(sqlite3* db, const std::string& sql, long long space, const std::string& pattern) {
  sqlite3_stmt* stmt = nullptr;
  // EXPECT only records a failed prepare. The statement then stays null, stepping it yields no
  // row, and the caller gets an empty list.
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr)) << sqlite3_errmsg(db);
  sqlite3_bind_int64(stmt, 1, space);
  // The song scan names ?2 three times, and this one bind fills them all.
  sqlite3_bind_text(stmt, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<long long> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

// Escapes the LIKE wildcards and the escape character itself, so a keyword matches only as literal
// text: "50%" becomes "%50\%%". It works only in queries that say ESCAPE '\'.
std::string like_pattern(const std::string& keyword) {
  std::string out = "%";
  for (char ch : keyword) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out + "%";
}

std::vector<long long> ids_in(const Json& list, const char* key) {
  std::vector<long long> out;
  for (const auto& item : list) out.push_back(item[key].get<long long>());
  return out;
}

TEST(SearchIndex, IndexedSearchFindsWhatAScanFindsInAHundredThousandSongs) {
  const int kSongs = 100000;
  TempFolder folder;
  fs::path data = folder.path / "data";
  Account a;
  std::vector<long long> singers, albums;
  {
    // Passing the folder in keeps the data after this server ends. The end of the block stops the
    // service, which must happen before the test opens the database file itself.
    TestServer first(false, data);
    Client c(first.port());
    a = register_user(c, "13900000500");
    for (const char* name : {"晴天乐队", "Rain Band", "雨下整夜组合", "普通歌手", "50% 先生"}) {
      singers.push_back(c.post("/api/singers", {{"name", name}}, a.token).data()["id"].get<long long>());
    }
    for (const char* title : {"下雨天", "Hello Album", "a_b 合集", "普通专辑"}) {
      albums.push_back(c.post("/api/albums", {{"title", title}, {"singerId", singers[3]}}, a.token).data()["id"].get<long long>());
    }
  }
  // The songs go straight into the database while the service is stopped.
  const std::vector<std::string> titles = {"晴天", "下雨的夜", "Hello World", "RAIN", "夜曲", "50% 的爱",
                                           "a_b 之歌", "七里香", "don't stop", "平凡之歌", "天空之城", "稀有词"};
  const std::vector<std::string> lines = {
      "窗外的麻雀在电线杆上多嘴", "雨下整夜 我的爱溢出就像雨水", "Hello darkness my old friend", "It's raining again",
      "50% chance of RAIN",        "a_b_c underscore line",       "他说 \"你好\" 然后走了",      "晴天的时候我们去散步",
      "下雨天了怎么办",            "我们的故事爱就不会停",        "Don't cry for me",            "天空是蓝色的",
      "风吹过山岗",                "夜晚的城市灯火通明",          "ÉCOLE école",                 "100% 纯音乐"};
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((data / "sonwick.db").c_str(), &db));
  auto started = std::chrono::steady_clock::now();
  {
    // One transaction for all the rows; without it each insert would be a commit of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                            "INSERT INTO songs (space_id, title, initial, singer_id, album_id, lyric_text, "
                                            "created_at) VALUES (?, ?, 'Q', ?, ?, ?, 0)",
                                            -1, &insert, nullptr))
        << sqlite3_errmsg(db);
    // The fixed seed gives the same songs on every run, so a failure can be repeated.
    std::mt19937 random(29);
    for (int i = 0; i < kSongs; ++i) {
      // The last title, the rare one, can be drawn only when i is a multiple of 5000: 20 chances
      // of one in twelve. The number at the end makes every title unique.
      std::string title = titles[random() % (i % 5000 == 0 ? titles.size() : titles.size() - 1)] + " " + std::to_string(i);
      std::string lyric;
      for (int k = 0; k < 3; ++k) lyric += lines[random() % lines.size()] + "\n";
      // Marks 13 songs, i = 0, 7919, 15838 and so on up to 95028. The keyword ending in 15838
      // therefore has a single lyric hit.
      if (i % 7919 == 0) lyric += "独一无二的句子 " + std::to_string(i) + "\n";
      sqlite3_bind_int64(insert, 1, a.space_id);
      sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, singers[random() % singers.size()]);
      if (random() % 3 == 0) {
        // The null must be bound explicitly, because sqlite3_reset keeps old bindings and the song
        // would take the album of an earlier row.
        sqlite3_bind_null(insert, 4);
      } else {
        sqlite3_bind_int64(insert, 4, albums[random() % albums.size()]);
      }
      sqlite3_bind_text(insert, 5, lyric.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert)) << sqlite3_errmsg(db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  }
  std::cerr << "generated " << kSongs << " songs in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms" << std::endl;

  TestServer server(false, data);
  Client c(server.port());
  // The left joins keep songs without an album, which can still match by title or singer. Common
  // words have far more than 200 hits, so the newest-first order decides which ids both sides must
  // return.
  const std::string kSongScan =
      "SELECT s.id FROM songs s LEFT JOIN singers si ON si.id = s.singer_id LEFT JOIN albums al ON al.id = s.album_id "
      "WHERE s.space_id = ?1 AND (s.title LIKE ?2 ESCAPE '\\' OR si.name LIKE ?2 ESCAPE '\\' OR al.title LIKE ?2 "
      "ESCAPE '\\') ORDER BY s.id DESC LIMIT 200";
  const std::string kLyricScan =
      "SELECT id FROM songs WHERE space_id = ?1 AND lyric_text LIKE ?2 ESCAPE '\\' ORDER BY id DESC LIMIT 200";
  // Covers single characters, wildcards, quotes, a match across a space and a word that is
  // nowhere. SQLite's LIKE by default ignores case for ASCII letters only, and the service has to
  // agree with that.
  const char* keywords[] = {
      "晴天",   "下雨",      "雨下整夜", "夜曲",         "hello",  "HELLO",       "HeLLo WoRLD", "rain",
      "Rain B", "50%",       "%",        "_",            "a_b",    "don't",       "\"你好\"",    "雨",
      "a",      "乐队",      "Band",     "稀有词",       "独一无二的句子 15838", "不存在的词语", "天空", "的",
      "école",  "ÉCOLE",     "0%",       "爱",           "爱就",   "y f",
  };
  for (const char* keyword : keywords) {
    std::string pattern = like_pattern(keyword);
    auto songs = ids_of(db, kSongScan, a.space_id, pattern);
    auto lyrics = ids_of(db, kLyricScan, a.space_id, pattern);
    auto search = c.get("/api/search?top=200&keyword=" + url_encoded(keyword), a.token);
    ASSERT_EQ(200, search.code()) << keyword << ": " << search.body.substr(0, 200);
    EXPECT_EQ(songs, ids_in(search.data()["songs"], "id")) << keyword;
    EXPECT_EQ(lyrics, ids_in(search.data()["lyricSongs"], "songId")) << keyword;
    // This route returns the lyric hits as the data itself, not under lyricSongs, and must agree
    // with the same scan.
    auto lyric_search = c.get("/api/search/lyrics?top=200&keyword=" + url_encoded(keyword), a.token);
    ASSERT_EQ(200, lyric_search.code()) << keyword;
    EXPECT_EQ(lyrics, ids_in(lyric_search.data(), "songId")) << keyword;
  }
  // Writes through the service keep both indexes in step.
  long long renamed = c.get("/api/search?top=1&keyword=" + url_encoded("稀有词"), a.token).data()["songs"][0]["id"];
  // The old title must stop finding this song while the new title and parts of it start to. The
  // scans run again after the change, so the expected lists move with it.
  ASSERT_EQ(200, c.put("/api/songs/" + std::to_string(renamed), {{"title", "改过的名字"}}, a.token).code());
  for (const char* keyword : {"稀有词", "改过的名字", "名字", "改过"}) {
    auto songs = ids_of(db, kSongScan, a.space_id, like_pattern(keyword));
    auto search = c.get("/api/search?top=200&keyword=" + url_encoded(keyword), a.token);
    EXPECT_EQ(songs, ids_in(search.data()["songs"], "id")) << keyword;
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace sonwick::test
