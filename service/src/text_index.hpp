// Full-text indexes of song titles and lyrics, so that searching a large
// space does not read every lyric. Words of three or more characters are
// looked up in an FTS5 trigram index; two-character words (the most common
// Chinese search) in an index of each text's character pairs. Both give
// candidates only: the caller still applies its LIKE condition, so results
// are exactly those of a scan.
#pragma once

#include "db.hpp"

#include <optional>
#include <string>

namespace sonwick::service {

// Creates the indexes when missing and fills them from the songs.
void ensure_text_index(Connection& c);
// Brings the pair index up to date with the songs' writes since the last
// call (kept as a queue by triggers, so that writers other than the service
// keep it right too).
void sync_text_index(Database& db);

enum class SongText { Title, Lyric };

// The songs whose title or lyric may contain the keyword: rows of the
// index table whose MATCH the text; nullopt for keywords of one character,
// which are matched by a scan.
struct Candidates {
  std::string table;
  std::string match;
  // "SELECT rowid FROM table WHERE table MATCH ?N", parameter N.
  std::string select(int parameter) const {
    return "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?" + std::to_string(parameter);
  }
};
std::optional<Candidates> text_candidates(const std::string& keyword, SongText column);

// The space-separated pair words of a text (for the index and tests).
std::string pair_words(std::string_view text);

}  // namespace sonwick::service
