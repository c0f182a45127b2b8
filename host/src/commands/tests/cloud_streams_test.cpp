/*
 * Drives the song streams and their disk cache against a fake HTTP service, with each test working
 * in its own temporary directory. A test opens a song, serves the returned handle with or without
 * a Range header, drains the body and compares it with generated bytes. The fake logs one entry
 * per request, so an unchanged count shows that an answer came from the cache or from a fetch
 * already running. Holding the fake stops a whole-file answer after its first bytes, and a test
 * must release it before draining such a body or waiting for the finished file. The cache tests
 * need no service: they place entries of known size and age and check what remains.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <fstream>
#include <map>
#include <mutex>

#include "commands/cloud_streams.hpp"
#include "commands/tests/temp_dir.hpp"
#include "core/byte_range.hpp"

namespace sonwick {
namespace {

using testing::TempDir;

// Derives each byte from its index, so that bytes served from a wrong offset do not match. With i
// * 131 alone the pattern would repeat after 256 bytes and hide a shift by that much; i / 997
// moves it on every 997 bytes. Index 2 gives 262 & 0xFF = 6, and index 997 gives 130608 & 0xFF =
// 48 instead of 47.
std::string song_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
  return bytes;
}

// The service's stream of one song, answering ranges. A whole-file answer
// can be held after its first bytes until released, or cut short.
class FakeService final : public HttpClient {
 public:
  explicit FakeService(std::string bytes) : bytes_(std::move(bytes)) {}

  std::variant<std::unique_ptr<IncomingResponse>, HttpFailure> send(const OutgoingRequest& request) override {
    std::string range;
    for (const auto& [name, value] : request.headers) {
      if (name == "Range") range = value;
    }
    {
      // Requests can come from fetch threads while the test thread reads the logs, so both logs
      // are appended under one lock. This happens before the refusal check, so refused requests
      // count too.
      std::lock_guard lock(mutex_);
      ranges_.push_back(range);
      // Takes the value of the first header whatever its name, so the "Bearer secret" expectation
      // holds only while the authorization is sent first.
      authorizations_.push_back(request.headers.empty() ? "" : request.headers.front().second);
    }
    auto response = std::make_unique<Response>(*this);
    if (refuse_ != 0) {
      response->status = refuse_;
      response->reason = refuse_ == 401 ? "Unauthorized" : "Forbidden";
      return std::unique_ptr<IncomingResponse>(std::move(response));
    }
    // Whatever does not parse as a partial range falls through to the 200 answer with the full
    // file.
    const ByteRange asked = range.empty() ? ByteRange{} : parse_byte_range(range, bytes_.size());
    std::size_t first = 0;
    std::size_t length = bytes_.size();
    response->status = 200;
    if (asked.kind == ByteRange::Kind::partial) {
      response->status = 206;
      first = asked.first;
      length = asked.length();
      response->headers["Content-Range"] = content_range(asked, bytes_.size());
    }
    // Marks the answers that can be held or cut. A range answer has status 206 even when it starts
    // at 0, so it is never held or cut.
    response->whole = first == 0 && response->status == 200;
    response->body = bytes_.substr(first, length);
    // Shortens the body only; Content-Length below still announces the full length. A song of
    // 9,000,000 bytes cut at 5,000,000 thus promises 4,000,000 bytes that never come. The cut must
    // not exceed the song's size, or resize would pad the body with zeros.
    if (cut_at_ && response->whole) response->body.resize(*cut_at_);
    response->headers["Content-Length"] = std::to_string(length);
    response->headers["Content-Type"] = "audio/flac";
    return std::unique_ptr<IncomingResponse>(std::move(response));
  }

  void refuse(int status) { refuse_ = status; }
  void cut_whole_answers_at(std::size_t bytes) { cut_at_ = bytes; }
  void hold_whole_answers() { held_ = true; }
  // The flag changes under the mutex that the waiting reads hold while they check it, so no reader
  // can miss the wake-up between its check and its sleep.
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, since a fetch may append while the caller looks at the
  // list.
  std::vector<std::string> ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  std::vector<std::string> authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }

 private:
  struct Response final : IncomingResponse {
    explicit Response(FakeService& service) : service(service) {}
    // A reference, not a share of ownership: the service has to outlive its responses, because
    // read and cancel use its mutex and condition.
    FakeService& service;
    std::map<std::string, std::string> headers;
    std::string body;
    std::size_t at = 0;
    bool whole = false;
    bool cancelled = false;
    std::optional<std::string> header(std::string_view name) const override {
      auto it = headers.find(std::string(name));
      return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::ptrdiff_t read(char* buffer, std::size_t size) override {
      // A held answer gives its first 64 KiB, then waits.
      if (whole && at >= 65536) {
        // Waits for release or for a cancel. Without the second condition, a fetch given up while
        // held would block its thread until someone released the service.
        std::unique_lock lock(service.mutex_);
        service.changed_.wait(lock, [&] { return !service.held_ || cancelled; });
      }
      if (cancelled) {
        error = "cancelled";
        return -1;
      }
      if (at >= body.size()) {
        // The shortened body has been handed out in full by now; a cut answer then ends in an
        // error where a complete one ends with 0.
        if (whole && service.cut_at_) {
          error = "Load failed: connection reset";
          return -1;
        }
        return 0;
      }
      // Gives at most 64 KiB a call, so a large buffer cannot carry the reader past the point
      // where a held answer stops. A body of 70,000 bytes read with a large buffer comes as 65,536
      // and then 4,464.
      const std::size_t n = std::min({size, body.size() - at, std::size_t{65536}});
      std::memcpy(buffer, body.data() + at, n);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    // Wakes a read that is waiting in the hold; it then returns -1 with the error "cancelled".
    void cancel() override {
      std::lock_guard lock(service.mutex_);
      cancelled = true;
      service.changed_.notify_all();
    }
  };

  std::string bytes_;
  // 0 means that requests are answered; another value is the status of each refusal.
  int refuse_ = 0;
  std::optional<std::size_t> cut_at_;
  bool held_ = false;
  // Mutable because the const getters lock it as well.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // One entry per request in order of arrival, empty for a request without a Range header.
  std::vector<std::string> ranges_;
  std::vector<std::string> authorizations_;
};

// The token "secret" reaches the service as "Bearer secret". The version is part of the key, so
// another version makes another cache entry.
CloudSong song(std::int64_t id, std::string version = "v1") {
  return CloudSong{AudioKey{"http://music.test", "space-1", id, std::move(version)}, "secret"};
}

// The whole body of an answer.
std::string body_of(StreamAnswer& answer) {
  std::string out;
  // An answer without a body has an empty function, and calling that would throw.
  if (!answer.read) return out;
  char buffer[70000];
  for (;;) {
    const std::ptrdiff_t got = answer.read(buffer, sizeof buffer);
    if (got <= 0) {
      // Appends a marker to the bytes that did arrive, so a broken body cannot pass for one that
      // was merely short.
      if (got < 0) out += "<failed>";
      return out;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits (at most 10 s) until the condition holds: the fetch threads finish
// their last step after the bytes were read.
template <class Condition>
void wait_until(Condition holds) {
  // Uses the steady clock, which changes to the system time do not move. Running out of time is
  // not reported here: the caller's next expectation has to fail instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Waits until an entry's fetch has made it a complete file.
void wait_until_cached(CloudStreams& streams, const std::string& name) {
  // Works because the file appears under its audio path only on completion; until then the bytes
  // lie under the part path.
  wait_until([&] { return std::filesystem::exists(streams.cache().audio_path(name)); });
}

// The hold keeps the fetch at 64 KiB of 3,000,000 bytes, so the range at 2,500,000 cannot come
// from it. The range answer is not held, which is why it can be drained before the release.
TEST(CloudStreams, PlaysWhileFetchingAndAnswersAFarRangeFromTheServiceAsAsked) {
  TempDir dir;
  const std::string bytes = song_bytes(3'000'000);
  auto service = std::make_shared<FakeService>(bytes);
  service->hold_whole_answers();
  CloudStreams streams(service, dir.path());
  const StreamOpening opening = streams.open(song(7), false);
  ASSERT_EQ(200, opening.status);
  ASSERT_FALSE(opening.handle.empty());
  EXPECT_FALSE(opening.cached);

  // Far beyond what has arrived: the element's own range goes to the service.
  const std::string far = "bytes=2500000-2500099";
  StreamAnswer seek = streams.serve(opening.handle, &far);
  EXPECT_EQ(206, seek.status);
  EXPECT_EQ(bytes.substr(2'500'000, 100), body_of(seek));
  EXPECT_EQ(far, service->ranges().back());
  EXPECT_EQ("Bearer secret", service->authorizations().back());

  // From the start: the bytes of the fetch, as they arrive.
  const std::string near = "bytes=10-";
  StreamAnswer start = streams.serve(opening.handle, &near);
  EXPECT_EQ(206, start.status);
  // Status and length are known before the bytes have arrived: 3,000,000 - 10 = 2,999,990.
  EXPECT_EQ(bytes.size() - 10, start.length);
  // Has to come before body_of, which would otherwise wait on the held fetch in this same thread.
  service->release();
  EXPECT_EQ(bytes.substr(10), body_of(start));
  // One request for the fetch and one for the far range; the near range joined the running fetch.
  EXPECT_EQ(2u, service->ranges().size());
}

TEST(CloudStreams, TheFirstBytesOfARunningFetchReachTheElementTogether) {
  TempDir dir;
  const std::string bytes = song_bytes(1'000'000);
  auto service = std::make_shared<FakeService>(bytes);
  // The service gives 64 KiB, then waits.
  service->hold_whole_answers();
  CloudStreams streams(service, dir.path());
  const StreamOpening opening = streams.open(song(8), false);
  ASSERT_EQ(200, opening.status);
  StreamAnswer answer = streams.serve(opening.handle, nullptr);
  ASSERT_EQ(200, answer.status);

  // The first read waits for the first 128 KiB instead of giving the 64 KiB at hand.
  std::vector<char> buffer(512 * 1024);
  std::ptrdiff_t first = 0;
  // The read blocks until enough has arrived, so it runs on its own thread while this one releases
  // the service. The join must precede any look at `first` and `buffer`.
  std::thread reader([&] { first = answer.read(buffer.data(), buffer.size()); });
  service->release();
  reader.join();
  // A lower bound only, since more than 131,072 bytes may have arrived by the time the read wakes.
  ASSERT_GE(first, 128 * 1024);
  EXPECT_EQ(bytes.substr(0, static_cast<std::size_t>(first)), std::string(buffer.data(), static_cast<std::size_t>(first)));
  // Later reads give what has arrived.
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(first)), body_of(answer));
}

TEST(CloudStreams, ACachedSongPlaysAgainWithoutAskingTheService) {
  TempDir dir;
  const std::string bytes = song_bytes(300'000);
  auto service = std::make_shared<FakeService>(bytes);
  CloudStreams streams(service, dir.path());
  const std::string name = audio_entry_name(song(7).key);
  ASSERT_EQ(200, streams.open(song(7), false).status);
  // Without this wait the next open could find the fetch still running and not report the song as
  // cached.
  wait_until_cached(streams, name);
  const std::size_t asked = service->ranges().size();

  // The empty string stands for a request without a Range header; the other asks for the last 10
  // of 300,000 bytes.
  for (const char* range : {"", "bytes=299990-"}) {
    const StreamOpening again = streams.open(song(7), false);
    EXPECT_TRUE(again.cached);
    // A named string, because serve takes a pointer to the header.
    const std::string header = range;
    StreamAnswer answer = streams.serve(again.handle, header.empty() ? nullptr : &header);
    EXPECT_EQ(header.empty() ? 200 : 206, answer.status);
    EXPECT_EQ(header.empty() ? bytes : bytes.substr(299'990), body_of(answer));
  }
  EXPECT_EQ(asked, service->ranges().size());
  // Another version of the song is another file.
  EXPECT_FALSE(streams.open(song(7, "v2"), false).cached);
  EXPECT_EQ(asked + 1, service->ranges().size());
}

// Two runs share one directory: the first loses its connection at 5,000,000 of 9,000,000 bytes,
// and the second continues from the bytes on disk.
TEST(CloudStreams, ACutFetchIsNeverServedWholeAndResumesFromWhatItKept) {
  TempDir dir;
  const std::string bytes = song_bytes(9'000'000);
  auto service = std::make_shared<FakeService>(bytes);
  service->cut_whole_answers_at(5'000'000);
  const std::string name = audio_entry_name(song(7).key);
  {
    CloudStreams streams(service, dir.path());
    const StreamOpening opening = streams.open(song(7), false);
    StreamAnswer answer = streams.serve(opening.handle, nullptr);
    const std::string got = body_of(answer);
    EXPECT_TRUE(got.ends_with("<failed>"));
    EXPECT_FALSE(streams.cache().find(name));
  }
  // A new run: the bytes synced before the cut are kept, the rest is asked for.
  CloudStreams streams(service, dir.path());
  // Read before the song is opened again, because the resumed fetch adds to the part.
  const std::uint64_t kept = streams.cache().partial(name).valid;
  EXPECT_GT(kept, 0u);
  // Only bounds are checked, as the count depends on how much was recorded before the cut.
  EXPECT_LE(kept, 5'000'000u);
  const StreamOpening opening = streams.open(song(7), false);
  ASSERT_EQ(200, opening.status);
  StreamAnswer answer = streams.serve(opening.handle, nullptr);
  // The cut is still set on the service but spares the resumed request, whose answer is a 206. The
  // body joins the kept bytes with the fetched rest.
  EXPECT_EQ(bytes, body_of(answer));
  // If 4,000,000 bytes were kept, the request reads "bytes=4000000-".
  EXPECT_EQ("bytes=" + std::to_string(kept) + "-", service->ranges().back());
  wait_until_cached(streams, name);
  ASSERT_TRUE(streams.cache().find(name));
  EXPECT_EQ(bytes.size(), streams.cache().find(name)->size);
}

TEST(CloudStreams, TheNextSongIsFetchedAheadOnceThePlayingOneIsWholeOrAtOnceWhenAsked) {
  TempDir dir;
  const std::string bytes = song_bytes(300'000);
  auto service = std::make_shared<FakeService>(bytes);
  service->hold_whole_answers();
  CloudStreams streams(service, dir.path());
  ASSERT_EQ(200, streams.open(song(1), false).status);
  // Song 2 waits for song 1, which is held by the service.
  const StreamOpening later = streams.open(song(2), true, false);
  EXPECT_EQ(200, later.status);
  // No handle: the song is only queued behind the playing one, and there is nothing to serve yet.
  // The request count below confirms that the service was not asked for it.
  EXPECT_TRUE(later.handle.empty());
  EXPECT_EQ(1u, service->ranges().size());
  service->release();
  wait_until_cached(streams, audio_entry_name(song(1).key));
  wait_until_cached(streams, audio_entry_name(song(2).key));
  EXPECT_TRUE(streams.open(song(2), false).cached);
  EXPECT_EQ(2u, service->ranges().size());
  // Asked for at once (the playing song is about to end): fetched now.
  service->hold_whole_answers();
  ASSERT_EQ(200, streams.open(song(3), false).status);
  streams.open(song(4), true, true);
  // The request for song 4 may go out after open has returned. It must arrive while song 3 is
  // still held, which shows that it did not wait for song 3 to finish.
  wait_until([&] { return service->ranges().size() >= 4; });
  EXPECT_EQ(4u, service->ranges().size());
  service->release();
}

TEST(CloudStreams, ASongFetchedAheadWithAHandleServesItsBytesAndLeavesThePlayingFetchRunning) {
  TempDir dir;
  const std::string bytes = song_bytes(300'000);
  auto service = std::make_shared<FakeService>(bytes);
  service->hold_whole_answers();
  CloudStreams streams(service, dir.path());
  const StreamOpening playing = streams.open(song(1), false);
  ASSERT_EQ(200, playing.status);
  // Fetches song 2 ahead, at once and with a handle, while song 1 is held. Unlike the queued song
  // of the previous test, it can be served before it is cached.
  const StreamOpening next = streams.open(song(2), true, true, false, true);
  EXPECT_EQ(200, next.status);
  ASSERT_FALSE(next.handle.empty());
  StreamAnswer current = streams.serve(playing.handle, nullptr);
  StreamAnswer ahead = streams.serve(next.handle, nullptr);
  service->release();
  // Both fetches ran to their end: the playing song was not given up for the next one.
  EXPECT_EQ(bytes, body_of(current));
  EXPECT_EQ(bytes, body_of(ahead));
  // One request per song: neither fetch was cancelled and started again.
  EXPECT_EQ(2u, service->ranges().size());
  wait_until_cached(streams, audio_entry_name(song(2).key));
  // Once cached, a handle asked for ahead serves the file.
  const StreamOpening cached = streams.open(song(2), true, true, false, true);
  EXPECT_TRUE(cached.cached);
  StreamAnswer again = streams.serve(cached.handle, nullptr);
  EXPECT_EQ(bytes, body_of(again));
  EXPECT_EQ(2u, service->ranges().size());
}

TEST(CloudStreams, RefusalsOfTheServiceReachThePageWithTheirStatus) {
  for (const int status : {401, 403}) {
    TempDir dir;
    auto service = std::make_shared<FakeService>(song_bytes(1000));
    service->refuse(status);
    CloudStreams streams(service, dir.path());
    const StreamOpening opening = streams.open(song(7), false);
    EXPECT_EQ(status, opening.status);
    EXPECT_TRUE(opening.handle.empty());
    EXPECT_FALSE(streams.cache().find(audio_entry_name(song(7).key)));
    // Handed out before the answer: the element gets the refusal, and so does the page.
    const StreamOpening early = streams.open(song(8), false, true, true);
    // Pending means that open returned before the service had answered, so the refusal can only
    // show up later, through serve and status.
    ASSERT_TRUE(early.pending);
    ASSERT_FALSE(early.handle.empty());
    EXPECT_EQ(status, streams.serve(early.handle, nullptr).status);
    EXPECT_EQ(status, streams.status(early.handle).status);
  }
}

// The temporary stream closes at the end of the statement, so the file has its full size when the
// function returns.
void write_file(const std::filesystem::path& path, std::size_t size) { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }

// Backdates the write time, which is what eviction takes as the time of the last play.
void set_age(const std::filesystem::path& path, int seconds_ago) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// A complete entry of `size` bytes, last played `seconds_ago`.
void put_entry(AudioCache& cache, const std::string& name, std::size_t size, int seconds_ago) {
  // Completion works on the part file, so that has to exist with the recorded size first. The age
  // is set last, on the file that completion produced.
  write_file(cache.part_path(name), size);
  ASSERT_TRUE(cache.complete(name, AudioEntryState{size, size, "audio/flac"}));
  set_age(cache.audio_path(name), seconds_ago);
}

// Three entries of 100 bytes exceed the limit of 250. "older" would go first but is named as in
// use, so "old" goes; the 200 bytes left fit, and "new" stays. Clearing then ignores the limit and
// keeps only the names it is given.
TEST(AudioCache, EvictsTheLeastRecentlyPlayedUntilItFitsButKeepsWhatIsInUse) {
  TempDir dir;
  AudioCache cache(dir.path(), 250);
  put_entry(cache, "old", 100, 300);
  put_entry(cache, "older", 100, 400);
  put_entry(cache, "new", 100, 10);
  // Completing an entry does not evict by itself: the total may exceed the limit until evict is
  // called.
  EXPECT_EQ(300u, cache.size());
  cache.evict({"older"});
  EXPECT_TRUE(cache.find("older"));
  EXPECT_FALSE(cache.find("old"));
  EXPECT_TRUE(cache.find("new"));
  cache.clear({"new"});
  EXPECT_EQ(100u, cache.size());
  EXPECT_TRUE(cache.find("new"));
}

TEST(AudioCache, NamesDifferByServiceSpaceSongAndVersion) {
  const AudioKey base{"http://a", "1", 7, "v1"};
  const std::string name = audio_entry_name(base);
  EXPECT_EQ(name, audio_entry_name(base));
  // Each key differs from the base in exactly one field, so a field left out of the name would
  // show up as an equal name.
  for (const AudioKey& other : {AudioKey{"http://b", "1", 7, "v1"}, AudioKey{"http://a", "2", 7, "v1"},
                                AudioKey{"http://a", "1", 8, "v1"}, AudioKey{"http://a", "1", 7, "v2"}}) {
    EXPECT_NE(name, audio_entry_name(other));
  }
}

TEST(AudioCache, AFileShorterThanItsRecordedLengthIsRemovedNotServed) {
  TempDir dir;
  AudioCache cache(dir.path());
  put_entry(cache, "song", 100, 0);
  ::truncate(cache.audio_path("song").c_str(), 60);
  // The lookup itself compares the 60 bytes on disk with the recorded 100 and deletes the file, as
  // the next line checks.
  EXPECT_FALSE(cache.find("song"));
  EXPECT_FALSE(std::filesystem::exists(cache.audio_path("song")));
  // A part that holds fewer bytes than recorded counts only those.
  write_file(cache.part_path("part"), 40);
  // Records 80 valid bytes of 100 while the part holds 40; the smaller count wins, so a resumed
  // fetch would not skip bytes that are missing.
  cache.record("part", AudioEntryState{100, 80, "audio/flac"});
  EXPECT_EQ(40u, cache.partial("part").valid);
  EXPECT_FALSE(cache.find("part"));
  EXPECT_FALSE(cache.complete("part", AudioEntryState{100, 100, "audio/flac"}));
}

TEST(AudioCache, PinnedEntriesOutliveTheLimitAndARestartUntilUnpinned) {
  TempDir dir;
  const AudioKey key{"http://a", "1", 7, "v1"};
  const std::string name = audio_entry_name(key);
  {
    AudioCache cache(dir.path(), 150);
    // The pinned entry is the older one, so by age alone it would be the first to go once 200
    // bytes meet the limit of 150.
    put_entry(cache, name, 100, 500);
    put_entry(cache, "other", 100, 10);
    cache.pin(name, key);
    cache.evict({});
    cache.clear({});
    EXPECT_TRUE(cache.find(name));
    EXPECT_FALSE(cache.find("other"));
    EXPECT_EQ(100u, cache.pinned_size());
  }
  // A second cache on the same directory has to find the pin on disk. Its limit of 50 is below the
  // entry's 100 bytes, so the entry survives only as long as it is pinned.
  AudioCache cache(dir.path(), 50);
  ASSERT_EQ(1u, cache.pinned().size());
  EXPECT_EQ(name, cache.pinned().front().name);
  EXPECT_EQ(100u, cache.pinned().front().size);
  // Unpinned but kept: an ordinary entry again, which the limit evicts.
  cache.unpin(name, false);
  EXPECT_TRUE(cache.find(name));
  cache.evict({});
  EXPECT_FALSE(cache.find(name));
  EXPECT_TRUE(cache.pinned().empty());
}

TEST(AudioCache, UnpinningWithRemovalFreesTheFileAndIgnoresNamesNotPinned) {
  TempDir dir;
  AudioCache cache(dir.path());
  const AudioKey key{"http://a", "1", 7, "v1"};
  const std::string name = audio_entry_name(key);
  put_entry(cache, name, 100, 0);
  put_entry(cache, "loose", 100, 0);
  cache.pin(name, key);
  // Removal is asked for, but the name is not pinned, so its file stays.
  cache.unpin("loose", true);
  EXPECT_TRUE(cache.find("loose"));
  cache.unpin(name, true);
  EXPECT_FALSE(std::filesystem::exists(cache.audio_path(name)));
  EXPECT_EQ(0u, cache.pinned_size());
}

TEST(AudioCache, PinningANewVersionOfASongDropsTheOldOne) {
  TempDir dir;
  AudioCache cache(dir.path());
  const AudioKey old_key{"http://a", "1", 7, "v1"};
  const AudioKey new_key{"http://a", "1", 7, "v2"};
  put_entry(cache, audio_entry_name(old_key), 100, 0);
  cache.pin(audio_entry_name(old_key), old_key);
  put_entry(cache, audio_entry_name(new_key), 120, 0);
  // The keys differ only in their version, so this pin replaces the first one and deletes its file
  // without any call to evict or clear.
  cache.pin(audio_entry_name(new_key), new_key);
  ASSERT_EQ(1u, cache.pinned().size());
  EXPECT_EQ("v2", cache.pinned().front().key.version);
  EXPECT_FALSE(std::filesystem::exists(cache.audio_path(audio_entry_name(old_key))));
}

TEST(CloudStreams, ASavedSongIsPinnedAndAPlayOfAnotherSongDoesNotStopItsFetch) {
  TempDir dir;
  const std::string bytes = song_bytes(300'000);
  auto service = std::make_shared<FakeService>(bytes);
  service->hold_whole_answers();
  CloudStreams streams(service, dir.path());
  // save returns only once the song is complete, so it needs a thread of its own while the service
  // is held. The lambda captures locals by reference and must be joined before they go.
  std::thread saver([&] {
    const OfflineSave saved = streams.save(song(5));
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(bytes.size(), saved.size);
  });
  // Makes sure that the save's fetch is under way before song 6 opens; otherwise there would be
  // nothing for that play to stop.
  wait_until([&] { return service->ranges().size() >= 1; });
  // Playing another song stops other fetches, not one being saved.
  EXPECT_EQ(200, streams.open(song(6), false).status);
  service->release();
  saver.join();
  const std::string name = audio_entry_name(song(5).key);
  EXPECT_TRUE(streams.cache().is_pinned(name));
  // With a limit of 0 any unpinned entry is too much, so what remains is there because of its pin.
  streams.cache().set_limit(0);
  streams.cache().evict({});
  EXPECT_TRUE(streams.cache().find(name));
  // Saved again: from the cache, without asking the service.
  const std::size_t asked = service->ranges().size();
  EXPECT_TRUE(streams.save(song(5)).saved);
  EXPECT_EQ(asked, service->ranges().size());
}

// The refusal's status is passed on in the result, and the failed save leaves no pin behind.
TEST(CloudStreams, ASaveTheServiceRefusesSaysSoAndPinsNothing) {
  TempDir dir;
  auto service = std::make_shared<FakeService>(song_bytes(1000));
  service->refuse(403);
  CloudStreams streams(service, dir.path());
  const OfflineSave saved = streams.save(song(5));
  EXPECT_FALSE(saved.saved);
  EXPECT_EQ(403, saved.status);
  EXPECT_TRUE(streams.cache().pinned().empty());
}

}  // namespace
}  // namespace sonwick
