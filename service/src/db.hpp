// SQLite access: one connection per thread, prepared statements with bound
// parameters only, and a single writer at a time.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sonwick::service {

using Id = std::int64_t;

class Connection;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // A statement borrowed from the connection's cache; given back on
  // destruction, reset and with its bindings cleared.
  Statement(sqlite3* db, sqlite3_stmt* stmt, Connection* owner, std::string key);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, nullptr);
  }

  // Binds every argument in order, starting at 1.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run();   // steps to completion

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::int64_t> opt_integer(int column) const;
  std::optional<std::string> opt_text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  Connection* owner_ = nullptr;
  std::string key_;
};

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Prepared statements are kept per connection and reused.
  Statement prepare(std::string_view sql);
  void exec(const char* sql);
  Id last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  void give_back(std::string key, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::unordered_multimap<std::string, sqlite3_stmt*> idle_;
};

class Database {
 public:
  explicit Database(std::filesystem::path file);

  // The calling thread's connection.
  Connection& conn();

  // Runs fn inside one write transaction; only one writer runs at a time.
  // An exception rolls the transaction back and is passed on.
  void write(const std::function<void(Connection&)>& fn);

  // Version number raised by every write, for caches of derived data.
  std::uint64_t version() const { return version_.load(); }

 private:
  void create_schema();

  std::filesystem::path file_;
  std::mutex write_mutex_;
  std::atomic<std::uint64_t> version_{1};
};

}  // namespace sonwick::service
