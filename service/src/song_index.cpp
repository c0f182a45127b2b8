/*
 * Answers filtered, paged song searches from per-space snapshots held in memory. A search first
 * gets a snapshot, rebuilt from the database when the space's stored version differs, then turns
 * the filters into a list of entry positions, and cuts the requested page out of that list.
 * Snapshots and position lists are shared by pointer, so a search keeps using its own while
 * another thread replaces them. The mutex guards the map of spaces and the recent lists, not the
 * queries or scans.
 */
#include "song_index.hpp"

#include "text.hpp"

#include <algorithm>
#include <cstring>

namespace sonwick::service {

namespace {

std::int64_t catalog_version(Connection& c, Id space_id) {
  auto stmt = c.prepare("SELECT version FROM catalog_versions WHERE space_id = ?");
  stmt.bind_all(space_id);
  return stmt.step() ? stmt.integer(0) : 0;
}

}  // namespace

std::shared_ptr<const SongIndex::Snapshot> SongIndex::snapshot(Connection& c, Id space_id) {
  // Read before the lock is taken, so no thread waits on the mutex for a query.
  std::int64_t version = catalog_version(c, space_id);
  {
    std::lock_guard lock(mutex_);
    auto it = spaces_.find(space_id);
    if (it != spaces_.end() && it->second->version == version) return it->second;
  }
  auto fresh = std::make_shared<Snapshot>();
  // Read inside one transaction so the version matches the rows.
  c.exec("BEGIN");
  try {
    fresh->version = catalog_version(c, space_id);
    auto stmt = c.prepare(
        "SELECT s.id, COALESCE(s.singer_id, 0), COALESCE(s.album_id, 0), s.title, COALESCE(si.name, ''), "
        "COALESCE(al.title, ''), s.genre, s.language, s.initial FROM songs s "
        "LEFT JOIN singers si ON si.id = s.singer_id LEFT JOIN albums al ON al.id = s.album_id "
        "WHERE s.space_id = ? ORDER BY s.id DESC");
    stmt.bind_all(space_id);
    while (stmt.step()) {
      fresh->entries.push_back(Entry{stmt.integer(0), stmt.integer(1), stmt.integer(2), stmt.text(6), stmt.text(7), stmt.text(8)});
      fresh->starts.push_back(fresh->text.size());
      fresh->text += ascii_lower(stmt.text(3) + "\n" + stmt.text(4) + "\n" + stmt.text(5));
      fresh->text.push_back('\0');
    }
    c.exec("COMMIT");
  } catch (...) {
    c.exec("ROLLBACK");
    throw;
  }
  std::lock_guard lock(mutex_);
  auto& slot = spaces_[space_id];
  // Another thread may have stored a newer snapshot meanwhile, and an older one must not replace
  // it.
  if (!slot || slot->version <= fresh->version) slot = fresh;
  return fresh;
}

std::shared_ptr<const std::vector<std::uint32_t>> SongIndex::matches(const Snapshot& snap, const Query& q) {
  std::string needle = q.keyword ? ascii_lower(*q.keyword) : std::string();
  // \x01 marks an absent text filter, which keeps it apart from one set to an empty string.
  std::string key = needle + '\0' + q.genre.value_or("\x01") + '\0' + q.language.value_or("\x01") + '\0' +
                    q.initial.value_or("\x01") + '\0' + std::to_string(q.singer_id.value_or(0)) + '\0' +
                    std::to_string(q.album_id.value_or(0));
  {
    std::lock_guard lock(mutex_);
    auto it = snap.recent.find(key);
    if (it != snap.recent.end()) return it->second;
  }
  auto found = std::make_shared<std::vector<std::uint32_t>>();
  auto consider = [&](size_t index) {
    const Entry& e = snap.entries[index];
    if (q.singer_id && e.singer_id != *q.singer_id) return;
    if (q.album_id && e.album_id != *q.album_id) return;
    if (q.genre && e.genre != *q.genre) return;
    if (q.language && e.language != *q.language) return;
    if (q.initial && e.initial != *q.initial) return;
    found->push_back(static_cast<std::uint32_t>(index));
  };
  // A needle containing '\0' could match across two entries, so it gets no scan and finds nothing.
  if (needle.empty()) {
    for (size_t i = 0; i < snap.entries.size(); ++i) consider(i);
  } else if (needle.find('\0') == std::string::npos) {
    // One pass over all texts; after a match, go on at the next entry.
    const std::string& text = snap.text;
    size_t at = 0;
    while (at < text.size()) {
      const void* hit = memmem(text.data() + at, text.size() - at, needle.data(), needle.size());
      if (!hit) break;
      size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      // The entry is the last one starting at or before pos: with starts 0, 12, 30 and pos 15,
      // upper_bound gives 2, so the index is 1.
      size_t index = static_cast<size_t>(std::upper_bound(snap.starts.begin(), snap.starts.end(), pos) - snap.starts.begin()) - 1;
      consider(index);
      at = index + 1 < snap.starts.size() ? snap.starts[index + 1] : text.size();
    }
  }
  std::lock_guard lock(mutex_);
  // Callers holding a cleared list keep it through their shared_ptr.
  if (snap.recent.size() >= 256) snap.recent.clear();
  snap.recent.emplace(std::move(key), found);
  return found;
}

SongIndex::Result SongIndex::search(Connection& c, Id space_id, const Query& q) {
  auto snap = snapshot(c, space_id);
  auto found = matches(*snap, q);
  Result result;
  result.total = static_cast<std::int64_t>(found->size());
  // An offset at or past the total gives an empty page, with the total still set.
  for (std::int64_t i = q.offset; i < result.total && static_cast<std::int64_t>(result.ids.size()) < q.limit; ++i) {
    result.ids.push_back(snap->entries[(*found)[static_cast<size_t>(i)]].id);
  }
  return result;
}

}  // namespace sonwick::service
