/*
 * Names cache entries and moves them through their life on disk: a growing part with a record
 * beside it, then a complete file, then removal by age or on request. Public methods called after
 * construction take the one mutex, and the private helpers rely on it being held, since a
 * std::mutex cannot be locked twice by one thread. The folder itself is the state, so sizes and
 * ages are read from it afresh, while the pins and the limit are also held in memory. Failed
 * writes and renames mostly pass silently and leave the previous record in place.
 */
#include "commands/audio_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/command.hpp"

namespace sonwick {
namespace fs = std::filesystem;

namespace {

// Takes a starting hash so that text can be hashed in pieces; the characters are read as unsigned
// so that bytes above 127 give the same result whatever the sign of char.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 1469598103934665603ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A missing or unreadable file counts as empty, so callers can sum or compare sizes without
// checking that the file exists.
std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// A null time pointer sets both file times to now. shrink_to reads the modification time as the
// time of last play.
void mark_played(const fs::path& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

}  // namespace

// The zero byte between the fields keeps their borders in the hash: without it, space "1" with
// song 23 and space "12" with song 3 would both hash "123". Changing the order or the separator
// renames every entry, and load_pins would then drop every stored pin.
std::string audio_entry_name(const AudioKey& key) {
  std::string all = key.service;
  for (const std::string& part : {key.space, std::to_string(key.song), key.version}) {
    all.push_back('\0');
    all += part;
  }
  // Sixteen hex digits and the closing zero byte.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(all)));
  return std::to_string(key.song) + "-" + hex;
}

// Nothing is locked here, as no other thread can hold the object yet. A folder that cannot be
// created is not reported; later reads then find nothing.
AudioCache::AudioCache(fs::path folder, std::uint64_t limit) : folder_(std::move(folder)), limit_(limit) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  load_pins();
}

namespace {

constexpr const char* kPinsFile = "pinned.json";

Json key_json(const AudioKey& key) {
  return Json{{"service", key.service}, {"space", key.space}, {"song", key.song}, {"version", key.version}};
}

}  // namespace

void AudioCache::load_pins() {
  std::ifstream in(folder_ / kPinsFile, std::ios::binary);
  if (!in) return;
  // With exceptions off, broken JSON gives a discarded value, which is not an object, so a damaged
  // index loads as no pins.
  const Json index = Json::parse(in, nullptr, false);
  if (!index.is_object() || !index.contains("entries") || !index["entries"].is_object()) return;
  for (const auto& [name, about] : index["entries"].items()) {
    if (!about.is_object()) continue;
    AudioKey key;
    key.service = about.value("service", "");
    key.space = about.value("space", "");
    key.song = about.value("song", std::int64_t{0});
    key.version = about.value("version", "");
    // A name that is not the key's would point at another song's file.
    if (audio_entry_name(key) == name) pins_[name] = std::move(key);
  }
}

// The caller holds the mutex. The index is written beside the old one and renamed over it, so a
// reader finds either the old list or the new one.
void AudioCache::save_pins() const {
  Json entries = Json::object();
  for (const auto& [name, key] : pins_) entries[name] = key_json(key);
  const fs::path temporary = folder_ / (std::string(kPinsFile) + ".new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Json{{"entries", entries}}.dump();
    // Flushing before the test brings out a full disk while the old index is still in place.
    out.flush();
    if (!out) return;
  }
  std::error_code ignored;
  fs::rename(temporary, folder_ / kPinsFile, ignored);
}

// Entries of the same song differ by version, so the comparison leaves the version out. Pinning
// version "b" of song 7 while "a" is pinned removes the files of "a" and keeps one pin.
void AudioCache::pin(const std::string& name, const AudioKey& key) {
  std::lock_guard lock(mutex_);
  for (auto it = pins_.begin(); it != pins_.end();) {
    const AudioKey& other = it->second;
    if (it->first != name && other.service == key.service && other.space == key.space && other.song == key.song) {
      // The files go first, because the name is read from the map node that erase destroys.
      remove_entry(it->first);
      it = pins_.erase(it);
    } else {
      ++it;
    }
  }
  pins_[name] = key;
  save_pins();
}

void AudioCache::unpin(const std::string& name, bool remove) {
  std::lock_guard lock(mutex_);
  // Only names of the index: a name from elsewhere never reaches a path.
  if (pins_.erase(name) == 0) return;
  // The index is saved before the files go, so a stop between the two leaves an ordinary entry and
  // not a pin without its file.
  save_pins();
  if (remove) remove_entry(name);
}

bool AudioCache::is_pinned(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return pins_.contains(name);
}

std::vector<PinnedAudio> AudioCache::pinned() const {
  std::lock_guard lock(mutex_);
  std::vector<PinnedAudio> out;
  // The size is that of the complete file alone; pinned_size also counts a part.
  for (const auto& [name, key] : pins_) out.push_back({name, key, file_size_or_zero(audio_path(name))});
  return out;
}

std::uint64_t AudioCache::pinned_size() const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& [name, key] : pins_) total += file_size_or_zero(audio_path(name)) + file_size_or_zero(part_path(name));
  return total;
}

// Missing fields become zero or empty text. A total of 0 then makes find treat a complete file as
// unusable.
std::optional<AudioEntryState> AudioCache::read_meta(const std::string& name) const {
  std::ifstream in(meta_path(name), std::ios::binary);
  if (!in) return std::nullopt;
  const Json meta = Json::parse(in, nullptr, false);
  if (!meta.is_object()) return std::nullopt;
  AudioEntryState state;
  state.total = meta.value("total", std::uint64_t{0});
  state.valid = meta.value("valid", std::uint64_t{0});
  state.content_type = meta.value("contentType", "");
  return state;
}

void AudioCache::write_meta(const std::string& name, const AudioEntryState& state) {
  const fs::path target = meta_path(name);
  const fs::path temporary = folder_ / (name + ".meta.new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Json{{"total", state.total}, {"valid", state.valid}, {"contentType", state.content_type}}.dump();
    if (!out) return;
  }
  std::error_code ignored;
  fs::rename(temporary, target, ignored);
}

// Checking the size against the record on each call catches a file that was cut or changed on
// disk, and a mismatch costs the whole entry, pinned or not.
std::optional<CompleteAudio> AudioCache::find(const std::string& name) {
  std::lock_guard lock(mutex_);
  const fs::path path = audio_path(name);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto meta = read_meta(name);
  const std::uint64_t size = file_size_or_zero(path);
  if (!meta || meta->total == 0 || size != meta->total) {
    remove_entry(name);
    return std::nullopt;
  }
  mark_played(path);
  return CompleteAudio{path, size, meta->content_type};
}

// The recorded length is cut to what the part really holds: 8 MB recorded with 5 MB on disk gives
// 5 MB. The result is where a fetch can resume.
AudioEntryState AudioCache::partial(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto meta = read_meta(name);
  if (!meta) return {};
  meta->valid = std::min(meta->valid, file_size_or_zero(part_path(name)));
  if (meta->total > 0) meta->valid = std::min(meta->valid, meta->total);
  return *meta;
}

void AudioCache::record(const std::string& name, const AudioEntryState& state) {
  std::lock_guard lock(mutex_);
  write_meta(name, state);
}

bool AudioCache::complete(const std::string& name, const AudioEntryState& state) {
  std::lock_guard lock(mutex_);
  if (state.total == 0 || file_size_or_zero(part_path(name)) != state.total) return false;
  // The record first: a complete file without one would be removed as unknown.
  write_meta(name, state);
  std::error_code error;
  fs::rename(part_path(name), audio_path(name), error);
  if (error) return false;
  mark_played(audio_path(name));
  return true;
}

// The record stays when a complete file exists, because find removes a complete file that has
// none.
void AudioCache::discard(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::error_code ignored;
  fs::remove(part_path(name), ignored);
  if (!fs::exists(audio_path(name), ignored)) fs::remove(meta_path(name), ignored);
}

// The caller holds the mutex. Files that do not exist are passed over, so this works at any stage
// of an entry; the pin index is left to the caller.
void AudioCache::remove_entry(const std::string& name) {
  std::error_code ignored;
  for (const char* suffix : {".audio", ".part", ".meta", ".meta.new"}) fs::remove(folder_ / (name + suffix), ignored);
}

std::uint64_t AudioCache::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void AudioCache::set_limit(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

// Pinned entries count here, though not in shrink_to, so the result can stay above the limit after
// an eviction.
std::uint64_t AudioCache::size() const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder_, error)) {
    const std::string extension = item.path().extension().string();
    if (extension == ".audio" || extension == ".part") total += file_size_or_zero(item.path());
  }
  return total;
}

// The caller holds the mutex. With unpinned files of 40, 30 and 50 bytes, oldest first, and a
// target of 80, the total of 120 drops to 80 after the first and the loop ends.
void AudioCache::shrink_to(std::uint64_t bytes, const std::set<std::string>& in_use) {
  struct Entry {
    std::string name;
    fs::file_time_type played;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder_, error)) {
    const std::string extension = item.path().extension().string();
    if (extension != ".audio" && extension != ".part") continue;
    // Entry names hold no dot, so the stem is the whole name.
    std::string name = item.path().stem().string();
    // Pinned entries neither count against the limit nor go.
    if (pins_.contains(name)) continue;
    const std::uint64_t size = file_size_or_zero(item.path());
    total += size;
    std::error_code ignored;
    entries.push_back({std::move(name), fs::last_write_time(item.path(), ignored), size});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.played < b.played; });
  for (const Entry& entry : entries) {
    if (total <= bytes) break;
    // Entries in use still count in the total, so the cache can stay over its target when they
    // alone exceed it.
    if (in_use.contains(entry.name)) continue;
    remove_entry(entry.name);
    total -= std::min(total, entry.size);
  }
}

void AudioCache::evict(const std::set<std::string>& in_use) {
  std::lock_guard lock(mutex_);
  shrink_to(limit_, in_use);
}

void AudioCache::clear(const std::set<std::string>& in_use) {
  std::lock_guard lock(mutex_);
  shrink_to(0, in_use);
}

}  // namespace sonwick
