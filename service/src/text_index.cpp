/*
 * Keeps two FTS5 indexes of song titles and lyrics and turns a keyword into the MATCH text for one
 * of them. Triggers update song_text within the song's own write, but for song_pairs they only
 * queue the song and its former texts in song_text_changes. sync_text_index works that queue off,
 * so it has to run before a two-character search can find recent writes. ensure_text_index must
 * have made the tables and triggers before that. pair_words builds the words for both indexing and
 * searching, so a change to it calls for refilling song_pairs.
 */
#include "text_index.hpp"

#include "text.hpp"

#include <set>
#include <unordered_map>

namespace sonwick::service {

namespace {

// song_text: the trigram index, kept by triggers, its content read from
// the songs. song_pairs: each text's distinct character pairs as words of
// hexadecimal digits (so that the plain ascii tokenizer indexes any pair);
// contentless, so the words are not stored twice. song_text_changes: the
// songs written since the pair index was last brought up to date, with the
// texts the index holds for them.
const char* const kIndexSchema = R"SQL(
CREATE TRIGGER IF NOT EXISTS song_text_inserted AFTER INSERT ON songs BEGIN
  INSERT INTO song_text (rowid, title, lyric_text) VALUES (NEW.id, NEW.title, NEW.lyric_text);
  INSERT INTO song_text_changes (song_id, old_title, old_lyric) VALUES (NEW.id, NULL, NULL);
END;
CREATE TRIGGER IF NOT EXISTS song_text_updated AFTER UPDATE OF title, lyric_text ON songs BEGIN
  INSERT INTO song_text (song_text, rowid, title, lyric_text) VALUES ('delete', OLD.id, OLD.title, OLD.lyric_text);
  INSERT INTO song_text (rowid, title, lyric_text) VALUES (NEW.id, NEW.title, NEW.lyric_text);
  INSERT INTO song_text_changes (song_id, old_title, old_lyric) VALUES (OLD.id, OLD.title, OLD.lyric_text);
END;
CREATE TRIGGER IF NOT EXISTS song_text_deleted AFTER DELETE ON songs BEGIN
  INSERT INTO song_text (song_text, rowid, title, lyric_text) VALUES ('delete', OLD.id, OLD.title, OLD.lyric_text);
  INSERT INTO song_text_changes (song_id, old_title, old_lyric) VALUES (OLD.id, OLD.title, OLD.lyric_text);
END;
)SQL";

bool table_exists(Connection& c, const char* name) {
  auto stmt = c.prepare("SELECT 1 FROM sqlite_master WHERE name = ?");
  stmt.bind_all(name);
  return stmt.step();
}

// Code points of a text (malformed bytes count as one each).
std::vector<std::string_view> characters(std::string_view text) {
  // The views point into the caller's text and are valid only as long as it is.
  std::vector<std::string_view> out;
  for (size_t at = 0; at < text.size();) {
    // A character is its first byte and the continuation bytes (10xxxxxx) after it, four bytes at
    // most: 晴 is E6 99 B4, so n ends at 3. Starting at 1 keeps the loop moving on a stray byte.
    size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80 && n < 4) ++n;
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string hex_of(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // Folds ASCII capitals, as SQLite's LIKE does, so "Ab" and "ab" both give 6162. Bytes of
    // multi-byte characters are 0x80 or above and stay as they are.
    unsigned char c = b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A contentless table cannot look up what it indexed, so removal must pass the same texts that
// were added; other texts would leave stale words behind.
void add_pairs(Connection& c, std::int64_t id, const std::string& title, const std::string& lyric, bool remove) {
  std::string sql = remove ? "INSERT INTO song_pairs (song_pairs, rowid, title, lyric) VALUES ('delete', ?, ?, ?)"
                           : "INSERT INTO song_pairs (rowid, title, lyric) VALUES (?, ?, ?)";
  c.prepare(sql).bind_all(id, pair_words(title), pair_words(lyric)).run();
}

void fill_pairs(Connection& c) {
  auto stmt = c.prepare("SELECT id, title, lyric_text FROM songs");
  while (stmt.step()) add_pairs(c, stmt.integer(0), stmt.text(1), stmt.text(2), false);
  // The songs just read already include the queued changes. Left in place, the queue would make
  // the next sync remove old texts this index never held.
  c.exec("DELETE FROM song_text_changes");
}

}  // namespace

std::string pair_words(std::string_view text) {
  auto chars = characters(text);
  std::set<std::string> words;
  // Pairs overlap: "abc" gives ab and bc. Comparing i + 1 rather than size() - 1 keeps an empty
  // text from wrapping around; texts of one character give no words.
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    // Keywords never hold control characters.
    if (static_cast<unsigned char>(chars[i][0]) < 0x20 || static_cast<unsigned char>(chars[i + 1][0]) < 0x20) continue;
    words.insert(hex_of(chars[i]) + hex_of(chars[i + 1]));
  }
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

void ensure_text_index(Connection& c) {
  // Asked before the CREATE statements, after which both tables exist and a new one could not be
  // told from a filled one.
  bool have_text = table_exists(c, "song_text");
  bool have_pairs = table_exists(c, "song_pairs");
  c.exec("BEGIN IMMEDIATE");
  try {
    c.exec(
        "CREATE TABLE IF NOT EXISTS song_text_changes (seq INTEGER PRIMARY KEY, song_id INTEGER NOT NULL, "
        "old_title TEXT, old_lyric TEXT)");
    c.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS song_text USING fts5(title, lyric_text, content='songs', "
        "content_rowid='id', tokenize='trigram')");
    // detail=column records which column holds a word but not its position. That is enough for
    // looking up one pair word; phrases could not be matched here.
    c.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS song_pairs USING fts5(title, lyric, content='', detail=column, "
        "tokenize='ascii')");
    c.exec(kIndexSchema);
    // The triggers see only later writes, so songs already present are indexed once here.
    if (!have_text) c.exec("INSERT INTO song_text (song_text) VALUES ('rebuild')");
    if (!have_pairs) fill_pairs(c);
    c.exec("COMMIT");
  } catch (...) {
    // Undoes the tables too. A table left behind half filled would count as present at the next
    // start and not be filled again.
    c.exec("ROLLBACK");
    throw;
  }
}

void sync_text_index(Database& db) {
  {
    // A plain read first, so a search with nothing queued does not open a write transaction.
    auto pending = db.conn().prepare("SELECT 1 FROM song_text_changes LIMIT 1");
    if (!pending.step()) return;
  }
  db.write([](Connection& c) {
    // The first change of each song holds the texts the index has for it
    // (none when the song was new).
    std::unordered_map<std::int64_t, std::optional<std::pair<std::string, std::string>>> indexed;
    std::vector<std::int64_t> order;
    {
      auto stmt = c.prepare("SELECT song_id, old_title, old_lyric FROM song_text_changes ORDER BY seq");
      while (stmt.step()) {
        std::int64_t id = stmt.integer(0);
        // Later changes are skipped. For a title going from A to B to C the queue holds A, then B;
        // the index still has A, so A is removed and C, read from songs, is added.
        if (indexed.count(id)) continue;
        order.push_back(id);
        if (stmt.is_null(1)) {
          indexed[id] = std::nullopt;
        } else {
          indexed[id] = std::make_pair(stmt.text(1), stmt.text(2));
        }
      }
    }
    for (std::int64_t id : order) {
      if (const auto& old = indexed[id]) add_pairs(c, id, old->first, old->second, true);
      auto now = c.prepare("SELECT title, lyric_text FROM songs WHERE id = ?");
      now.bind_all(id);
      // A song deleted since has no row: its old words are removed and nothing is added.
      if (now.step()) add_pairs(c, id, now.text(0), now.text(1), false);
    }
    c.exec("DELETE FROM song_text_changes");
  });
}

std::optional<Candidates> text_candidates(const std::string& keyword, SongText column) {
  size_t length = utf8_count(keyword);
  if (length < 2) return std::nullopt;
  if (length == 2) {
    std::string word = pair_words(keyword);
    // A control character in the keyword leaves no pair word, so the caller falls back to a scan.
    if (word.empty()) return std::nullopt;
    return Candidates{"song_pairs",
                      std::string(column == SongText::Title ? "title" : "lyric") + " : " + word};
  }
  // Quoted as one FTS5 string with inner quotes doubled, so that words such as AND or a * are
  // searched as text: a"b becomes "a""b".
  std::string phrase = "\"";
  for (char ch : keyword) {
    if (ch == '"') phrase += '"';
    phrase += ch;
  }
  phrase += '"';
  return Candidates{"song_text",
                    std::string(column == SongText::Title ? "title" : "lyric_text") + " : " + phrase};
}

}  // namespace sonwick::service
