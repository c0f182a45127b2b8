// An in-memory index of each space's songs for the filtered, paged song
// list: a scan over compact entries instead of joins and LIKE over the
// table. Entries are rebuilt when the space's catalogue version (kept by
// triggers on songs, singers and albums) moves.
#pragma once

#include "db.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sonwick::service {

class SongIndex {
 public:
  struct Query {
    std::optional<std::string> keyword;  // matched in title, singer name and album title
    std::optional<std::string> genre, language, initial;
    std::optional<Id> singer_id, album_id;
    std::int64_t offset = 0;
    std::int64_t limit = 20;
  };
  struct Result {
    std::int64_t total = 0;
    std::vector<Id> ids;  // the page, newest first
  };

  Result search(Connection& c, Id space_id, const Query& query);

 private:
  struct Entry {
    Id id;
    Id singer_id;
    Id album_id;
    std::string genre, language, initial;
  };
  struct Snapshot {
    std::int64_t version = -1;
    std::vector<Entry> entries;  // newest first
    // Lower-cased "title\nsinger\nalbum" of every entry, each ended by
    // '\0', searched in one pass; starts[i] is where entry i begins.
    std::string text;
    std::vector<size_t> starts;
    // Matching entry positions of recent filter sets, so that paging and
    // repeated reads do not scan again. Guarded by the index's mutex.
    mutable std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint32_t>>> recent;
  };
  std::shared_ptr<const std::vector<std::uint32_t>> matches(const Snapshot& snap, const Query& q);
  std::shared_ptr<const Snapshot> snapshot(Connection& c, Id space_id);

  std::mutex mutex_;
  std::unordered_map<Id, std::shared_ptr<const Snapshot>> spaces_;
};

}  // namespace sonwick::service
