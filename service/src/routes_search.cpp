// Search across the space's catalogue, lyric search, and reports.
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"
#include "text_index.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace sonwick::service {

namespace {

// Without the parameter the fallback is used as it stands. A given number is capped at 200, so
// top=1000 asks for 200, and text that parse_id refuses is answered with 400 rather than the
// fallback.
std::int64_t top_value(const Request& req, std::int64_t fallback) {
  auto v = req.query_value("top");
  if (!v) return fallback;
  auto n = parse_id(*v);
  if (!n) throw ApiError(400, "top 参数无效");
  return std::min<std::int64_t>(*n, 200);
}

// A lyric line without its time tags ("[00:12.34]").
std::string lyric_line_text(const std::string& line) {
  // Each pass moves `at` past one closed bracket pair, so a line with several times loses them
  // all: "[00:12.34][01:40.00]word" moves `at` to 10, then 20, and leaves "word". A "[" with no
  // closing bracket ends the loop and stays in the text.
  size_t at = 0;
  while (at < line.size() && line[at] == '[') {
    size_t close = line.find(']', at);
    if (close == std::string::npos) break;
    at = close + 1;
  }
  // `at` may equal the line's length when the line is only tags. substr allows that and gives an
  // empty text, which lyric_lines then drops.
  std::string text = trim(std::string_view(line).substr(at));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// Only a letter after the bracket counts, so "[00:12.34]" is no tag line, while a whole line such
// as "[Chorus]" is. The cast is needed because isalpha is undefined for negative char values,
// which UTF-8 bytes can be.
bool is_tag_line(const std::string& line) {
  // [ti:...], [ar:...] and the like carry no sung text.
  return line.size() > 3 && line[0] == '[' && std::isalpha(static_cast<unsigned char>(line[1])) && line.back() == ']';
}

// Gives the sung lines in file order. Tag lines and lines left empty are dropped, so positions in
// the result count sung lines, not lines of the file.
std::vector<std::string> lyric_lines(const std::string& lyric) {
  std::vector<std::string> lines;
  std::istringstream in(lyric);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_tag_line(trim(line))) continue;
    std::string text = lyric_line_text(line);
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

// The client strips every "<...>" from a snippet and shows the rest as it is
// (entities are not decoded), so the lyric's own angle brackets become their
// full-width forms there.
std::string snippet_text(const std::string& text) {
  // Going byte by byte is fine for UTF-8, since the bytes of "<" and ">" do not occur inside a
  // multi-byte character.
  std::string out;
  for (char ch : text) {
    if (ch == '<') out += "＜";
    else if (ch == '>') out += "＞";
    else out.push_back(ch);
  }
  return out;
}

// Case-insensitive (for Latin letters) search of the keyword in the text.
size_t find_keyword(const std::string& text, const std::string& lower_keyword) {
  // The offset is later applied to the original text, so ascii_lower has to keep the byte length.
  // The keyword must already be in lower case.
  return ascii_lower(text).find(lower_keyword);
}

// The lyric match of one song: the first matching line as the snippet with
// the keyword in <em>, and that line with one line either side as context.
std::optional<Json> lyric_match(Id song_id, const std::string& title, const std::optional<std::string>& singer,
                                const std::string& lyric, const std::string& keyword) {
  // The keyword must not be empty, as an empty one would match at the start of the first line.
  // Both search routes return before they get here in that case.
  std::string lower = ascii_lower(keyword);
  auto lines = lyric_lines(lyric);
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t at = find_keyword(lines[i], lower);
    if (at == std::string::npos) continue;
    const std::string& line = lines[i];
    // The three parts are cut from the original line, so its own capitals survive: "Say Hello"
    // with "hello" gives "Say <em>Hello</em>". Each part is converted separately, because
    // converting the joined string would destroy the <em> tags too.
    std::string snippet = snippet_text(line.substr(0, at)) + "<em>" + snippet_text(line.substr(at, keyword.size())) +
                          "</em>" + snippet_text(line.substr(at + keyword.size()));
    Json contexts = Json::array();
    for (size_t k = (i == 0 ? 0 : i - 1); k <= std::min(lines.size() - 1, i + 1); ++k) {
      contexts.push_back(Json{{"text", lines[k]}, {"lineNumber", static_cast<std::int64_t>(k + 1)}, {"matched", k == i}});
    }
    Json j{{"songId", song_id}, {"title", title}, {"lyricSnippet", snippet}, {"contexts", contexts}};
    if (singer) j["singerName"] = *singer;
    return j;
  }
  return std::nullopt;
}

Json lyric_matches(Connection& c, Id space_id, const std::string& keyword, std::int64_t top) {
  // Newest first, straight from the index's order, so that a common word
  // stops after the first few songs.
  auto candidates = text_candidates(keyword, SongText::Lyric);
  // Both forms return the same columns in the same order, newest song first. In SQLite, CROSS JOIN
  // keeps the index table as the outer loop, which lets rows arrive in rowid order without a sort.
  // LIKE still checks the stored text of each candidate.
  std::string sql =
      candidates ? "SELECT s.id, s.title, si.name, s.lyric_text FROM " + candidates->table +
                       " f CROSS JOIN songs s ON s.id = f.rowid LEFT JOIN singers si ON si.id = s.singer_id WHERE f." +
                       candidates->table + " MATCH ?3 AND s.space_id = ?1 AND s.lyric_text LIKE ?2 ESCAPE '\\' "
                       "ORDER BY f.rowid DESC"
                 : "SELECT s.id, s.title, si.name, s.lyric_text FROM songs s LEFT JOIN singers si ON si.id = s.singer_id "
                   "WHERE s.space_id = ?1 AND s.lyric_text LIKE ?2 ESCAPE '\\' ORDER BY s.id DESC";
  auto stmt = c.prepare(sql);
  stmt.bind_all(space_id, like_pattern(keyword));
  // ?3 occurs only in the indexed form of the query, so it is bound only there.
  if (candidates) stmt.bind(3, candidates->match);
  Json list = Json::array();
  // The count is kept here and not by a LIMIT, because LIKE tests the raw lyric, tags included,
  // and lyric_match may then find no sung line with the keyword. With top = 5 and two such songs,
  // the loop reads on to the seventh.
  while (stmt.step() && static_cast<std::int64_t>(list.size()) < top) {
    if (auto m = lyric_match(stmt.integer(0), stmt.text(1), stmt.opt_text(2), stmt.text(3), keyword)) list.push_back(*m);
  }
  return list;
}

// The newest `top` songs whose title, singer or album holds the keyword:
// those by title straight from the index in its order, those by singer or
// album from the (far fewer) matching singers and albums.
Json indexed_songs(Connection& c, Id space_id, const std::string& keyword, std::int64_t top, const std::string& base) {
  // The result is used without a check, so the caller must have made sure that text_candidates
  // gives a value for this keyword and SongText::Title.
  auto by_title = text_candidates(keyword, SongText::Title);
  std::string pattern = like_pattern(keyword);
  std::vector<Id> ids;
  {
    // Taking `top` ids from each of the two queries is enough: a song among the newest `top` of
    // both together is also among the newest `top` of the query that found it.
    auto stmt = c.prepare("SELECT s.id FROM " + by_title->table + " f CROSS JOIN songs s ON s.id = f.rowid WHERE f." +
                          by_title->table +
                          " MATCH ?3 AND s.space_id = ?1 AND s.title LIKE ?2 ESCAPE '\\' ORDER BY f.rowid DESC LIMIT ?4");
    stmt.bind_all(space_id, pattern, by_title->match, top);
    while (stmt.step()) ids.push_back(stmt.integer(0));
  }
  {
    // UNION drops the duplicate when both singer and album match. The space is tested on singers
    // and albums, not on songs, so this relies on a song's singer and album belonging to the
    // song's own space.
    auto stmt = c.prepare(
        "SELECT id FROM (SELECT id FROM songs WHERE singer_id IN (SELECT id FROM singers WHERE space_id = ?1 AND name "
        "LIKE ?2 ESCAPE '\\') UNION SELECT id FROM songs WHERE album_id IN (SELECT id FROM albums WHERE space_id = ?1 "
        "AND title LIKE ?2 ESCAPE '\\')) ORDER BY id DESC LIMIT ?3");
    stmt.bind_all(space_id, pattern, top);
    while (stmt.step()) ids.push_back(stmt.integer(0));
  }
  std::sort(ids.begin(), ids.end(), std::greater<>());
  // unique removes only neighbours, hence the sort first. With top = 2, titles 9 and 4 and singers
  // or albums 9 and 7 become 9, 9, 7, 4, then 9, 7, 4, and are cut to 9, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (static_cast<std::int64_t>(ids.size()) > top) ids.resize(static_cast<size_t>(top));
  Json list = Json::array();
  const std::string sql = std::string("SELECT ") + kSongColumns + kSongJoins + " WHERE s.id = ?";
  // One lookup per id keeps the order of ids, which a single IN query would not promise. top_value
  // holds the number of lookups to 200.
  for (Id id : ids) {
    auto stmt = c.prepare(sql);
    stmt.bind(1, id);
    if (stmt.step()) list.push_back(song_record(stmt, base));
  }
  return list;
}

}  // namespace

void add_search_routes(Router& router, App& app) {
  router.add("GET", "/api/search", [&app](const Request& req) {
    Session s = app.space_session(req);
    std::string keyword = keyword_param(req).value_or("");
    std::int64_t top = top_value(req, 5);
    // Every key is present from the start, so an empty keyword or a kind without matches still
    // gives the client an empty array.
    Json result{{"songs", Json::array()}, {"singers", Json::array()}, {"albums", Json::array()},
                {"playlists", Json::array()}, {"lyricSongs", Json::array()}, {"keyword", keyword}};
    if (keyword.empty()) return Reply::ok(result);
    // Has to run before text_candidates and the queries that read the index tables.
    sync_text_index(app.db());
    Connection& c = app.db().conn();
    std::string pattern = like_pattern(keyword);
    std::string base = req.base_url();
    // Each kind's query takes the space (?1), the pattern (?2) and the count (?3).
    struct Kind {
      const char* key;
      std::string sql;
      Json (*record)(const Statement&, const std::string&);
    };
    // The key names the array in the result, and record turns a row into JSON. Each column list
    // must match the record function beside it.
    const Kind kinds[] = {
        {"songs",
         std::string("SELECT ") + kSongColumns + kSongJoins +
             " WHERE s.space_id = ?1 AND (s.title LIKE ?2 ESCAPE '\\' OR si.name LIKE ?2 ESCAPE '\\' "
             "OR al.title LIKE ?2 ESCAPE '\\') ORDER BY s.id DESC LIMIT ?3",
         song_record},
        {"singers",
         std::string("SELECT ") + kSingerColumns +
             " FROM singers si WHERE si.space_id = ?1 AND si.name LIKE ?2 ESCAPE '\\' ORDER BY si.name LIMIT ?3",
         singer_record},
        {"albums",
         std::string("SELECT ") + kAlbumColumns + kAlbumJoins +
             " WHERE al.space_id = ?1 AND (al.title LIKE ?2 ESCAPE '\\' OR si.name LIKE ?2 ESCAPE '\\') "
             "ORDER BY al.title LIMIT ?3",
         album_record},
        {"playlists",
         std::string("SELECT ") + kPlaylistColumns +
             " FROM playlists p WHERE p.space_id = ?1 AND p.name LIKE ?2 ESCAPE '\\' ORDER BY p.id DESC LIMIT ?3",
         playlist_record},
    };
    for (const auto& kind : kinds) {
      // The function pointer identifies the songs entry. This test also meets the precondition of
      // indexed_songs; when the index cannot serve the keyword, the plain LIKE query below runs
      // instead.
      if (kind.record == song_record && text_candidates(keyword, SongText::Title)) {
        result["songs"] = indexed_songs(c, s.space_id, keyword, top, base);
        continue;
      }
      auto stmt = c.prepare(kind.sql);
      stmt.bind_all(s.space_id, pattern, top);
      while (stmt.step()) result[kind.key].push_back(kind.record(stmt, base));
    }
    result["lyricSongs"] = lyric_matches(c, s.space_id, keyword, top);
    return Reply::ok(result);
  });

  router.add("GET", "/api/search/lyrics", [&app](const Request& req) {
    Session s = app.space_session(req);
    std::string keyword = keyword_param(req).value_or("");
    if (keyword.empty()) return Reply::ok(Json::array());
    sync_text_index(app.db());
    // top is read only here, so a bad value next to an empty keyword gives an empty list and not a
    // 400.
    return Reply::ok(lyric_matches(app.db().conn(), s.space_id, keyword, top_value(req, 30)));
  });

  // Reads stored lyric files again into the search text.
  router.add("POST", "/api/search/lyrics/reindex", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    std::int64_t limit = 200;
    if (auto v = req.query_value("limit")) {
      auto n = parse_id(*v);
      if (!n) throw ApiError(400, "limit 参数无效");
      limit = std::min<std::int64_t>(*n, 10000);
    }
    struct Item {
      Id id;
      std::string path;
      std::string old_text;
    };
    // The rows are collected first, then the files are read, and only the changed texts go into
    // the write, which keeps file reading out of it. Ordering by id means the limit takes the
    // lowest song ids.
    std::vector<Item> items;
    {
      auto stmt = app.db().conn().prepare(
          "SELECT s.id, f.path, s.lyric_text FROM songs s JOIN files f ON f.id = s.lyric_file_id "
          "WHERE s.space_id = ? ORDER BY s.id LIMIT ?");
      stmt.bind_all(s.space_id, limit);
      while (stmt.step()) items.push_back({stmt.integer(0), stmt.text(1), stmt.text(2)});
    }
    std::int64_t updated = 0, failed = 0;
    std::vector<std::pair<Id, std::string>> changes;
    for (const auto& item : items) {
      std::ifstream in(item.path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that could not be opened leaves the stream failed without eof and gives no text.
      // Reading through the buffer iterators does not set the stream's own flags, so an empty file
      // still reaches decode_lyric.
      auto text = in || in.eof() ? decode_lyric(bytes) : std::nullopt;
      if (!text) {
        // The song keeps its old search text, and the run goes on with the next one.
        ++failed;
        continue;
      }
      if (*text != item.old_text) changes.emplace_back(item.id, *text);
    }
    app.db().write([&](Connection& c) {
      for (const auto& [id, text] : changes) {
        c.prepare("UPDATE songs SET lyric_text = ? WHERE id = ?").bind_all(text, id).run();
        ++updated;
      }
    });
    return Reply::ok(Json{{"scanned", static_cast<std::int64_t>(items.size())}, {"updated", updated}, {"failed", failed}},
                     "歌词索引已更新");
  });

  router.add("POST", "/api/reports", [&app](const Request& req) {
    Session s = app.space_session(req);
    Body body(req);
    std::string type = body.required_text("targetType", "缺少举报对象类型");
    std::string reason = body.required_text("reason", "请选择举报原因");
    if (type != "SONG" && type != "SINGER" && type != "ALBUM") throw ApiError(400, "举报对象类型应为 SONG、SINGER 或 ALBUM");
    if (reason != "COPYRIGHT" && reason != "ILLEGAL" && reason != "SPAM" && reason != "OTHER") throw ApiError(400, "不支持的举报原因");
    auto target = body.integer("targetId");
    if (!target || *target <= 0) throw ApiError(400, "缺少举报对象编号");
    std::string description = trim(body.text("description").value_or(""));
    if (utf8_count(description) > 2000) throw ApiError(400, "说明不能超过 2000 个字");
    Connection& c = app.db().conn();
    // Both names come from fixed strings chosen by the type, so no request text enters the SQL.
    // The type has to be validated first, as any other value would fall through to albums.
    std::string table = type == "SONG" ? "songs" : type == "SINGER" ? "singers" : "albums";
    std::string name_column = type == "SINGER" ? "name" : "title";
    auto exists = c.prepare("SELECT " + name_column + " FROM " + table + " WHERE space_id = ? AND id = ?");
    exists.bind_all(s.space_id, *target);
    // The space is part of the condition, so an id that exists only in another space gives the
    // same 404 as an unknown one.
    if (!exists.step()) throw ApiError(404, "举报的内容不存在");
    std::string name = trim(body.text("targetName").value_or(""));
    if (utf8_count(name) > 200) throw ApiError(400, "举报对象名称不能超过 200 个字");
    // The client's name wins. The stored one fills in when it is missing or blank, read from the
    // row that the step above left current.
    if (name.empty()) name = exists.text(0);
    Id id = 0;
    app.db().write([&](Connection& w) {
      w.prepare(
           "INSERT INTO reports (space_id, user_id, target_type, target_id, target_name, reason, description, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .bind_all(s.space_id, s.user_id, type, *target, name, reason, description, now_seconds())
          .run();
      id = w.last_insert_id();
    });
    return Reply::ok(Json{{"id", id}}, "举报已提交");
  });
}

}  // namespace sonwick::service
