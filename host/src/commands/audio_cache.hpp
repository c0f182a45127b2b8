// Cloud songs kept on disk, so that a song played again starts from disk
// without asking the service for its bytes. One folder holds, per entry:
//
//   <name>.part   the bytes fetched so far, from the file's start
//   <name>.meta   JSON: the length, the content type and how many bytes of
//                 the part are known to be on disk ("valid"); replaced
//                 whole (written beside it, then renamed)
//   <name>.audio  the complete file: a part renamed once all its bytes
//                 arrived and were synced
//
// A part is never served as a whole file: only an .audio whose size is the
// recorded length is. A crash mid-fetch leaves a part whose recorded valid
// length the next fetch resumes from. Entries are evicted least recently
// played first (an entry's time is its .audio or .part file's modification
// time, set whenever it is played) until the cache fits its limit.
//
// Songs saved for offline are pinned: `pinned.json` beside the entries
// names them with their keys, and the size limit neither counts nor evicts
// them. Only unpinning (or clearing the pins) lets them go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sonwick {

// What makes a cached file the right one: the service, the space, the song
// and the song's version (an edited or replaced song is fetched again).
struct AudioKey {
  std::string service;
  std::string space;
  std::int64_t song = 0;
  std::string version;
};

// "<song>-<16 hex digits>": the song id for people, a hash of all of it.
std::string audio_entry_name(const AudioKey& key);

struct AudioEntryState {
  std::uint64_t total = 0;  // the file's length; 0 while unknown
  std::uint64_t valid = 0;  // bytes of the part known to be on disk
  std::string content_type;
};

struct CompleteAudio {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string content_type;
};

struct PinnedAudio {
  std::string name;
  AudioKey key;
  std::uint64_t size = 0;  // of the complete file; 0 while there is none
};

inline constexpr std::uint64_t kDefaultAudioCacheLimit = std::uint64_t{2} << 30;

class AudioCache {
 public:
  explicit AudioCache(std::filesystem::path folder, std::uint64_t limit = kDefaultAudioCacheLimit);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path part_path(const std::string& name) const { return folder_ / (name + ".part"); }
  std::filesystem::path audio_path(const std::string& name) const { return folder_ / (name + ".audio"); }

  // The complete file of an entry, marked as played now; nullopt when there
  // is none. A complete file whose size is not its recorded length is
  // removed, never returned.
  std::optional<CompleteAudio> find(const std::string& name);
  // What is known of an entry's part (nothing: total and valid 0). A part
  // shorter than its recorded valid length counts only what it holds.
  AudioEntryState partial(const std::string& name) const;
  // Records a part's progress; its bytes up to `valid` must be synced first.
  void record(const std::string& name, const AudioEntryState& state);
  // Makes a part whose bytes all arrived (and were synced) the entry's
  // complete file. False when the part does not hold `state.total` bytes.
  bool complete(const std::string& name, const AudioEntryState& state);
  // Removes an entry's part and what is recorded of it.
  void discard(const std::string& name);

  std::uint64_t limit() const;
  void set_limit(std::uint64_t limit);
  // Bytes of all parts and complete files.
  std::uint64_t size() const;
  // Removes entries, least recently played first, until the cache fits its
  // limit; entries named in `in_use` stay.
  void evict(const std::set<std::string>& in_use);
  // Removes every entry neither pinned nor in `in_use`.
  void clear(const std::set<std::string>& in_use);

  // Keeps an entry whatever the limit. Another pinned version of the same
  // song (the service's file was replaced) is unpinned and removed.
  void pin(const std::string& name, const AudioKey& key);
  // Lets a pinned entry go: with `remove` its files go at once, else it is
  // an ordinary entry again (and may be evicted). A name not pinned is left.
  void unpin(const std::string& name, bool remove);
  bool is_pinned(const std::string& name) const;
  std::vector<PinnedAudio> pinned() const;
  // Bytes of the pinned entries' files.
  std::uint64_t pinned_size() const;

 private:
  std::filesystem::path meta_path(const std::string& name) const { return folder_ / (name + ".meta"); }
  std::optional<AudioEntryState> read_meta(const std::string& name) const;
  void write_meta(const std::string& name, const AudioEntryState& state);
  void remove_entry(const std::string& name);
  void shrink_to(std::uint64_t bytes, const std::set<std::string>& in_use);
  void load_pins();
  void save_pins() const;

  std::map<std::string, AudioKey> pins_;

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::uint64_t limit_;
};

}  // namespace sonwick
