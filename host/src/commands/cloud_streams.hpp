// Cloud songs played through the host: the page opens a stream for a song
// with a command (service address, token, space, song, version) and its
// media element plays the file server's address for the stream's handle:
//
//   GET /<token>/streams/<handle>
//
// The token never appears in an address. The host fetches the song's
// stream from the service once, from its start, into the audio cache, and
// answers the element's ranges from what has arrived; a range far ahead of
// the fetch (a seek) is passed through to the service as it is. A cached
// song plays from disk without asking the service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/audio_cache.hpp"
#include "commands/http_client.hpp"
#include "commands/stream_answer.hpp"
#include "core/command.hpp"

namespace sonwick {

struct CloudSong {
  AudioKey key;       // service, space, song id, version
  std::string token;  // the session's bearer token
};

struct StreamOpening {
  std::string handle;  // empty when the stream could not be opened
  // 200 when the song can play; else the service's status (0 for a
  // failure before any answer, then `error` says why).
  int status = 0;
  std::string reason;
  std::string error;
  bool cached = false;
  // Handed out before the service answered (`status` tells it later).
  bool pending = false;
};

// How saving a song for offline went.
struct OfflineSave {
  bool saved = false;
  // The service's status (200 once bytes flowed; 0 for a failure before
  // any answer, then `error` says why).
  int status = 0;
  std::string reason;
  std::string error;
  bool no_space = false;  // the disk is full
  std::uint64_t size = 0;
};

class CloudStreams {
 public:
  CloudStreams(std::shared_ptr<HttpClient> client, std::filesystem::path cache_folder);
  // Stops the fetches and waits for them.
  ~CloudStreams();
  CloudStreams(const CloudStreams&) = delete;
  CloudStreams& operator=(const CloudStreams&) = delete;

  // Opens a stream for the song to play (the fetch of any other song but
  // the one fetched ahead stops) and waits until the service has answered
  // the fetch's head. With `ahead` it only fetches the song into the cache
  // (the previous song fetched ahead stops unless it plays), at once when
  // `now`, else once the playing song's fetch has ended; no handle then
  // unless `with_handle` (a second element loads the song before it plays).
  // With `early` a song to play gets its handle at once, before the service
  // answered (`pending`); the element's requests wait for the answer, and
  // `status` gives it.
  StreamOpening open(const CloudSong& song, bool ahead = false, bool now = true, bool early = false,
                     bool with_handle = false);
  // The service's answer to the fetch a handle was opened with.
  StreamOpening status(std::string_view handle);
  // The file server's answer for a handle.
  StreamAnswer serve(std::string_view handle, const std::string* range);

  // Fetches a song whole into the cache (unless it is there) and pins it;
  // waits until it is saved or failed. Plays and fetches ahead leave it be.
  OfflineSave save(const CloudSong& song);

  // Stops every fetch; answers waiting for their bytes end.
  void stop();

  AudioCache& cache();
  // Names of entries that are being played or fetched.
  std::set<std::string> in_use() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// open_cloud_stream, cloud_stream_status, audio_cache_info,
// clear_audio_cache and the offline set's save_offline_song, offline_songs
// and remove_offline_songs. `address_base` gives the file server's
// "http://127.0.0.1:<port>/<token>/" once it listens.
std::vector<CommandSpec> cloud_stream_commands(std::shared_ptr<CloudStreams> streams,
                                               std::function<std::string()> address_base);

}  // namespace sonwick
