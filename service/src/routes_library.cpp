// Favourites of the signed-in user and the playlists of the current space.
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"

#include <algorithm>
#include <set>

namespace sonwick::service {

namespace {

void require_song(Connection& c, Id space_id, Id song_id) { require_row(c, "songs", space_id, song_id, "歌曲不存在"); }

struct PlaylistRow {
  // 0 stands for a playlist whose owner_id is null. As long as user ids are positive, no member
  // counts as its owner and only editors and the space's owner can change it.
  Id owner = 0;
  std::string name;
};

// Confirms that the playlist belongs to the space and returns what the later steps need: the owner
// for the permission check and the name for activity entries. Callers rely on this check when they
// then update or delete by id alone.
PlaylistRow require_playlist(Connection& c, Id space_id, Id playlist_id) {
  auto stmt = c.prepare("SELECT COALESCE(owner_id, 0), name FROM playlists WHERE space_id = ? AND id = ?");
  stmt.bind_all(space_id, playlist_id);
  if (!stmt.step()) throw ApiError(404, "歌单不存在");
  return {stmt.integer(0), stmt.text(1)};
}

// Every member keeps their own playlists; editors and the owner may also
// tend the others of the space.
void require_playlist_edit(const Session& s, const PlaylistRow& p) {
  // Comes before the role test, so a member without an editing role can still change their own
  // playlists.
  if (p.owner == s.user_id) return;
  if (s.role == kOwner || s.role == kEditor) return;
  throw ApiError(403, "当前空间角色没有编辑权限：只能修改自己创建的歌单");
}

// Doesn't check the space, so the caller must have looked the playlist up in it first. Songs that
// share a position fall back to id order, which keeps the listing stable.
Json playlist_songs(Connection& c, Id playlist_id, const std::string& base) {
  auto stmt = c.prepare(std::string("SELECT ") + kSongColumns + kSongJoins +
                        " JOIN playlist_songs ps ON ps.song_id = s.id WHERE ps.playlist_id = ? ORDER BY ps.position, s.id");
  stmt.bind_all(playlist_id);
  Json list = Json::array();
  while (stmt.step()) list.push_back(song_record(stmt, base));
  return list;
}

// Shared by create and update, so an update without a description clears the stored one. The
// limits count characters after trimming the description.
std::pair<std::string, std::string> playlist_fields(const Body& body) {
  std::string name = body.required_text("name", "请输入歌单名称");
  if (utf8_count(name) > 100) throw ApiError(400, "歌单名称不能超过 100 个字");
  std::string description = trim(body.text("description").value_or(""));
  if (utf8_count(description) > 1000) throw ApiError(400, "歌单描述不能超过 1000 个字");
  return {name, description};
}

}  // namespace

void add_library_routes(Router& router, App& app) {
  router.add("GET", "/api/favorites", [&app](const Request& req) {
    Session s = app.space_session(req);
    Paging p = paging(req, 30);
    // Numbered parameters let one bound keyword serve all three LIKE tests. Without a keyword ?3
    // simply doesn't occur, and ?4 and ?5 keep their numbers.
    std::string where = " WHERE fav.user_id = ?1 AND s.space_id = ?2";
    std::optional<std::string> keyword = keyword_param(req);
    if (keyword) where += " AND (s.title LIKE ?3 ESCAPE '\\' OR si.name LIKE ?3 ESCAPE '\\' OR al.title LIKE ?3 ESCAPE '\\')";
    Connection& c = app.db().conn();
    auto bind = [&](Statement& stmt) {
      stmt.bind(1, s.user_id);
      stmt.bind(2, s.space_id);
      if (keyword) stmt.bind(3, like_pattern(*keyword));
    };
    // Uses the same joins and conditions as the list below, so the total matches what paging
    // through it would show.
    auto count = c.prepare(std::string("SELECT COUNT(*)") + kSongJoins + " JOIN favorites fav ON fav.song_id = s.id" + where);
    bind(count);
    count.step();
    auto stmt = c.prepare(std::string("SELECT ") + kSongColumns + ", fav.created_at" + kSongJoins +
                          " JOIN favorites fav ON fav.song_id = s.id" + where +
                          " ORDER BY fav.created_at DESC, s.id DESC LIMIT ?4 OFFSET ?5");
    bind(stmt);
    stmt.bind(4, p.size);
    stmt.bind(5, p.offset());
    Json list = Json::array();
    std::string base = req.base_url();
    while (stmt.step()) {
      Json song = song_record(stmt, base);
      // Column 14 is fav.created_at, selected right after kSongColumns. This holds only while that
      // list has exactly 14 columns, so a change there must be matched here.
      song["favoriteTime"] = iso_time(stmt.integer(14));
      list.push_back(song);
    }
    return Reply::ok(Json{{"list", list}, {"total", count.integer(0)}, {"pageNum", p.page}, {"pageSize", p.size}});
  });

  router.add("POST", "/api/favorites/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id song_id = path_id(req, 0, "歌曲不存在");
    app.db().write([&](Connection& c) {
      require_song(c, s.space_id, song_id);
      // OR IGNORE turns a uniqueness conflict into no change, so a repeated request that meets one
      // still succeeds and keeps the time of the first.
      c.prepare("INSERT OR IGNORE INTO favorites (user_id, song_id, space_id, created_at) VALUES (?, ?, ?, ?)")
          .bind_all(s.user_id, song_id, s.space_id, now_seconds())
          .run();
    });
    return Reply::ok(Json{{"favorited", true}}, "已收藏");
  });

  router.add("DELETE", "/api/favorites/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id song_id = path_id(req, 0, "歌曲不存在");
    app.db().write([&](Connection& c) {
      // The number of deleted rows isn't checked: removing a song that isn't a favourite gives the
      // same answer as removing one that is.
      c.prepare("DELETE FROM favorites WHERE user_id = ? AND song_id = ? AND space_id = ?")
          .bind_all(s.user_id, song_id, s.space_id)
          .run();
    });
    return Reply::ok(Json{{"favorited", false}}, "已取消收藏");
  });

  router.add("GET", "/api/favorites/{}/status", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id song_id = path_id(req, 0, "歌曲不存在");
    Connection& c = app.db().conn();
    // Ties the request to the current space, since the query on favorites below looks only at the
    // user and the song.
    require_song(c, s.space_id, song_id);
    auto stmt = c.prepare("SELECT 1 FROM favorites WHERE user_id = ? AND song_id = ?");
    stmt.bind_all(s.user_id, song_id);
    // step() is true exactly when a row exists, which is the answer itself.
    return Reply::ok(Json{{"favorited", stmt.step()}});
  });

  router.add("GET", "/api/playlists", [&app](const Request& req) {
    Session s = app.space_session(req);
    Paging p = paging(req, 50);
    std::string sql = std::string("SELECT ") + kPlaylistColumns + " FROM playlists p WHERE p.space_id = ?1";
    std::optional<std::string> keyword = keyword_param(req);
    if (keyword) sql += " AND (p.name LIKE ?2 ESCAPE '\\' OR p.description LIKE ?2 ESCAPE '\\')";
    // The paging keeps numbers 3 and 4 whether or not the keyword's ?2 is present, so the binds
    // below need no second case.
    sql += " ORDER BY p.id DESC LIMIT ?3 OFFSET ?4";
    auto stmt = app.db().conn().prepare(sql);
    stmt.bind(1, s.space_id);
    if (keyword) stmt.bind(2, like_pattern(*keyword));
    stmt.bind(3, p.size);
    stmt.bind(4, p.offset());
    Json list = Json::array();
    std::string base = req.base_url();
    while (stmt.step()) list.push_back(playlist_record(stmt, base));
    return Reply::ok(list);
  });

  router.add("GET", "/api/playlists/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    Connection& c = app.db().conn();
    // Must come before playlist_songs, which would list the songs of a playlist in any space.
    auto playlist = find_playlist(c, s.space_id, id, req.base_url());
    if (!playlist) throw ApiError(404, "歌单不存在");
    (*playlist)["songs"] = playlist_songs(c, id, req.base_url());
    return Reply::ok(*playlist);
  });

  router.add("POST", "/api/playlists", [&app](const Request& req) {
    Session s = app.space_session(req);
    auto [name, description] = playlist_fields(Body(req));
    Json result;
    app.db().write([&](Connection& c) {
      // There is no role check, so any member with a session in the space can create a playlist
      // and becomes its owner. The random cover_key is what the cover route compares with the
      // "key" parameter.
      c.prepare("INSERT INTO playlists (space_id, owner_id, name, description, cover_key, created_at) VALUES (?, ?, ?, ?, ?, ?)")
          .bind_all(s.space_id, s.user_id, name, description, random_hex(16), now_seconds())
          .run();
      Id id = c.last_insert_id();
      log_activity(c, s.space_id, s.user_id, "新建歌单", "「" + name + "」", "PLAYLIST", id);
      result = *find_playlist(c, s.space_id, id, req.base_url());
    });
    return Reply::ok(result, "歌单已创建");
  });

  router.add("PUT", "/api/playlists/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    auto [name, description] = playlist_fields(Body(req));
    Json result;
    app.db().write([&](Connection& c) {
      // Looked up and checked inside the write, so the decision rests on the same state that the
      // UPDATE changes.
      require_playlist_edit(s, require_playlist(c, s.space_id, id));
      c.prepare("UPDATE playlists SET name = ?, description = ? WHERE id = ?").bind_all(name, description, id).run();
      log_activity(c, s.space_id, s.user_id, "编辑歌单", "「" + name + "」", "PLAYLIST", id);
      result = *find_playlist(c, s.space_id, id, req.base_url());
    });
    return Reply::ok(result, "歌单已更新");
  });

  router.add("DELETE", "/api/playlists/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    std::vector<std::string> removed;
    app.db().write([&](Connection& c) {
      // Kept in `p` because the activity entry names the playlist after its row is gone.
      PlaylistRow p = require_playlist(c, s.space_id, id);
      require_playlist_edit(s, p);
      c.prepare("DELETE FROM playlists WHERE id = ?").bind_all(id).run();
      log_activity(c, s.space_id, s.user_id, "删除歌单", "「" + p.name + "」", "PLAYLIST", std::nullopt);
      removed = sweep_files(c, s.space_id);
    });
    // Left until the write has returned, so a failed deletion doesn't take files from disk.
    remove_paths(removed);
    return Reply::ok(nullptr, "歌单已删除");
  });

  router.add("POST", "/api/playlists/{}/cover", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    // Refuses a member who may not edit this playlist before store_image is handed the request.
    require_playlist_edit(s, require_playlist(app.db().conn(), s.space_id, id));
    return store_image(app, req, s.space_id, s, "playlists", "cover_file_id", id, "歌单不存在", "更换歌单封面", "PLAYLIST");
  }, member_upload(app, kMaxImageBody));

  // Shown by address alone: the bearer token or the playlist's key admits.
  router.add("GET", "/api/playlists/{}/cover", [&app](const Request& req) {
    Id id = path_id(req, 0, "歌单不存在");
    Connection& c = app.db().conn();
    // Chooses the playlist's own cover, else the one of its first song by position, and for that
    // song its own before its album's. Only this first song is considered: if it has neither, no
    // row comes back even when later songs have covers. The space isn't a condition, because a
    // request with a key may have no session to take it from.
    auto stmt = c.prepare(
        "SELECT p.space_id, p.cover_key, f.path, f.content_type FROM playlists p JOIN files f ON f.id = "
        "COALESCE(p.cover_file_id, (SELECT COALESCE(s.cover_file_id, al.cover_file_id) FROM playlist_songs ps "
        "JOIN songs s ON s.id = ps.song_id LEFT JOIN albums al ON al.id = s.album_id "
        "WHERE ps.playlist_id = p.id ORDER BY ps.position LIMIT 1)) WHERE p.id = ?");
    stmt.bind_all(id);
    bool found = stmt.step();
    auto key = req.query_value("key");
    // The matching key skips the session. `found` is tested first because column 1 can be read
    // only when there is a row.
    if (!(found && key && *key == stmt.text(1))) {
      Session s = app.space_session(req);
      // Without the key, a playlist of another space gets the same 404 as one without a cover.
      if (!found || stmt.integer(0) != s.space_id) throw ApiError(404, "歌单还没有封面");
    }
    return Reply::file(stmt.text(2), stmt.text(3));
  });

  router.add("POST", "/api/playlists/{}/songs", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    auto ids = Body(req).ids("songIds");
    if (!ids || ids->empty()) throw ApiError(400, "请选择要加入歌单的歌曲");
    int added = 0;
    app.db().write([&](Connection& c) {
      PlaylistRow p = require_playlist(c, s.space_id, id);
      require_playlist_edit(s, p);
      // COALESCE gives 0 for an empty playlist, so its first song gets position 1.
      auto max = c.prepare("SELECT COALESCE(MAX(position), 0) FROM playlist_songs WHERE playlist_id = ?");
      max.bind_all(id);
      max.step();
      std::int64_t position = max.integer(0);
      for (Id song : *ids) {
        require_song(c, s.space_id, song);
        c.prepare("INSERT OR IGNORE INTO playlist_songs (playlist_id, song_id, position) VALUES (?, ?, ?)")
            .bind_all(id, song, position + 1)
            .run();
        // An ignored insert reports 0 changes, so a song already in the list uses up no position
        // and isn't counted. With a highest position of 5, adding 8, 9 and 8 again puts 8 at 6 and
        // 9 at 7, and `added` is 2.
        if (c.changes() > 0) {
          ++position;
          ++added;
        }
      }
      log_activity(c, s.space_id, s.user_id, "歌单添加歌曲", "「" + p.name + "」加入 " + std::to_string(added) + " 首歌曲",
                   "PLAYLIST", id);
    });
    return Reply::ok(Json{{"added", added}}, added ? "已加入歌单" : "歌曲已在歌单中");
  });

  router.add("DELETE", "/api/playlists/{}/songs/{}", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    Id song = path_id(req, 1, "歌曲不存在");
    app.db().write([&](Connection& c) {
      PlaylistRow p = require_playlist(c, s.space_id, id);
      require_playlist_edit(s, p);
      // The other positions aren't renumbered. Removing the middle of 1, 2, 3 leaves 1 and 3,
      // which still sort correctly, and the next added song gets 4.
      c.prepare("DELETE FROM playlist_songs WHERE playlist_id = ? AND song_id = ?").bind_all(id, song).run();
      if (c.changes() == 0) throw ApiError(404, "歌单中没有这首歌");
      log_activity(c, s.space_id, s.user_id, "歌单移除歌曲", "「" + p.name + "」移除 1 首歌曲", "PLAYLIST", id);
    });
    return Reply::ok(nullptr, "已从歌单移除");
  });

  router.add("PUT", "/api/playlists/{}/songs/reorder", [&app](const Request& req) {
    Session s = app.space_session(req);
    Id id = path_id(req, 0, "歌单不存在");
    auto ids = Body(req).ids("songIds");
    // Only a missing field is refused. An empty list passes and is valid for an empty playlist.
    if (!ids) throw ApiError(400, "缺少字段 songIds");
    app.db().write([&](Connection& c) {
      PlaylistRow p = require_playlist(c, s.space_id, id);
      require_playlist_edit(s, p);
      std::set<Id> current;
      auto stmt = c.prepare("SELECT song_id FROM playlist_songs WHERE playlist_id = ?");
      stmt.bind_all(id);
      while (stmt.step()) current.insert(stmt.integer(0));
      std::set<Id> given(ids->begin(), ids->end());
      // The sent list must be a permutation of the stored songs. Comparing the sets catches songs
      // added or removed meanwhile; comparing the sizes catches repeats: 4, 4, 7 makes the set {4,
      // 7}, which could equal the stored one, but 2 differs from 3.
      if (given != current || given.size() != ids->size()) {
        throw ApiError(409, "歌单内容已变化，请刷新后重新排序");
      }
      std::int64_t position = 0;
      for (Id song : *ids) {
        // Rewrites the positions as 1 to n in the order sent, which also closes gaps left by
        // removed songs.
        c.prepare("UPDATE playlist_songs SET position = ? WHERE playlist_id = ? AND song_id = ?")
            .bind_all(++position, id, song)
            .run();
      }
      log_activity(c, s.space_id, s.user_id, "调整歌单顺序", "「" + p.name + "」", "PLAYLIST", id);
    });
    return Reply::ok(nullptr, "排序已保存");
  });
}

}  // namespace sonwick::service
