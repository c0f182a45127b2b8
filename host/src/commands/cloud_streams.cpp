/*
 * Fetches songs from a service into the audio cache on background threads and serves them to the
 * player while they are still arriving. Opening a song gives a handle; a request on that handle is
 * answered from the complete file, from the growing part, or by passing the service's own answer
 * through. Each running fetch shares its progress under its own mutex and wakes the waiting
 * readers. The shared state has another mutex, which is taken before a fetch's or the cache's
 * mutex and not while either is held. The commands at the end expose opening, offline saving and
 * cache upkeep.
 */
#include "commands/cloud_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/os_error.hpp"
#include "core/byte_range.hpp"
#include "core/file_address.hpp"

namespace sonwick {
namespace {

using namespace std::chrono_literals;

// The most one read of the service's answer takes; waiting readers are woken once per read.
constexpr std::size_t kReadChunk = 256 * 1024;
// Bytes between two syncs of a part and its record.
constexpr std::uint64_t kSyncEvery = 4u << 20;
// A range starting this far beyond what the fetch holds goes to the service.
constexpr std::uint64_t kWaitAhead = 1u << 20;
// The web view's media pipeline judges the link by how an answer's first
// bytes come: a trickle makes it buffer seconds of sound before it starts,
// a burst starts it at once. The first read of an answer from a running
// fetch therefore waits for this many bytes (or the end of the fetch).
constexpr std::uint64_t kFirstBurst = 128u << 10;
// Waiting for the service's answer head, and for bytes of a running fetch.
constexpr auto kHeadWait = 60s;
constexpr auto kBytesWait = 60s;
// Past this the oldest handle is dropped, and a request naming it finds no stream even if the song
// is cached.
constexpr std::size_t kMaxHandles = 32;

// Slashes at the end of the service are dropped so that the path starts with exactly one. The
// cache key keeps the service as given, so the same service with and without the slash makes two
// entries.
std::string stream_url(const CloudSong& song) {
  std::string service = song.key.service;
  while (!service.empty() && service.back() == '/') service.pop_back();
  return service + "/api/songs/" + std::to_string(song.key.song) + "/stream";
}

// A null range asks for the whole song.
OutgoingRequest stream_request(const CloudSong& song, const std::string* range) {
  OutgoingRequest request;
  request.url = stream_url(song);
  if (!song.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + song.token);
  // Offsets and lengths must count the file's own bytes; a compressed body would make the part and
  // its ranges disagree.
  request.headers.emplace_back("Accept-Encoding", "identity");
  if (range != nullptr) request.headers.emplace_back("Range", *range);
  return request;
}

// "bytes first-last/total" of a 206 answer.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t total = 0;
};
std::optional<ContentRange> parse_content_range(const std::optional<std::string>& text) {
  unsigned long long first = 0, last = 0, total = 0;
  if (!text || std::sscanf(text->c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) != 3) return std::nullopt;
  return ContentRange{first, total};
}

// Gives 0 when the header is missing, empty or not all digits, which callers take as an unknown
// length.
std::uint64_t content_length(const IncomingResponse& response) {
  const auto text = response.header("Content-Length");
  if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(*text);
}

// Owns one descriptor and closes it once, hence no copying. A negative value stands for a failed
// open and is left alone, so callers test get() after construction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes at an explicit offset and goes on after a short write: 100 bytes at offset 500 of which
// 60 are taken continue with 40 at 560. On failure errno is left for the caller.
bool write_all(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

// Reads [at, end) of an open file; the answer's body of a complete entry.
std::function<std::ptrdiff_t(char*, std::size_t)> file_reader(std::shared_ptr<Fd> file, std::uint64_t at,
                                                              std::uint64_t end) {
  // The callback keeps its own position between calls and shares the descriptor, so the file stays
  // readable even if the cache removes its name meanwhile.
  return [file = std::move(file), at, end](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
    if (at >= end) return 0;
    for (;;) {
      const ssize_t got = ::pread(file->get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at)),
                                  static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      // A file that ends before its promised length is a failure, not a normal end: 0 is kept for
      // the body being whole.
      if (got <= 0) return -1;
      at += static_cast<std::uint64_t>(got);
      return got;
    }
  };
}

}  // namespace

// One song's fetch into the cache, shared by the thread that fetches and
// the answers that read what has arrived.
struct Fetch {
  std::string name;
  CloudSong song;
  std::mutex mutex;
  std::condition_variable changed;
  bool head = false;      // the service's answer head is known
  int status = 0;         // 200 once bytes flow
  std::string reason;
  std::string error;
  bool ended = false;     // no more bytes will come
  bool complete = false;  // the cache holds the whole file
  AudioEntryState state;  // total, bytes written, content type
  bool no_space = false;  // a write found the disk full
  std::atomic<bool> stop{false};
  // Borrowed from run_fetch, which owns it, and set while the body is being read. It is changed
  // and used under the mutex, so that cancel cannot reach a response already destroyed.
  IncomingResponse* response = nullptr;

  // The flag is set before the pointer is looked at. Either the response is already published and
  // gets cancelled here, or run_fetch sees the flag before its first read.
  void cancel() {
    stop = true;
    std::lock_guard lock(mutex);
    if (response) response->cancel();
    changed.notify_all();
  }
};

// Held by shared pointer by CloudStreams and by each fetch thread, so a detached thread can
// outlive the CloudStreams object and still find its cache and mutex. Where two locks are needed,
// this mutex comes first, then a fetch's or the cache's.
struct CloudStreams::Shared {
  std::shared_ptr<HttpClient> client;
  AudioCache cache;
  mutable std::mutex mutex;
  std::condition_variable idle;
  // Counts threads, not map entries: a fetch replaced in the map still counts until its thread is
  // done.
  std::size_t running = 0;
  std::map<std::string, std::shared_ptr<Fetch>> fetches;  // running, by entry name
  std::string playing;                                    // entry names
  std::string ahead;
  // The song to fetch ahead once the playing song's fetch ends.
  std::optional<CloudSong> pending;
  // Entries being saved for offline, once per save waiting for them.
  std::multiset<std::string> saving;
  // Set by stop; save checks it so as not to start or repeat a fetch during shutdown.
  bool stopping = false;
  struct Handle {
    std::string id;
    std::string name;
    CloudSong song;
    std::shared_ptr<Fetch> fetch;  // the fetch the handle was opened with; null from the cache
  };
  std::deque<Handle> handles;  // newest last

  Shared(std::shared_ptr<HttpClient> c, std::filesystem::path folder) : client(std::move(c)), cache(std::move(folder)) {}

  // The caller holds the mutex. The result is what eviction must spare: running fetches, the
  // playing and the next song, and entries being saved.
  std::set<std::string> in_use_locked() const {
    std::set<std::string> names;
    for (const auto& [name, fetch] : fetches) names.insert(name);
    if (!playing.empty()) names.insert(playing);
    if (!ahead.empty()) names.insert(ahead);
    names.insert(saving.begin(), saving.end());
    return names;
  }
};

namespace {

using Shared = CloudStreams::Shared;

// Every exit of run_fetch comes through here, and save relies on that, as it waits for the end
// without a time limit. A head already published keeps its status, so a fetch that breaks midway
// still reads as 200 with an error text.
void finish(Fetch& fetch, int status, std::string reason, std::string error) {
  std::lock_guard lock(fetch.mutex);
  if (!fetch.head) {
    fetch.head = true;
    fetch.status = status;
    fetch.reason = std::move(reason);
  }
  // The first error is kept.
  if (fetch.error.empty()) fetch.error = std::move(error);
  fetch.ended = true;
  fetch.response = nullptr;
  fetch.changed.notify_all();
}

// Fetches the song from where its part ends, into the part, then makes the
// part the complete entry.
void run_fetch(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Fetch>& fetch) {
  // Runs on the fetch's own thread and takes the shared mutex just at the end, so a slow service
  // does not hold up other streams.
  AudioCache& cache = shared->cache;
  const std::string& name = fetch->name;
  Fd part(::open(cache.part_path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (part.get() < 0) return finish(*fetch, 0, "", os_error_text(errno));
  AudioEntryState state = cache.partial(name);
  // The second round is for a resume the service did not honour; it starts from an empty state and
  // so sends no Range header.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fetch->stop) return finish(*fetch, 0, "", "cancelled");
    // Only bytes known to be on disk count: the rest is fetched again.
    if (::ftruncate(part.get(), static_cast<off_t>(state.valid)) != 0) return finish(*fetch, 0, "", os_error_text(errno));
    // With 4194304 bytes kept this is "bytes=4194304-", the rest of the file from the first byte
    // not held.
    const std::string resume = "bytes=" + std::to_string(state.valid) + "-";
    auto sent = shared->client->send(stream_request(fetch->song, state.valid > 0 ? &resume : nullptr));
    if (auto* failure = std::get_if<HttpFailure>(&sent)) return finish(*fetch, 0, "", failure->text);
    std::unique_ptr<IncomingResponse> response = std::move(std::get<0>(sent));
    if (response->status == 206) {
      const auto range = parse_content_range(response->header("Content-Range"));
      // The answer must start exactly where the part ends and keep the known total. A part of a
      // 9,000,000 byte file met with a total of 9,500,000 is dropped, as joining the two would mix
      // different files.
      if (!range || range->first != state.valid || (state.total != 0 && range->total != state.total)) {
        // Not the file the part began: start again from its first byte.
        state = {};
        continue;
      }
      state.total = range->total;
    } else if (response->status == 200) {
      // The service sent the whole file, even if a range was asked for, so what the part held is
      // cut away and writing begins at 0.
      state.valid = 0;
      state.total = content_length(*response);
      if (::ftruncate(part.get(), 0) != 0) return finish(*fetch, 0, "", os_error_text(errno));
    } else if (response->status == 416 && state.valid > 0 && state.valid == state.total) {
      // Every byte had arrived before: only the last step was missing.
    } else if (response->status == 416) {
      // The service refuses the offset although the part is not known to be whole, so the part
      // cannot be trusted to belong to this file.
      state = {};
      continue;
    } else {
      // Other statuses are handed on as the service's refusal; the part and its record stay as
      // they are for a later try.
      return finish(*fetch, response->status, response->reason, "");
    }
    // A resumed part keeps the type it was recorded with.
    if (const auto type = response->header("Content-Type"); type && state.content_type.empty()) state.content_type = *type;
    {
      // Publishing the head wakes those waiting in opening_of and serve. A 206 is shown as 200
      // too, because to them the entry is one whole file whose first bytes are already there.
      std::lock_guard lock(fetch->mutex);
      fetch->head = true;
      fetch->status = 200;
      fetch->reason = "OK";
      fetch->state = state;
      fetch->response = response.get();
      fetch->changed.notify_all();
    }
    std::vector<char> buffer(kReadChunk);
    std::uint64_t unsynced = 0;
    // The data is synced before the record is written. In the other order a crash could leave a
    // record that counts bytes the disk does not hold.
    const auto save = [&] {
      ::fdatasync(part.get());
      cache.record(name, state);
      unsynced = 0;
    };
    while (response->status != 416) {
      if (fetch->stop) break;
      const std::ptrdiff_t got = response->read(buffer.data(), buffer.size());
      if (got == 0) break;
      // What arrived before the failure is recorded, so the next fetch resumes after it.
      if (got < 0) {
        save();
        return finish(*fetch, 200, "OK", response->error);
      }
      if (!write_all(part.get(), buffer.data(), static_cast<std::size_t>(got), state.valid)) {
        // Copied at once, because the calls below can change errno.
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT) {
          std::lock_guard lock(fetch->mutex);
          fetch->no_space = true;
        }
        save();
        return finish(*fetch, 200, "OK", os_error_text(error));
      }
      // Counts bytes written, which may be ahead of the record on disk: readers in this process
      // can read them before they are synced.
      state.valid += static_cast<std::uint64_t>(got);
      unsynced += static_cast<std::uint64_t>(got);
      {
        std::lock_guard lock(fetch->mutex);
        fetch->state.valid = state.valid;
        fetch->changed.notify_all();
      }
      // With full 256 KiB reads this comes every 16 reads, so a crash costs about 4 MiB of
      // fetching at most.
      if (unsynced >= kSyncEvery) save();
    }
    {
      std::lock_guard lock(fetch->mutex);
      // Reading is over, so a later cancel must find no response to act on.
      fetch->response = nullptr;
    }
    if (fetch->stop) {
      save();
      return finish(*fetch, 200, "OK", "cancelled");
    }
    // Without a stated length, the bytes that came before a clean end are taken as the whole file.
    // Failures and cancels have already returned.
    if (state.total == 0) state.total = state.valid;
    // With 5,000,000 bytes promised and 4,800,000 received, the part is kept and recorded, and the
    // next fetch asks from 4,800,000.
    if (state.valid != state.total) {
      save();
      return finish(*fetch, 200, "OK", "Load failed: the service ended the song early");
    }
    ::fdatasync(part.get());
    // The part is synced before this renames it, so the complete name does not appear ahead of its
    // data.
    const bool complete = cache.complete(name, state);
    {
      // Set before finish reports the end, because save reads this flag as soon as it sees the
      // fetch ended.
      std::lock_guard lock(fetch->mutex);
      fetch->complete = complete;
      fetch->state = state;
    }
    finish(*fetch, 200, "OK", complete ? "" : "the cache could not keep the song");
    std::lock_guard lock(shared->mutex);
    // This entry is still in the fetch map, since the thread removes it after this function
    // returns, so the new song is not evicted by its own arrival.
    cache.evict(shared->in_use_locked());
    return;
  }
  finish(*fetch, 0, "", "Load failed: the service answered no usable range");
}

// Starts the fetch of an entry unless one runs; the caller holds the mutex.
std::shared_ptr<Fetch> start_fetch(const std::shared_ptr<Shared>& shared, const std::string& name, const CloudSong& song) {
  // One fetch per entry, so that two threads do not write the same part. A fetch that has ended
  // can still be in the map until its thread removes it; it is replaced below.
  if (auto it = shared->fetches.find(name); it != shared->fetches.end()) {
    std::lock_guard lock(it->second->mutex);
    if (!it->second->ended) {
      // A newer token (after a space or session change) for later requests.
      it->second->song.token = song.token;
      return it->second;
    }
  }
  auto fetch = std::make_shared<Fetch>();
  fetch->name = name;
  fetch->song = song;
  shared->fetches[name] = fetch;
  ++shared->running;
  // The thread is detached and keeps both objects alive itself; the destructor follows it through
  // the running count.
  std::thread([shared, fetch] {
    run_fetch(shared, fetch);
    std::lock_guard lock(shared->mutex);
    // A newer fetch may have taken this name since this one ended; comparing the pointers keeps it
    // in the map.
    if (auto it = shared->fetches.find(fetch->name); it != shared->fetches.end() && it->second == fetch) shared->fetches.erase(it);
    // The waiting song starts when the playing one's fetch ends, by success or failure, but not
    // when that fetch was stopped.
    if (fetch->name == shared->playing && shared->pending && !fetch->stop) {
      const CloudSong next = *shared->pending;
      shared->pending.reset();
      // The song to fetch ahead may have changed or been cached in the meantime.
      if (audio_entry_name(next.key) == shared->ahead && !shared->cache.find(shared->ahead)) start_fetch(shared, shared->ahead, next);
    }
    // Lowered after a following fetch has raised it, under the same lock, so the destructor does
    // not see zero between the two.
    --shared->running;
    shared->idle.notify_all();
  }).detach();
  return fetch;
}

// Stops running fetches of entries other than the ones given; the caller
// holds the mutex.
void stop_others(Shared& shared, const std::set<std::string>& keep) {
  for (auto& [name, fetch] : shared.fetches) {
    // Cancelling just asks: the fetch stays in the map until its thread has wound up. Saves for
    // offline go on whatever is played.
    if (!keep.contains(name) && !shared.saving.contains(name)) fetch->cancel();
  }
}

// The service's own answer to the element's request, passed through.
StreamAnswer pass_through(Shared& shared, const CloudSong& song, const std::string* range) {
  // Used when the cache cannot help; nothing read here is written to disk.
  StreamAnswer answer;
  auto sent = shared.client->send(stream_request(song, range));
  if (std::holds_alternative<HttpFailure>(sent)) {
    // No answer came at all, which a gateway reports as 502.
    answer.status = 502;
    return answer;
  }
  std::shared_ptr<IncomingResponse> response = std::move(std::get<0>(sent));
  answer.status = response->status;
  // Other statuses go back without a body, length or type.
  if (response->status != 200 && response->status != 206) return answer;
  answer.length = content_length(*response);
  answer.content_type = response->header("Content-Type").value_or("application/octet-stream");
  if (auto value = response->header("Content-Range")) answer.headers.emplace_back("Content-Range", *value);
  std::uint64_t left = answer.length;
  // The callback shares the response, keeping the connection's body readable after this function
  // returns.
  answer.read = [response, left](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
    if (left == 0) return 0;
    const std::ptrdiff_t got = response->read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
    // Reached while bytes are still owed: 1000 promised and 600 delivered is a failure, not the
    // end.
    if (got <= 0) return -1;
    left -= static_cast<std::uint64_t>(got);
    return got;
  };
  return answer;
}

// The answer for a range of a file of `total` bytes, or nullopt when it is
// unsatisfiable (the answer is then set to 416).
std::optional<ByteRange> place_range(StreamAnswer& answer, const std::string* header, std::uint64_t total,
                                     const std::string& content_type) {
  // For 1000 bytes, "bytes=200-299" gives status 206, first 200, last 299 and length 100; without
  // a header the answer is 200 with bytes 0 to 999.
  ByteRange range = header ? parse_byte_range(*header, total) : ByteRange{};
  answer.content_type = content_type.empty() ? "application/octet-stream" : content_type;
  if (range.kind == ByteRange::Kind::unsatisfiable) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", content_range(range, total));
    return std::nullopt;
  }
  if (range.kind == ByteRange::Kind::partial) {
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", content_range(range, total));
  } else {
    answer.status = 200;
    range.first = 0;
    // Needs a total above 0, or this would wrap round. The callers keep to it: find gives no empty
    // file, and serve checks the total of a running fetch.
    range.last = total - 1;
  }
  answer.length = range.last - range.first + 1;
  return range;
}

}  // namespace

CloudStreams::CloudStreams(std::shared_ptr<HttpClient> client, std::filesystem::path cache_folder)
    : shared_(std::make_shared<Shared>(std::move(client), std::move(cache_folder))) {}

CloudStreams::~CloudStreams() {
  stop();
  std::unique_lock lock(shared_->mutex);
  // The wait has a limit, so closing cannot hang on a service that does not answer. Threads still
  // running then keep the shared state alive.
  shared_->idle.wait_for(lock, 5s, [&] { return shared_->running == 0; });
}

void CloudStreams::stop() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  // Cleared so that no ending fetch starts the next song during shutdown.
  shared_->pending.reset();
  for (auto& [name, fetch] : shared_->fetches) fetch->cancel();
}

AudioCache& CloudStreams::cache() { return shared_->cache; }

std::set<std::string> CloudStreams::in_use() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->in_use_locked();
}

namespace {

// A new handle for the entry, the oldest forgotten past the limit; the
// caller holds the mutex.
std::string add_handle(Shared& shared, const std::string& name, const CloudSong& song) {
  std::string id = new_file_token();
  // The fetch is left null here; open fills it in for a playing song that is not cached.
  shared.handles.push_back({id, name, song, nullptr});
  while (shared.handles.size() > kMaxHandles) shared.handles.pop_front();
  return id;
}

// What the service answered a fetch's request, once it did.
StreamOpening opening_of(Fetch& fetch, StreamOpening opening) {
  // Called without the shared mutex, as it can block for as long as kHeadWait.
  std::unique_lock lock(fetch.mutex);
  if (!fetch.changed.wait_for(lock, kHeadWait, [&] { return fetch.head; })) {
    opening.error = "Load failed: timeout";
  } else {
    opening.status = fetch.status;
    opening.reason = fetch.reason;
    // Status 0 means the service gave no HTTP answer, so the fetch's error is the one thing to
    // report.
    if (fetch.status == 0) opening.error = fetch.error;
  }
  // The page gets no handle for a song it cannot play. The handle itself stays in the list until
  // newer ones push it out.
  if (opening.status != 200) opening.handle.clear();
  return opening;
}

}  // namespace

// Records the song as playing or next, stops fetches that serve neither, then uses the cache or
// starts a fetch. The choice is made under one lock, so two opens cannot interleave; waiting for
// the service comes after it is released.
StreamOpening CloudStreams::open(const CloudSong& song, bool ahead, bool now, bool early, bool with_handle) {
  const std::string name = audio_entry_name(song.key);
  StreamOpening opening;
  std::shared_ptr<Fetch> fetch;
  {
    std::lock_guard lock(shared_->mutex);
    // Each open replaces the earlier plan, so a song left waiting by a previous call does not
    // start later.
    shared_->pending.reset();
    if (ahead) {
      shared_->ahead = name;
    } else {
      shared_->playing = name;
      // When the song fetched ahead is now played, its fetch carries on as the playing one.
      if (shared_->ahead == name) shared_->ahead.clear();
    }
    stop_others(*shared_, {shared_->playing, shared_->ahead});
    if (ahead) {
      // Fetched into the cache: nothing to wait for. A handle, when asked
      // for, serves the cache or the fetch ahead as it arrives.
      opening.status = 200;
      opening.reason = "OK";
      if (with_handle) opening.handle = add_handle(*shared_, name, song);
      if (shared_->cache.find(name)) {
        opening.cached = true;
        return opening;
      }
      const auto playing = shared_->fetches.find(shared_->playing);
      // Busy means that another song, the playing one, is still being fetched. Unless the caller
      // wants it now, the next song waits so that the two do not share the link.
      const bool busy = shared_->playing != name && playing != shared_->fetches.end() && !playing->second->stop;
      if (busy && !now) shared_->pending = song;
      else start_fetch(shared_, name, song);
      return opening;
    }
    opening.handle = add_handle(*shared_, name, song);
    if (shared_->cache.find(name)) {
      opening.status = 200;
      opening.reason = "OK";
      opening.cached = true;
      return opening;
    }
    fetch = start_fetch(shared_, name, song);
    // The newest handle is still the one added above, as the mutex has been held since.
    shared_->handles.back().fetch = fetch;
  }
  if (early) {
    // The element may ask at once; its request waits for the answer head.
    opening.pending = true;
    return opening;
  }
  // By now the mutex is released, so other streams can be opened and served during the wait.
  return opening_of(*fetch, std::move(opening));
}

// Blocks until the song is completely on disk and pinned, or has failed. It joins a fetch that
// playback already started instead of fetching twice.
OfflineSave CloudStreams::save(const CloudSong& song) {
  const std::string name = audio_entry_name(song.key);
  OfflineSave result;
  // A second try when the fetch joined was one a play had already stopped.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Fetch> fetch;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopping) {
        result.error = "cancelled";
        return result;
      }
      if (const auto complete = shared_->cache.find(name)) {
        shared_->cache.pin(name, song.key);
        result = OfflineSave{true, 200, "OK", "", false, complete->size};
        return result;
      }
      // Marked before the fetch starts, so that a song opened meanwhile neither stops it nor
      // evicts its files.
      shared_->saving.insert(name);
      fetch = start_fetch(shared_, name, song);
    }
    bool cancelled = false;
    {
      std::unique_lock lock(fetch->mutex);
      // There is no time limit, as a large song may take long; the wait relies on run_fetch ending
      // every fetch through finish.
      fetch->changed.wait(lock, [&] { return fetch->ended; });
      result.status = fetch->status;
      result.reason = fetch->reason;
      result.error = fetch->error;
      result.no_space = fetch->no_space;
      result.size = fetch->state.total;
      result.saved = fetch->complete;
      // A stop that came after the file was complete does not count as cancelled.
      cancelled = fetch->stop && !fetch->complete;
    }
    std::lock_guard lock(shared_->mutex);
    // Pinned before the saving mark goes, under the same lock, so no eviction that follows the
    // in-use list finds the entry unprotected in between.
    if (result.saved) shared_->cache.pin(name, song.key);
    // Erases one mark by its iterator. Erasing by name would also drop the marks of other saves
    // waiting for the same song.
    shared_->saving.erase(shared_->saving.find(name));
    // Only a cancelled fetch is worth a second try; a refusal, a full disk or a shutdown is
    // reported at once.
    if (result.saved || !cancelled || shared_->stopping) return result;
  }
  return result;
}

StreamOpening CloudStreams::status(std::string_view handle) {
  std::shared_ptr<Fetch> fetch;
  StreamOpening opening;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = std::find_if(shared_->handles.begin(), shared_->handles.end(), [&](const auto& h) { return h.id == handle; });
    if (it == shared_->handles.end()) {
      opening.error = "the stream is no longer open";
      return opening;
    }
    opening.handle = it->id;
    fetch = it->fetch;
  }
  // A handle that carries no fetch is reported as cached, with nothing to wait for.
  if (!fetch) {
    opening.status = 200;
    opening.reason = "OK";
    opening.cached = true;
    return opening;
  }
  return opening_of(*fetch, std::move(opening));
}

// Tries the complete file, then the running fetch's part, then the service. The handle's data is
// copied out under the lock, so the waiting and file work below do not block other streams.
StreamAnswer CloudStreams::serve(std::string_view handle, const std::string* range) {
  std::string name;
  CloudSong song;
  std::shared_ptr<Fetch> fetch;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = std::find_if(shared_->handles.begin(), shared_->handles.end(), [&](const auto& h) { return h.id == handle; });
    if (it == shared_->handles.end()) return StreamAnswer{};
    name = it->name;
    song = it->song;
    fetch = it->fetch;
    // A fetch running now takes the place of the one the handle was opened with. This also finds
    // the fetch for a handle opened ahead, which carries none.
    if (auto running = shared_->fetches.find(name); running != shared_->fetches.end()) fetch = running->second;
  }
  if (fetch) {
    // A stream handed out before the service answered: wait for its answer.
    std::unique_lock lock(fetch->mutex);
    fetch->changed.wait_for(lock, kHeadWait, [&] { return fetch->head; });
    // A refusal such as 404 is passed on. Status 0, no answer, goes on to the cache and then to a
    // request of its own.
    if (fetch->head && fetch->status != 200 && fetch->status != 0) {
      StreamAnswer refused;
      refused.status = fetch->status;
      return refused;
    }
  }
  StreamAnswer answer;
  // Looked up after the wait, as the fetch may have completed the file in the meantime.
  if (auto complete = shared_->cache.find(name)) {
    auto file = std::make_shared<Fd>(::open(complete->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file->get() >= 0) {
      const auto placed = place_range(answer, range, complete->size, complete->content_type);
      // The range's last byte is included, while the reader stops before its end, hence the one
      // added: bytes 200 to 299 are read as 200 up to 300.
      if (placed) answer.read = file_reader(file, placed->first, placed->last + 1);
      return answer;
    }
  }
  AudioEntryState state;
  bool usable = false;
  if (fetch) {
    std::lock_guard lock(fetch->mutex);
    state = fetch->state;
    // An ended fetch brings no more bytes, and without a total no range can be placed; both cases
    // go to the service.
    usable = fetch->head && fetch->status == 200 && !fetch->ended && state.total > 0;
  }
  if (!usable) return pass_through(*shared_, song, range);
  const auto placed = place_range(answer, range, state.total, state.content_type);
  if (!placed) return answer;
  // With 2,000,000 bytes held the border is 3,048,576: a seek to 2,500,000 waits for the fetch,
  // one to 5,000,000 gets its own request.
  if (placed->first > state.valid + kWaitAhead) return pass_through(*shared_, song, range);
  // The descriptor follows the file and not its name, so reading goes on when the fetch renames
  // the part to the complete file.
  auto part = std::make_shared<Fd>(::open(shared_->cache.part_path(name).c_str(), O_RDONLY | O_CLOEXEC));
  if (part->get() < 0) return pass_through(*shared_, song, range);
  // Bytes of the part as the fetch writes them.
  std::uint64_t at = placed->first;
  const std::uint64_t end = placed->last + 1;
  answer.read = [fetch, part, at, end, first = true](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
    if (at >= end) return 0;
    // The first read from 0 of a long song waits for 131072 bytes, or for the range's end if that
    // is nearer; later reads wait for one new byte.
    const std::uint64_t until = first ? std::min(end, at + kFirstBurst) : at + 1;
    first = false;
    std::uint64_t have = 0;
    {
      std::unique_lock lock(fetch->mutex);
      // Waking at the fetch's end matters too: bytes that arrived before a failure are still
      // handed out. A wait that runs out fails the read.
      if (!fetch->changed.wait_for(lock, kBytesWait, [&] { return fetch->state.valid >= until || fetch->ended; })) return -1;
      have = fetch->state.valid;
    }
    if (have <= at) return -1;  // the fetch ended before these bytes
    // Held to the smallest of the buffer, the bytes written so far and the bytes left in the
    // range. At 1000, with 1500 written and the end at 5000, at most 500 are read.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({size, have - at, end - at}));
    for (;;) {
      const ssize_t got = ::pread(part->get(), buffer, wanted, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return -1;
      at += static_cast<std::uint64_t>(got);
      return got;
    }
  };
  return answer;
}

namespace {

Json cache_info(CloudStreams& streams) {
  return Json{{"size", streams.cache().size()}, {"limit", streams.cache().limit()}, {"pinned", streams.cache().pinned_size()}};
}

// Throws std::invalid_argument on a token that cannot go into a header; the two commands that call
// it turn that into a failed command.
CloudSong song_of(const Args& args, const char* command) {
  const Json& raw = args.raw();
  CloudSong song;
  song.key.service = args.text("service");
  song.key.space = raw.value("space", "");
  song.key.song = static_cast<std::int64_t>(args.unsigned_integer("songId"));
  song.key.version = raw.value("version", "");
  song.token = raw.value("token", "");
  // The token goes into the Authorization header as it stands, so it is checked before any request
  // is built.
  if (!header_safe(song.token)) throw std::invalid_argument(std::string("invalid args `token` for command `") + command + "`");
  return song;
}

Json offline_songs(CloudStreams& streams) {
  Json songs = Json::array();
  for (const PinnedAudio& pinned : streams.cache().pinned()) {
    songs.push_back(Json{{"name", pinned.name},
                         {"service", pinned.key.service},
                         {"space", pinned.key.space},
                         {"songId", pinned.key.song},
                         {"version", pinned.key.version},
                         {"size", pinned.size}});
  }
  // This size also counts unfinished parts of pinned songs, so it can exceed the sum of the listed
  // sizes.
  return Json{{"songs", songs}, {"size", streams.cache().pinned_size()}};
}

// {status, statusText, address, handle, cached, pending}; a failure before
// any answer is the command's failure.
CommandResult opening_answer(const StreamOpening& opening, const std::string& base) {
  // A refusal such as 404 is still a successful command, with its status and a null address; the
  // command fails when there was no answer and an error says why.
  if (!opening.error.empty() && opening.status == 0) return command_fail(opening.error);
  Json address = nullptr;
  Json handle = nullptr;
  if (!opening.handle.empty()) {
    address = base + "streams/" + opening.handle;
    handle = opening.handle;
  }
  return command_ok(Json{{"status", opening.status},
                         {"statusText", opening.reason},
                         {"address", address},
                         {"handle", handle},
                         {"cached", opening.cached},
                         {"pending", opening.pending}});
}

void apply_limit(CloudStreams& streams, const Json& raw) {
  // A negative, fractional or missing limit changes nothing. A new one is applied at once, sparing
  // the entries in use.
  if (raw.contains("limit") && raw["limit"].is_number_unsigned()) {
    streams.cache().set_limit(raw["limit"].get<std::uint64_t>());
    streams.cache().evict(streams.in_use());
  }
}

}  // namespace

// Each command holds the streams by shared pointer, so they live as long as any command does. The
// address base is a function called per answer, not a text fixed when the commands are made.
std::vector<CommandSpec> cloud_stream_commands(std::shared_ptr<CloudStreams> streams,
                                               std::function<std::string()> address_base) {
  std::vector<CommandSpec> specs;
  specs.push_back({"open_cloud_stream", CommandThread::worker, [streams, address_base](const Args& args, Services&) {
                     const Json& raw = args.raw();
                     CloudSong song;
                     try {
                       song = song_of(args, "open_cloud_stream");
                     } catch (const std::invalid_argument& failure) {
                       return command_fail(failure.what());
                     }
                     apply_limit(*streams, raw);
                     // Without further arguments the song is opened for playing and the command
                     // waits for the service's answer head. "now" matters just for songs opened
                     // ahead, which start at once unless it is false.
                     return opening_answer(streams->open(song, raw.value("ahead", false), raw.value("now", true),
                                                         raw.value("early", false), raw.value("handle", false)),
                                           address_base());
                   }});
  specs.push_back({"cloud_stream_status", CommandThread::worker, [streams, address_base](const Args& args, Services&) {
                     return opening_answer(streams->status(args.text("handle")), address_base());
                   }});
  specs.push_back({"audio_cache_info", CommandThread::worker, [streams](const Args& args, Services&) {
                     apply_limit(*streams, args.raw());
                     return command_ok(cache_info(*streams));
                   }});
  specs.push_back({"save_offline_song", CommandThread::worker, [streams](const Args& args, Services&) {
                     CloudSong song;
                     try {
                       song = song_of(args, "save_offline_song");
                     } catch (const std::invalid_argument& failure) {
                       return command_fail(failure.what());
                     }
                     const OfflineSave saved = streams->save(song);
                     return command_ok(Json{{"saved", saved.saved},
                                            {"status", saved.status},
                                            {"statusText", saved.reason},
                                            {"error", saved.error},
                                            {"noSpace", saved.no_space},
                                            {"size", saved.size}});
                   }});
  specs.push_back({"offline_songs", CommandThread::worker,
                   [streams](const Args&, Services&) { return command_ok(offline_songs(*streams)); }});
  // {names: [...]} or {all: true}; `keep` leaves their files as ordinary
  // cache entries, else they are removed.
  specs.push_back({"remove_offline_songs", CommandThread::worker, [streams](const Args& args, Services&) {
                     const Json& raw = args.raw();
                     const bool keep = raw.value("keep", false);
                     std::vector<std::string> names;
                     if (raw.value("all", false)) {
                       for (const PinnedAudio& pinned : streams->cache().pinned()) names.push_back(pinned.name);
                     } else if (raw.contains("names") && raw["names"].is_array()) {
                       for (const Json& name : raw["names"]) {
                         if (name.is_string()) names.push_back(name.get<std::string>());
                       }
                     }
                     for (const std::string& name : names) streams->cache().unpin(name, !keep);
                     // Kept files count against the limit again once unpinned, so the cache may
                     // have to shrink here.
                     if (keep) streams->cache().evict(streams->in_use());
                     return command_ok(offline_songs(*streams));
                   }});
  specs.push_back({"clear_audio_cache", CommandThread::worker, [streams](const Args&, Services&) {
                     // Pinned songs and those in use stay, so the size reported next need not be
                     // 0.
                     streams->cache().clear(streams->in_use());
                     return command_ok(cache_info(*streams));
                   }});
  return specs;
}

}  // namespace sonwick
