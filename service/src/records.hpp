// The catalogue and space records as the client reads them.
#pragma once

#include "app.hpp"

namespace sonwick::service {

// SELECT list and joins for songs; the alias of songs is s.
extern const char* const kSongColumns;
extern const char* const kSongJoins;
Json song_record(const Statement& row, const std::string& base_url);
std::optional<Json> find_song(Connection& c, Id space_id, Id song_id, const std::string& base_url);

extern const char* const kSingerColumns;  // alias si
Json singer_record(const Statement& row, const std::string& base_url);
std::optional<Json> find_singer(Connection& c, Id space_id, Id singer_id, const std::string& base_url);

extern const char* const kAlbumColumns;  // alias al, joined singers si
extern const char* const kAlbumJoins;
Json album_record(const Statement& row, const std::string& base_url);
std::optional<Json> find_album(Connection& c, Id space_id, Id album_id, const std::string& base_url);

extern const char* const kPlaylistColumns;  // alias p
Json playlist_record(const Statement& row, const std::string& base_url);
std::optional<Json> find_playlist(Connection& c, Id space_id, Id playlist_id, const std::string& base_url);

Json space_record(Connection& c, Id space_id, Id user_id);
Json space_usage_record(Connection& c, Id space_id);  // limit, used, formatted sizes, percent

// Escapes % _ and \ for LIKE ... ESCAPE '\'.
std::string like_pattern(const std::string& keyword);
// The trimmed "keyword" query value; nullopt when absent or empty, 400
// "关键词包含无效字符" when it holds control characters.
std::optional<std::string> keyword_param(const Request& request);

}  // namespace sonwick::service
