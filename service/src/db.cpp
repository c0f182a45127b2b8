/*
 * Gives each thread its own SQLite connection to one database file and funnels changes through one
 * transaction at a time. Constructing a Database creates the tables, triggers and text index, then
 * syncs that index; afterwards conn() hands out the calling thread's connection and write() wraps
 * a callback in a transaction. A Connection lends prepared statements from a cache keyed by SQL
 * text, and a lent Statement puts itself back when destroyed, so it must not outlive its
 * Connection. SQLite errors in preparing, stepping or exec surface as std::runtime_error.
 */
#include "db.hpp"

#include "text_index.hpp"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace sonwick::service {

namespace {

// Runs at every start, which IF NOT EXISTS makes harmless; for the same reason, editing a column
// here does not alter a table that already exists. Tables may refer to files before it is created,
// because SQLite looks up a foreign key's parent only when rows change. catalog_versions has no
// foreign key: deleting a space cascades to its songs, and their delete trigger still writes a
// version row for that space.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  phone TEXT NOT NULL UNIQUE,
  nickname TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  avatar_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS spaces (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  storage_limit INTEGER NOT NULL,
  cover_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  cover_key TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS members (
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY (space_id, user_id)
);
CREATE INDEX IF NOT EXISTS members_user ON members(user_id);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  space_id INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS codes (
  phone TEXT NOT NULL,
  scene TEXT NOT NULL,
  code TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (phone, scene)
);
CREATE TABLE IF NOT EXISTS invitations (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  code TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  max_uses INTEGER NOT NULL,
  used_count INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL,
  cancelled INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY,
  space_id INTEGER REFERENCES spaces(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  content_type TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS files_space ON files(space_id);
CREATE TABLE IF NOT EXISTS singers (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  initial TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT '',
  intro TEXT NOT NULL DEFAULT '',
  avatar_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS singers_space ON singers(space_id, name);
CREATE TABLE IF NOT EXISTS albums (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  singer_id INTEGER REFERENCES singers(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  initial TEXT NOT NULL,
  publish_year INTEGER,
  company TEXT NOT NULL DEFAULT '',
  genre TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  cover_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS albums_space ON albums(space_id, singer_id);
CREATE TABLE IF NOT EXISTS songs (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  initial TEXT NOT NULL,
  singer_id INTEGER REFERENCES singers(id) ON DELETE CASCADE,
  album_id INTEGER REFERENCES albums(id) ON DELETE CASCADE,
  genre TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT '',
  duration INTEGER,
  file_format TEXT NOT NULL DEFAULT '',
  audio_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  lyric_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  cover_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  lyric_text TEXT NOT NULL DEFAULT '',
  search_text TEXT NOT NULL DEFAULT '',
  created_by INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS songs_space ON songs(space_id, id);
CREATE INDEX IF NOT EXISTS songs_singer ON songs(singer_id);
CREATE INDEX IF NOT EXISTS songs_album ON songs(album_id);
CREATE TABLE IF NOT EXISTS favorites (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
  space_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, song_id)
);
CREATE INDEX IF NOT EXISTS favorites_song ON favorites(song_id);
CREATE TABLE IF NOT EXISTS playlists (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  owner_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  cover_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,
  cover_key TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS playlist_songs (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, song_id)
);
CREATE INDEX IF NOT EXISTS playlist_songs_song ON playlist_songs(song_id);
CREATE TABLE IF NOT EXISTS activities (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  target_type TEXT NOT NULL,
  target_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS activities_space ON activities(space_id, id);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY,
  space_id INTEGER NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  target_type TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  target_name TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  type TEXT NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  contact TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS catalog_versions (
  space_id INTEGER PRIMARY KEY,
  version INTEGER NOT NULL
);
)SQL";

// Triggers that raise a space's catalogue version whenever its songs, or
// the names of its singers and albums, change (for caches of the catalogue).
std::string catalog_version_triggers() {
  // Deleting a singer or an album needs no trigger of its own, since the cascade deletes its songs
  // and songs_deleted fires for them.
  struct Trigger {
    const char* name;
    const char* event;
    // The row whose space_id is used: an INSERT has no OLD row and a DELETE has no NEW one.
    const char* row;
  } triggers[] = {
      {"songs_inserted", "INSERT ON songs", "NEW"},
      {"songs_updated", "UPDATE ON songs", "NEW"},
      {"songs_deleted", "DELETE ON songs", "OLD"},
      {"singers_renamed", "UPDATE OF name ON singers", "NEW"},
      {"albums_renamed", "UPDATE OF title ON albums", "NEW"},
  };
  std::string sql;
  for (const auto& t : triggers) {
    // The triggers fire once per row: a space's first song inserts version 1, the second raises it
    // to 2, and deleting ten songs in one statement adds ten. Readers should compare versions for
    // equality and not count changes by them.
    sql += std::string("CREATE TRIGGER IF NOT EXISTS ") + t.name + " AFTER " + t.event +
           " BEGIN INSERT INTO catalog_versions (space_id, version) VALUES (" + t.row +
           ".space_id, 1) ON CONFLICT(space_id) DO UPDATE SET version = version + 1; END;\n";
  }
  return sql;
}

// Call it straight after the failing call, because sqlite3_errmsg describes the most recent one on
// the connection.
[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "sqlite"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail(db, "prepare");
  }
}

// Wraps a statement that is already prepared. With an owner, the destructor returns it to that
// connection's cache under key; with a null owner it is finalized.
Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, Connection* owner, std::string key)
    : db_(db), stmt_(stmt), owner_(owner), key_(std::move(key)) {}

Statement::~Statement() {
  if (owner_) {
    // Ends a query left part way, as when a caller steps once and stops; otherwise it would keep
    // its read transaction open while idle.
    sqlite3_reset(stmt_);
    // A reset keeps the bound values, so they are cleared here or the next borrower would inherit
    // them.
    sqlite3_clear_bindings(stmt_);
    owner_->give_back(std::move(key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

// Matches the SQL text exactly, so values belong in bindings: text with values pasted in would
// fill the cache with single-use entries.
Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = idle_.find(key);
  if (it != idle_.end()) {
    sqlite3_stmt* stmt = it->second;
    // A lent statement leaves the cache, so a second prepare of the same text while the first is
    // in use compiles a separate handle and cannot disturb the first one's rows.
    idle_.erase(it);
    return Statement(db_, stmt, this, std::move(key));
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    fail(db_, "prepare");
  }
  // Counts only idle statements, not lent ones. With 513 idle, a new text still works but is
  // finalized after use.
  if (idle_.size() > 512) return Statement(db_, stmt, nullptr, {});  // not kept
  return Statement(db_, stmt, this, std::move(key));
}

void Connection::give_back(std::string key, sqlite3_stmt* stmt) { idle_.emplace(std::move(key), stmt); }

// Parameters count from 1, whereas the columns read below count from 0.
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so value may point into a
  // temporary.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(int index, std::nullptr_t) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

// True means a row is ready to read, false that the statement is done. Anything else throws,
// including a database still locked after the busy timeout.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
// NULL reads as 0 here, and as empty in text(); use the opt_ forms where the difference matters.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::text(int column) const {
  // Fetch the text before its byte count, so the count is for the UTF-8 form. Using the count also
  // keeps text with embedded NUL bytes whole.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
std::optional<std::int64_t> Statement::opt_integer(int column) const {
  // The type is asked before the value is read, as SQLite leaves it undefined after a conversion.
  if (is_null(column)) return std::nullopt;
  return integer(column);
}
std::optional<std::string> Statement::opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

// NOMUTEX drops SQLite's own locking, so a connection must not be used by two threads at once;
// Database::conn keeps to this.
Connection::Connection(const std::filesystem::path& file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open can still yield a handle. The message is copied before the close that frees
    // it, and the close happens here because a throwing constructor runs no destructor.
    std::string message = db_ ? sqlite3_errmsg(db_) : "open failed";
    sqlite3_close(db_);
    throw std::runtime_error("open database: " + message);
  }
  // Waits up to 10 seconds for a lock; set first so that it covers the switch to WAL too.
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  // SQLite keeps this setting per connection, normally off; without it the ON DELETE rules of the
  // schema would do nothing.
  exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection() {
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  for (auto& [key, stmt] : idle_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Connection::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "exec failed";
    sqlite3_free(error);
    throw std::runtime_error("sql: " + message);
  }
}

Database::Database(std::filesystem::path file) : file_(std::move(file)) {
  create_schema();
  // Runs after create_schema has returned and released write_mutex_.
  sync_text_index(*this);
}

// Opens the connection on a thread's first call and keeps it until that thread ends. Don't pass
// the reference to another thread.
Connection& Database::conn() {
  thread_local std::unordered_map<const Database*, std::unique_ptr<Connection>> connections;
  auto& slot = connections[this];
  if (!slot) slot = std::make_unique<Connection>(file_);
  return *slot;
}

// Runs fn as one unit: if it throws, everything it wrote is rolled back and the exception goes on
// to the caller. So a create_user whose create_space fails leaves no user row. fn must use the
// connection it is given and must not call write again, as transactions do not nest.
void Database::write(const std::function<void(Connection&)>& fn) {
  std::lock_guard lock(write_mutex_);
  Connection& c = conn();
  // IMMEDIATE takes the write lock up front, so waiting for another process happens before fn runs
  // and not halfway through it.
  c.exec("BEGIN IMMEDIATE");
  try {
    fn(c);
    c.exec("COMMIT");
  } catch (...) {
    c.exec("ROLLBACK");
    throw;
  }
  // Raised only after COMMIT, so whoever sees the new number can already read the new data; a
  // rollback leaves it unchanged.
  version_.fetch_add(1);
}

// Tables come first because the triggers name them. This bypasses write(), so version_ does not
// move.
void Database::create_schema() {
  std::lock_guard lock(write_mutex_);
  conn().exec(kSchema);
  conn().exec(catalog_version_triggers().c_str());
  ensure_text_index(conn());
}

}  // namespace sonwick::service
