// Songs, singers and albums of the current space, and the enumerations.
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace sonwick::service {

namespace {

// These two lists open the answers of the enum routes in the order given here. They don't restrict
// what is saved: the save routes take any genre or language within the length limit.
const std::vector<std::string> kGenres = {"流行", "摇滚", "民谣", "电子", "说唱", "R&B", "爵士", "古典", "轻音乐", "国风", "影视原声", "其他"};
const std::vector<std::string> kLanguages = {"国语", "粤语", "英语", "日语", "韩语", "闽南语", "纯音乐", "其他"};

// A missing parameter gives nullopt, which callers take as "no filter". One that is present but
// doesn't parse as an id is refused with 400, so a mistyped filter doesn't silently return the
// unfiltered list.
std::optional<Id> query_id(const Request& req, const std::string& name) {
  auto v = req.query_value(name);
  if (!v) return std::nullopt;
  auto id = parse_id(*v);
  if (!id) throw ApiError(400, name + " 参数无效");
  return id;
}

// Gives the filter value in the form it is compared with in the initial columns: "b" becomes "B"
// and "#" stays as it is. An empty string, "ab" or "7" is refused with 400.
std::optional<std::string> initial_filter(const Request& req) {
  auto v = req.query_value("initial");
  if (!v) return std::nullopt;
  std::string i = *v;
  // The cast to unsigned char is needed because isalpha is undefined for negative char values,
  // which the bytes of UTF-8 text can be.
  if (i.size() == 1 && std::isalpha(static_cast<unsigned char>(i[0]))) i[0] = static_cast<char>(std::toupper(i[0]));
  if (!(i == "#" || (i.size() == 1 && i[0] >= 'A' && i[0] <= 'Z'))) throw ApiError(400, "initial 参数应为 A-Z 或 #");
  return i;
}

// Appends "AND ..." conditions with their values; values bind in order.
struct Filter {
  // Starts with " AND" once a condition is added, so it can only follow a WHERE that already holds
  // one. The number of question marks in it must equal the number of entries in `order`.
  std::string sql;
  std::vector<std::string> texts;  // bound as text, in order
  std::vector<std::int64_t> ints;
  std::vector<int> order;  // 0 text, 1 int

  // The condition must hold exactly one "?", since one value is queued for it. The value goes
  // through binding and is never pasted into the SQL.
  void text(const std::string& condition, const std::string& value) {
    sql += " AND " + condition;
    texts.push_back(value);
    order.push_back(0);
  }
  void integer(const std::string& condition, std::int64_t value) {
    sql += " AND " + condition;
    ints.push_back(value);
    order.push_back(1);
  }
  // Binds the values from parameter number `first` on and returns the next free number. Texts and
  // integers sit in separate vectors, so `order` tells which one supplies each placeholder. With
  // singerId 7 and then a genre, `order` is {1, 0}: bound from 2, the integer takes 2, the text
  // takes 3, and 4 is returned.
  int bind(Statement& stmt, int first) const {
    size_t t = 0, n = 0;
    int i = first;
    for (int kind : order) {
      if (kind == 0) stmt.bind(i++, texts[t++]);
      else stmt.bind(i++, ints[n++]);
    }
    return i;
  }
};

// One page of a space's rows as a plain list: `select` ends with the space
// condition, the filter's conditions follow, then `order` and the paging.
template <class Record>
Json filtered_list(App& app, const Session& s, const std::string& select, const Filter& f, const std::string& order,
                   const Paging& p, const std::string& base, Record record) {
  // The pieces must be joined in this order because the placeholders are numbered by position: the
  // space id is 1, the filter's values start at 2, and the page size and offset come last.
  auto stmt = app.db().conn().prepare(select + f.sql + order + " LIMIT ? OFFSET ?");
  stmt.bind(1, s.space_id);
  // With two filter values, which take 2 and 3, `next` is 4, so the size binds at 4 and the offset
  // at 5. Without a filter they are 2 and 3.
  int next = f.bind(stmt, 2);
  stmt.bind(next, p.size);
  stmt.bind(next + 1, p.offset());
  Json list = Json::array();
  while (stmt.step()) list.push_back(record(stmt, base));
  return list;
}

// Turns an optional id from a request into a definite one: 400 when none was given, and
// require_row checks the given one against the space's singers.
Id require_singer(Connection& c, Id space_id, std::optional<Id> id) {
  if (!id) throw ApiError(400, "请选择歌手");
  require_row(c, "singers", space_id, *id, "歌手不存在");
  return *id;
}

// Reads an optional text field: a missing one becomes "", so callers store empty text instead of
// null. Trimming comes before the count, so outer blanks don't use up the limit. The limit is in
// characters, not bytes: 50 Chinese characters pass a limit of 50 although they take 150 bytes in
// UTF-8.
std::string checked_text(const Body& body, const char* name, size_t max, const char* label) {
  std::string v = trim(body.text(name).value_or(""));
  if (utf8_count(v) > max) throw ApiError(400, std::string(label) + "不能超过 " + std::to_string(max) + " 个字");
  return v;
}

// What a singer or album save names in its activity entry and refusals.
struct ItemKind {
  const char* label;  // "歌手"
  const char* missing;
  const char* target_type;
};

// Saves a singer or album: the update of the item with the id (404 when
// there is none) or an insert, and its activity entry; returns its id.
Id save_item(Connection& c, const Session& s, std::optional<Id> id, const ItemKind& kind, const std::string& shown,
             const std::function<void()>& update, const std::function<void()>& insert) {
  // Both callbacks must run exactly one statement on `c` as their last database work, because the
  // change count and the inserted id read below belong to the latest one.
  Id saved = 0;
  if (id) {
    update();
    // SQLite counts the rows an UPDATE matches, even when the new values equal the old ones. Zero
    // therefore means that no row has this id in the space, and saving an item unchanged is not a
    // 404.
    if (c.changes() == 0) throw ApiError(404, kind.missing);
    saved = *id;
  } else {
    insert();
    // Read before log_activity is called, since another insert on the same connection would
    // replace this value.
    saved = c.last_insert_id();
  }
  log_activity(c, s.space_id, s.user_id, std::string(id ? "编辑" : "新建") + kind.label, shown, kind.target_type, saved);
  return saved;
}

// POST path creates, PUT path/{} updates, through one save function.
void add_save_routes(Router& router, const std::string& path, std::function<Reply(const Request&, std::optional<Id>)> save,
                     const std::string& missing) {
  // An empty id is the signal for "create" all the way down to save_item.
  router.add("POST", path, [save](const Request& req) { return save(req, std::nullopt); });
  // The id is taken from the first placeholder of the path, and `missing` is the message for an id
  // that can't be used.
  router.add("PUT", path + "/{}", [save, missing](const Request& req) { return save(req, path_id(req, 0, missing)); });
}

using Finder = std::optional<Json> (*)(Connection&, Id, Id, const std::string&);

// GET of one song, singer or album of the space.
Handler detail_route(App& app, Finder find, std::string missing) {
  // The handler outlives this call, so the finder and the message are captured by value. `app` is
  // held by reference and must outlive the router.
  return [&app, find, missing](const Request& req) {
    Session s = app.space_session(req);
    // The finder gets the session's space along with the id, and an empty result becomes the 404
    // below.
    auto record = find(app.db().conn(), s.space_id, path_id(req, 0, missing), req.base_url());
    if (!record) throw ApiError(404, missing);
    return Reply::ok(*record);
  };
}

// A deletion of a song, singer or album: the rows that hang on the item go
// with it (foreign keys cascade), then the files nobody refers to any more.
struct Removal {
  // Table and column names can't be bound as SQL parameters, so delete_route splices them into its
  // statements. They must stay fixed names from the code, never request data.
  const char* table;
  const char* name_column;
  const char* missing;
  const char* activity;     // title of the activity entry
  // For a song titled X the entry reads "《X》"; for a singer the first part is empty and the second
  // adds a note that albums and songs went too.
  const char* name_before;  // the entry names the item between these two
  const char* name_after;
  const char* target_type;
  const char* done;
};

Handler delete_route(App& app, Removal r) {
  return [&app, r](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    Id id = path_id(req, 0, r.missing);
    std::vector<std::string> removed;
    app.db().write([&](Connection& c) {
      // Fetched before the deletion, because the activity entry needs the name once the row is
      // gone. The same query confirms that the item belongs to the space.
      std::string name;
      {
        auto cur = c.prepare(std::string("SELECT ") + r.name_column + " FROM " + r.table + " WHERE space_id = ? AND id = ?");
        cur.bind_all(s.space_id, id);
        if (!cur.step()) throw ApiError(404, r.missing);
        name = cur.text(0);
      }
      // The id alone is enough here, since the SELECT above has already matched it with the space
      // inside the same write.
      c.prepare(std::string("DELETE FROM ") + r.table + " WHERE id = ?").bind_all(id).run();
      // The entry carries no target id, as the item it would point to no longer exists.
      log_activity(c, s.space_id, s.user_id, r.activity, r.name_before + name + r.name_after, r.target_type, std::nullopt);
      removed = sweep_files(c, s.space_id);
    });
    // Runs only after the write has returned. If anything inside it throws, this line isn't
    // reached and the files stay on disk for the rows that may still refer to them.
    remove_paths(removed);
    return Reply::ok(nullptr, r.done);
  };
}

// GET of a stored file of one item of the space. The query selects the
// file's path and content type by space id and item id.
Handler file_route(App& app, std::string sql, std::string missing_item, std::string missing_file,
                   std::string content_type = {}) {
  // `missing_item` serves only for an id that can't be read from the path. An absent item and an
  // item without the file both give no row from the joins used here, so both answer with
  // `missing_file`.
  return [&app, sql, missing_item, missing_file, content_type](const Request& req) {
    Session s = app.space_session(req);
    auto stmt = app.db().conn().prepare(sql);
    stmt.bind_all(s.space_id, path_id(req, 0, missing_item));
    if (!stmt.step() || stmt.is_null(0)) throw ApiError(404, missing_file);
    // A content type given at registration overrides the stored one, as the lyric route does with
    // UTF-8 plain text. Otherwise column 1 of the query is used.
    return Reply::file(stmt.text(0), content_type.empty() ? stmt.text(1) : content_type);
  };
}

// Puts the fixed values first and then those found in the space's songs and singers. If a space
// uses "流行" and "蓝调", the 12 fixed genres come back unchanged and "蓝调" is added as the 13th.
Json enum_items(Connection& c, Id space_id, const std::vector<std::string>& fixed, const char* column) {
  std::vector<std::string> values = fixed;
  std::set<std::string> seen(fixed.begin(), fixed.end());
  // The numbered ?1 stands in both halves, so one bind serves the two. UNION drops values that
  // songs and singers share, and the empty text that stands for "not set" is left out.
  std::string sql = std::string("SELECT DISTINCT ") + column + " FROM songs WHERE space_id = ?1 AND " + column +
                    " <> '' UNION SELECT DISTINCT " + column + " FROM singers WHERE space_id = ?1 AND " + column + " <> ''";
  auto stmt = c.prepare(sql);
  stmt.bind(1, space_id);
  while (stmt.step()) {
    std::string v = stmt.text(0);
    // `seen` starts with the fixed values, so a stored value equal to one of them isn't listed
    // twice.
    if (seen.insert(v).second) values.push_back(v);
  }
  Json list = Json::array();
  for (const auto& v : values) list.push_back(Json{{"value", v}, {"label", v}});
  return list;
}

}  // namespace

// The handlers registered here keep a reference to `app`, so it has to live as long as the router
// does.
void add_catalog_routes(Router& router, App& app) {
  // Songs.
  router.add("GET", "/api/songs", [&app](const Request& req) {
    Session s = app.space_session(req);
    Paging p = paging(req, 20);
    SongIndex::Query q;
    q.keyword = keyword_param(req);
    q.genre = req.query_value("genre");
    q.language = req.query_value("language");
    q.initial = initial_filter(req);
    q.singer_id = query_id(req, "singerId");
    q.album_id = query_id(req, "albumId");
    q.offset = p.offset();
    q.limit = p.size;
    Connection& c = app.db().conn();
    // The search picks the ids of this page and the total; the database is then asked only for the
    // full records of those ids.
    SongIndex::Result found = app.song_index().search(c, s.space_id, q);
    std::int64_t total = found.total;
    Json list = Json::array();
    // An empty page skips the query, which would otherwise get an empty IN list.
    if (!found.ids.empty()) {
      std::string placeholders;
      // Three ids give "?,?,?". The space id is parameter 1, so the id at index i binds at i + 2.
      for (size_t i = 0; i < found.ids.size(); ++i) placeholders += i ? ",?" : "?";
      // IN doesn't keep the order of its list, so the page is sorted here, highest id first.
      auto stmt = c.prepare(std::string("SELECT ") + kSongColumns + kSongJoins + " WHERE s.space_id = ? AND s.id IN (" +
                            placeholders + ") ORDER BY s.id DESC");
      stmt.bind(1, s.space_id);
      for (size_t i = 0; i < found.ids.size(); ++i) stmt.bind(static_cast<int>(i + 2), found.ids[i]);
      std::string base = req.base_url();
      while (stmt.step()) list.push_back(song_record(stmt, base));
    }
    return Reply::ok(Json{{"list", list}, {"total", total}, {"pageNum", p.page}, {"pageSize", p.size}});
  });

  router.add("GET", "/api/songs/{}", detail_route(app, find_song, "歌曲不存在"));

  router.add("PUT", "/api/songs/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    Id id = path_id(req, 0, "歌曲不存在");
    Body body(req);
    Json result;
    app.db().write([&](Connection& c) {
      // The current values are loaded first and then overlaid with the sent fields, so that one
      // UPDATE can write all columns. Reading and updating in the same write keeps another save
      // from slipping in between.
      auto cur = c.prepare("SELECT title, singer_id, album_id, genre, language FROM songs WHERE space_id = ? AND id = ?");
      cur.bind_all(s.space_id, id);
      if (!cur.step()) throw ApiError(404, "歌曲不存在");
      std::string title = cur.text(0);
      std::optional<Id> singer = cur.opt_integer(1);
      std::optional<Id> album = cur.opt_integer(2);
      std::string genre = cur.text(3), language = cur.text(4);
      if (body.has("title")) title = body.required_text("title", "请输入歌曲名");
      if (utf8_count(title) > 200) throw ApiError(400, "歌曲名不能超过 200 个字");
      // A singer can be exchanged but not removed: require_singer refuses an empty id with 400.
      if (body.has("singerId")) singer = require_singer(c, s.space_id, body.integer("singerId"));
      // A field sent empty (or null) is cleared; one left out is kept.
      const Json& sent = body.json();
      // Tests for the key itself, not for a usable value, to tell "clear" from "keep". Sending
      // {"genre": ""} empties the genre and leaves the language as it was.
      if (sent.contains("albumId")) {
        album = body.integer("albumId");
        if (album) require_row(c, "albums", s.space_id, *album, "专辑不存在");
      }
      if (sent.contains("genre")) genre = checked_text(body, "genre", 50, "流派");
      if (sent.contains("language")) language = checked_text(body, "language", 50, "语言");
      // The initial is derived from the title and must be written with it, or the filter by
      // initial would go on using the old title's letter.
      c.prepare("UPDATE songs SET title = ?, initial = ?, singer_id = ?, album_id = ?, genre = ?, language = ? WHERE id = ?")
          .bind_all(title, index_initial(title), singer, album, genre, language, id)
          .run();
      log_activity(c, s.space_id, s.user_id, "编辑歌曲", "《" + title + "》", "SONG", id);
      // Dereferenced without a test because the row was found at the top of this write. Reading
      // inside it returns the values just saved.
      result = *find_song(c, s.space_id, id, req.base_url());
    });
    return Reply::ok(result, "歌曲已更新");
  });

  router.add("DELETE", "/api/songs/{}",
             delete_route(app, {"songs", "title", "歌曲不存在", "删除歌曲", "《", "》", "SONG", "歌曲已删除"}));
  router.add("GET", "/api/songs/{}/stream",
             file_route(app,
                        "SELECT f.path, f.content_type FROM songs s JOIN files f ON f.id = s.audio_file_id "
                        "WHERE s.space_id = ? AND s.id = ?",
                        "歌曲不存在", "歌曲不存在"));
  router.add("GET", "/api/songs/{}/lyric",
             file_route(app,
                        "SELECT f.path, f.content_type FROM songs s JOIN files f ON f.id = s.lyric_file_id "
                        "WHERE s.space_id = ? AND s.id = ?",
                        "歌曲不存在", "这首歌还没有歌词", "text/plain; charset=utf-8"));
  // The song's own cover wins over its album's. The LEFT JOIN keeps songs without an album in the
  // result, so their own cover can still be found.
  router.add("GET", "/api/songs/{}/cover",
             file_route(app,
                        "SELECT f.path, f.content_type FROM songs s LEFT JOIN albums al ON al.id = s.album_id "
                        "JOIN files f ON f.id = COALESCE(s.cover_file_id, al.cover_file_id) "
                        "WHERE s.space_id = ? AND s.id = ?",
                        "歌曲不存在", "这首歌还没有封面"));

  // Singers.
  router.add("GET", "/api/singers", [&app](const Request& req) {
    Session s = app.space_session(req);
    Paging p = paging(req, 100);
    Filter f;
    if (auto k = keyword_param(req)) f.text("si.name LIKE ? ESCAPE '\\'", like_pattern(*k));
    if (auto v = req.query_value("genre")) f.text("si.genre = ?", *v);
    if (auto v = req.query_value("language")) f.text("si.language = ?", *v);
    if (auto v = initial_filter(req)) f.text("si.initial = ?", *v);
    // The comparison with '#' yields 0 for letters and 1 for '#', which puts the '#' group last.
    // Sorted by the character alone it would come before A.
    return Reply::ok(filtered_list(app, s,
                                   std::string("SELECT ") + kSingerColumns + " FROM singers si WHERE si.space_id = ?", f,
                                   " ORDER BY si.initial = '#', si.initial, si.name", p, req.base_url(), singer_record));
  });

  router.add("GET", "/api/singers/{}", detail_route(app, find_singer, "歌手不存在"));

  // Used for both create and update. An update replaces the whole record: a genre, language or
  // intro left out of the body is stored as empty text, unlike in the song update.
  auto save_singer = [&app](const Request& req, std::optional<Id> id) {
    Session s = app.space_session(req);
    require_editor(s);
    Body body(req);
    std::string name = body.required_text("name", "请输入歌手名");
    if (utf8_count(name) > 100) throw ApiError(400, "歌手名不能超过 100 个字");
    std::string genre = checked_text(body, "genre", 50, "流派");
    std::string language = checked_text(body, "language", 50, "语言");
    std::string intro = checked_text(body, "intro", 5000, "简介");
    Json result;
    app.db().write([&](Connection& c) {
      // Names are compared without outer blanks and without regard to ASCII case, so "Abba"
      // clashes with "ABBA" in the same space. The last condition leaves out the singer being
      // edited, who would otherwise clash with itself; a create passes 0 there.
      auto dup = c.prepare("SELECT id FROM singers WHERE space_id = ? AND lower(trim(name)) = lower(?) AND id <> ?");
      dup.bind_all(s.space_id, name, id.value_or(0));
      if (dup.step()) throw ApiError(409, "歌手「" + name + "」已存在");
      Id singer_id = save_item(
          c, s, id, {"歌手", "歌手不存在", "SINGER"}, name,
          [&] {
            // The space is part of the condition, so an id from another space changes no row and
            // save_item answers 404.
            c.prepare("UPDATE singers SET name = ?, initial = ?, genre = ?, language = ?, intro = ? WHERE space_id = ? AND id = ?")
                .bind_all(name, index_initial(name), genre, language, intro, s.space_id, *id)
                .run();
          },
          [&] {
            c.prepare("INSERT INTO singers (space_id, name, initial, genre, language, intro, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind_all(s.space_id, name, index_initial(name), genre, language, intro, now_seconds())
                .run();
          });
      result = *find_singer(c, s.space_id, singer_id, req.base_url());
    });
    return Reply::ok(result, id ? "歌手已更新" : "歌手已创建");
  };
  add_save_routes(router, "/api/singers", save_singer, "歌手不存在");

  router.add("DELETE", "/api/singers/{}",
             delete_route(app, {"singers", "name", "歌手不存在", "删除歌手", "", "（含专辑和歌曲）", "SINGER", "歌手已删除"}));
  router.add("GET", "/api/singers/{}/avatar/image",
             file_route(app,
                        "SELECT f.path, f.content_type FROM singers si JOIN files f ON f.id = si.avatar_file_id "
                        "WHERE si.space_id = ? AND si.id = ?",
                        "歌手不存在", "歌手还没有头像"));

  // Albums.
  router.add("GET", "/api/albums", [&app](const Request& req) {
    Session s = app.space_session(req);
    Paging p = paging(req, 100);
    Filter f;
    if (auto k = keyword_param(req)) {
      std::string pattern = like_pattern(*k);
      // This condition needs the same pattern twice, which text() can't queue, so the three fields
      // are set by hand. The vectors are assigned, not appended to, so this has to stay ahead of
      // the other filters.
      f.sql += " AND (al.title LIKE ? ESCAPE '\\' OR si.name LIKE ? ESCAPE '\\')";
      f.texts = {pattern, pattern};
      f.order = {0, 0};
    }
    if (auto v = query_id(req, "singerId")) f.integer("al.singer_id = ?", *v);
    if (auto v = req.query_value("genre")) f.text("al.genre = ?", *v);
    if (auto v = initial_filter(req)) f.text("al.initial = ?", *v);
    return Reply::ok(filtered_list(app, s,
                                   std::string("SELECT ") + kAlbumColumns + kAlbumJoins + " WHERE al.space_id = ?", f,
                                   " ORDER BY al.initial = '#', al.initial, al.title", p, req.base_url(), album_record));
  });

  router.add("GET", "/api/albums/{}", detail_route(app, find_album, "专辑不存在"));

  auto save_album = [&app](const Request& req, std::optional<Id> id) {
    Session s = app.space_session(req);
    require_editor(s);
    Body body(req);
    std::string title = body.required_text("title", "请输入专辑名");
    if (utf8_count(title) > 200) throw ApiError(400, "专辑名不能超过 200 个字");
    // Years come typed or from import sheets as text ("2020", "2020年"):
    // a number must be a year; text gives its first four digits, if any.
    std::optional<std::int64_t> year;
    if (body.has("publishYear") && body.json()["publishYear"].is_string()) {
      std::string text = body.json()["publishYear"].get<std::string>();
      // Adding to i instead of subtracting from size() keeps texts shorter than four bytes from
      // wrapping around. The first hit ends the loop: "2020年" gives 2020 at once, "发行2020" gives
      // it at byte 6, and "20年" leaves the year empty.
      for (size_t i = 0; i + 4 <= text.size() && !year; ++i) {
        if (std::all_of(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(i) + 4,
                        [](char ch) { return ch >= '0' && ch <= '9'; })) {
          year = std::stoll(text.substr(i, 4));
        }
      }
    } else {
      // No year at all is allowed and is stored as null; only a number outside 1000 to 9999 is
      // refused.
      year = body.integer("publishYear");
      if (year && (*year < 1000 || *year > 9999)) throw ApiError(400, "发行年份应为四位数字");
    }
    std::string company = checked_text(body, "company", 200, "唱片公司");
    std::string genre = checked_text(body, "genre", 50, "流派");
    std::string description = checked_text(body, "description", 5000, "简介");
    Json result;
    app.db().write([&](Connection& c) {
      // An album may have no singer ("未指定" in the editor).
      std::optional<Id> singer_id = body.integer("singerId");
      if (singer_id) require_singer(c, s.space_id, singer_id);
      // IS treats two nulls as equal, where "=" would match nothing. Two albums of the same title
      // without a singer therefore clash, while the same title under different singers is allowed.
      auto dup = c.prepare(
          "SELECT id FROM albums WHERE space_id = ? AND singer_id IS ? AND lower(trim(title)) = lower(?) AND id <> ?");
      dup.bind_all(s.space_id, singer_id, title, id.value_or(0));
      if (dup.step()) throw ApiError(409, "专辑「" + title + "」已存在");
      Id album_id = save_item(
          c, s, id, {"专辑", "专辑不存在", "ALBUM"}, "《" + title + "》",
          [&] {
            c.prepare(
                 "UPDATE albums SET title = ?, initial = ?, singer_id = ?, publish_year = ?, company = ?, genre = ?, "
                 "description = ? WHERE space_id = ? AND id = ?")
                .bind_all(title, index_initial(title), singer_id, year, company, genre, description, s.space_id, *id)
                .run();
          },
          [&] {
            c.prepare(
                 "INSERT INTO albums (space_id, singer_id, title, initial, publish_year, company, genre, description, "
                 "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind_all(s.space_id, singer_id, title, index_initial(title), year, company, genre, description, now_seconds())
                .run();
          });
      result = *find_album(c, s.space_id, album_id, req.base_url());
    });
    return Reply::ok(result, id ? "专辑已更新" : "专辑已创建");
  };
  add_save_routes(router, "/api/albums", save_album, "专辑不存在");

  router.add("DELETE", "/api/albums/{}",
             delete_route(app, {"albums", "title", "专辑不存在", "删除专辑", "《", "》（含歌曲）", "ALBUM", "专辑已删除"}));
  router.add("GET", "/api/albums/{}/cover",
             file_route(app,
                        "SELECT f.path, f.content_type FROM albums al JOIN files f ON f.id = al.cover_file_id "
                        "WHERE al.space_id = ? AND al.id = ?",
                        "专辑不存在", "专辑还没有封面"));

  // Enumerations: the usual values, then any others the space uses.
  router.add("GET", "/api/enums/genres", [&app](const Request& req) {
    Session s = app.space_session(req);
    return Reply::ok(enum_items(app.db().conn(), s.space_id, kGenres, "genre"));
  });
  router.add("GET", "/api/enums/languages", [&app](const Request& req) {
    Session s = app.space_session(req);
    return Reply::ok(enum_items(app.db().conn(), s.space_id, kLanguages, "language"));
  });
}

}  // namespace sonwick::service
