/*
 * Builds the JSON records for songs, singers, albums, playlists and spaces from database rows. A
 * column list and its record function belong together: the function reads by position, so a column
 * added or moved in one must be followed in the other. The find functions put the column list,
 * joins and a filter on space and item into one query, and find_one runs it and passes the row to
 * the record function. Space records are built from their own query, with the storage figures
 * merged in. Two helpers prepare the keyword for searches.
 */
#include "records.hpp"

#include "text.hpp"

namespace sonwick::service {

namespace {

// Leaves the key out when the text is empty, so clients must treat a missing key as no value.
void put_text(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

// A stored image's path under `key` and its absolute address under `full_key`.
void put_address(Json& j, const char* key, const char* full_key, const std::string& base_url, const std::string& path) {
  j[key] = path;
  j[full_key] = base_url + path;
}

// A record's start: the item's id (column 0) and its name or title
// (column 1) under `name_key`.
Json record_head(const Statement& row, const char* name_key) {
  Json j = Json::object();
  j["id"] = row.integer(0);
  j[name_key] = row.text(1);
  return j;
}

// The image of item `id` of a kind ("songs"), when the row has one: its
// address (path, then the file id as a version) as coverUrl or avatarUrl
// and with the base as fullCoverUrl or fullAvatarUrl. `query` goes between
// the path and the version ("key=...&").
void put_image(Json& j, const Statement& row, int column, const std::string& base_url, const char* kind, Id id,
               const char* image, const std::string& query = {}) {
  // Song 7 with cover file 12 gets /api/songs/7/cover?v=12. A new file has a new id and so a new
  // address, which keeps a cached copy of the old image from being shown. Without a file id
  // neither address is written.
  auto version = row.opt_integer(column);
  if (!version) return;
  // The image path also picks the key names: "avatar/image" leads to avatarUrl, "cover" to
  // coverUrl.
  bool avatar = std::string_view(image).find("avatar") != std::string_view::npos;
  put_address(j, avatar ? "avatarUrl" : "coverUrl", avatar ? "fullAvatarUrl" : "fullCoverUrl", base_url,
              "/api/" + std::string(kind) + "/" + std::to_string(id) + "/" + image + "?" + query + "v=" +
                  std::to_string(*version));
}

// The one row the query finds by space id and item id, as a record.
std::optional<Json> find_one(Connection& c, const std::string& sql, Id space_id, Id id, const std::string& base_url,
                             Json (*record)(const Statement&, const std::string&)) {
  // The query must have exactly two placeholders, the space id before the item id. Filtering by
  // both makes an item of another space look like one that doesn't exist.
  auto stmt = c.prepare(sql);
  stmt.bind_all(space_id, id);
  if (!stmt.step()) return std::nullopt;
  return record(stmt, base_url);
}

}  // namespace

// song_record reads these by index, 0 to 13. Column 10 is the song's own cover or, failing that,
// its album's.
const char* const kSongColumns =
    "s.id, s.title, s.singer_id, si.name, s.album_id, al.title, s.duration, s.genre, s.language, "
    "s.file_format, COALESCE(s.cover_file_id, al.cover_file_id), f.size, s.lyric_file_id, s.created_at";
// Left joins keep a song that has no singer, album or audio file row; the columns from the missing
// side are then null.
const char* const kSongJoins =
    " FROM songs s LEFT JOIN singers si ON si.id = s.singer_id LEFT JOIN albums al ON al.id = s.album_id "
    "LEFT JOIN files f ON f.id = s.audio_file_id";

// Nullable ids, names and numbers are left out when null, and the text fields when empty; id,
// title, hasLyric and createTime are always present.
Json song_record(const Statement& row, const std::string& base_url) {
  Json j = record_head(row, "title");
  Id id = row.integer(0);
  if (auto v = row.opt_integer(2)) j["singerId"] = *v;
  if (auto v = row.opt_text(3)) j["singerName"] = *v;
  if (auto v = row.opt_integer(4)) j["albumId"] = *v;
  if (auto v = row.opt_text(5)) {
    // The same title goes out under two keys, so a change to one must be made to the other.
    j["albumTitle"] = *v;
    j["albumName"] = *v;
  }
  if (auto v = row.opt_integer(6)) j["duration"] = *v;
  put_text(j, "genre", row.text(7));
  put_text(j, "language", row.text(8));
  put_text(j, "fileFormat", row.text(9));
  put_image(j, row, 10, base_url, "songs", id, "cover");
  if (auto v = row.opt_integer(11)) j["fileSize"] = *v;
  // Only the presence of a lyric file is reported, not its id.
  j["hasLyric"] = !row.is_null(12);
  j["createTime"] = iso_time(row.integer(13));
  return j;
}

std::optional<Json> find_song(Connection& c, Id space_id, Id song_id, const std::string& base_url) {
  // The leading std::string makes each + join text; two const char pointers can't be added.
  return find_one(c, std::string("SELECT ") + kSongColumns + kSongJoins + " WHERE s.space_id = ? AND s.id = ?", space_id,
                  song_id, base_url, song_record);
}

// The counts are subqueries rather than joins, so a singer stays one row however many songs and
// albums there are. singer_record reads the columns by index, 0 to 8.
const char* const kSingerColumns =
    "si.id, si.name, si.genre, si.language, si.intro, si.avatar_file_id, si.initial, "
    "(SELECT COUNT(*) FROM songs x WHERE x.singer_id = si.id), "
    "(SELECT COUNT(*) FROM albums x WHERE x.singer_id = si.id)";

Json singer_record(const Statement& row, const std::string& base_url) {
  Json j = record_head(row, "name");
  Id id = row.integer(0);
  put_text(j, "genre", row.text(2));
  put_text(j, "language", row.text(3));
  put_text(j, "intro", row.text(4));
  put_image(j, row, 5, base_url, "singers", id, "avatar/image");
  // Written even when empty, unlike genre, language and intro above.
  j["initial"] = row.text(6);
  j["songCount"] = row.integer(7);
  j["albumCount"] = row.integer(8);
  return j;
}

std::optional<Json> find_singer(Connection& c, Id space_id, Id singer_id, const std::string& base_url) {
  return find_one(c, std::string("SELECT ") + kSingerColumns + " FROM singers si WHERE si.space_id = ? AND si.id = ?",
                  space_id, singer_id, base_url, singer_record);
}

const char* const kAlbumColumns =
    "al.id, al.title, al.singer_id, si.name, al.publish_year, al.company, al.genre, al.description, "
    "al.cover_file_id, al.initial, (SELECT COUNT(*) FROM songs x WHERE x.album_id = al.id)";
// A left join, so an album without a singer is still found and merely lacks singerName.
const char* const kAlbumJoins = " FROM albums al LEFT JOIN singers si ON si.id = al.singer_id";

// Reads kAlbumColumns by index, 0 to 10. The cover is the album's own file, with no fallback to
// its songs.
Json album_record(const Statement& row, const std::string& base_url) {
  Json j = record_head(row, "title");
  Id id = row.integer(0);
  if (auto v = row.opt_integer(2)) j["singerId"] = *v;
  if (auto v = row.opt_text(3)) j["singerName"] = *v;
  if (auto v = row.opt_integer(4)) j["publishYear"] = *v;
  put_text(j, "company", row.text(5));
  put_text(j, "genre", row.text(6));
  put_text(j, "description", row.text(7));
  put_image(j, row, 8, base_url, "albums", id, "cover");
  j["initial"] = row.text(9);
  j["songCount"] = row.integer(10);
  return j;
}

std::optional<Json> find_album(Connection& c, Id space_id, Id album_id, const std::string& base_url) {
  return find_one(c, std::string("SELECT ") + kAlbumColumns + kAlbumJoins + " WHERE al.space_id = ? AND al.id = ?",
                  space_id, album_id, base_url, album_record);
}

// The cover shown for a playlist: its own upload, else the album cover of
// its first song that has one.
const char* const kPlaylistColumns =
    "p.id, p.name, p.description, p.cover_key, "
    "(SELECT COUNT(*) FROM playlist_songs x WHERE x.playlist_id = p.id), "
    "COALESCE(p.cover_file_id, (SELECT COALESCE(s.cover_file_id, al.cover_file_id) FROM playlist_songs ps "
    "JOIN songs s ON s.id = ps.song_id LEFT JOIN albums al ON al.id = s.album_id "
    "WHERE ps.playlist_id = p.id ORDER BY ps.position LIMIT 1)), p.owner_id, p.created_at";

// Column 3, the key, appears only inside the cover address: playlist 3 with file 12 gets
// /api/playlists/3/cover?key=...&v=12. A playlist with no cover to show sends neither address nor
// key.
Json playlist_record(const Statement& row, const std::string& base_url) {
  Json j = record_head(row, "name");
  Id id = row.integer(0);
  j["description"] = row.text(2);
  j["songCount"] = row.integer(4);
  // Playlist covers are shown by address alone, so the address carries the
  // playlist's unguessable key instead of needing the bearer token.
  put_image(j, row, 5, base_url, "playlists", id, "cover", "key=" + row.text(3) + "&");
  if (auto owner = row.opt_integer(6)) j["ownerId"] = *owner;
  j["createTime"] = iso_time(row.integer(7));
  return j;
}

std::optional<Json> find_playlist(Connection& c, Id space_id, Id playlist_id, const std::string& base_url) {
  return find_one(c, std::string("SELECT ") + kPlaylistColumns + " FROM playlists p WHERE p.space_id = ? AND p.id = ?",
                  space_id, playlist_id, base_url, playlist_record);
}

Json space_usage_record(Connection& c, Id space_id) {
  std::int64_t limit = space_limit_bytes(c, space_id);
  std::int64_t used = space_used_bytes(c, space_id);
  // A limit of 0 or less can't be divided by: it counts as 100 percent once anything is stored and
  // as 0 while the space is empty.
  double percent = limit > 0 ? static_cast<double>(used) * 100.0 / static_cast<double>(limit) : (used > 0 ? 100.0 : 0.0);
  // Rounds to two decimals by adding a half and cutting off: 1 of 3 bytes is 33.333..., times 100
  // plus 0.5 is 3333.83, cut to 3333, giving 33.33. This works for values that aren't negative.
  percent = static_cast<double>(static_cast<std::int64_t>(percent * 100.0 + 0.5)) / 100.0;
  // Exactly full is not over quota; only used above limit is.
  return Json{{"storageLimit", limit},
              {"storageUsed", used},
              {"storageLimitFormatted", format_bytes(limit)},
              {"storageUsedFormatted", format_bytes(used)},
              {"usagePercent", percent},
              {"overQuota", used > limit}};
}

// The inner join on members yields a row only for a member, so an unknown space and someone else's
// space both end in the same 403.
Json space_record(Connection& c, Id space_id, Id user_id) {
  auto stmt = c.prepare(
      "SELECT sp.id, sp.name, m.role, m.is_default, sp.cover_key, sp.cover_file_id, "
      "(SELECT COUNT(*) FROM songs x WHERE x.space_id = sp.id), "
      "(SELECT COUNT(*) FROM members x WHERE x.space_id = sp.id), sp.created_at "
      "FROM spaces sp JOIN members m ON m.space_id = sp.id AND m.user_id = ? WHERE sp.id = ?");
  // The user id is bound first because its placeholder, in the join, comes before the one in
  // WHERE.
  stmt.bind_all(user_id, space_id);
  if (!stmt.step()) throw ApiError(403, "无权访问该空间");
  Json j = Json{{"spaceId", stmt.integer(0)},
                {"name", stmt.text(1)},
                {"role", stmt.text(2)},
                {"isDefault", stmt.integer(3)},
                {"coverUrl", stmt.is_null(5) ? std::string() : stmt.text(4)},
                {"songCount", stmt.integer(6)},
                {"memberCount", stmt.integer(7)},
                {"createTime", iso_time(stmt.integer(8))}};
  j.update(space_usage_record(c, space_id));
  // Must follow the update, which brings the key in. Direct users of space_usage_record still get
  // it.
  j.erase("overQuota");
  return j;
}

// The keyword 50%_a becomes %50\%\_a%, so its own % and _ match literally while the outer % allow
// text on both sides. An empty keyword would give %%, which matches any text.
std::string like_pattern(const std::string& keyword) {
  std::string out = "%";
  for (char ch : keyword) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('%');
  return out;
}

std::optional<std::string> keyword_param(const Request& request) {
  auto value = request.query_value("keyword");
  if (!value) return std::nullopt;
  std::string keyword = trim(*value);
  // Unsigned matters: where char is signed, the bytes of Chinese text in UTF-8 are negative and
  // would be refused as below 0x20. The test runs on the trimmed text, so whatever trim takes off
  // the ends is not refused.
  for (unsigned char ch : keyword) {
    if (ch < 0x20 || ch == 0x7f) throw ApiError(400, "关键词包含无效字符");
  }
  if (keyword.empty()) return std::nullopt;
  return keyword;
}

}  // namespace sonwick::service
