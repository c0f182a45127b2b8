/*
 * Turns the page's report into a NowPlaying and derives what media controls need from it: an
 * object path, a current position and a status word. now_playing_from reads the fields through
 * helpers that take an absent or null field as empty, zero or false and throw InvalidArgs for a
 * wrong type. Times arrive in seconds and are kept as whole microseconds. Nothing is remembered
 * between calls, so extrapolated_position is given both the last report and the time since it.
 */
#include "core/now_playing.hpp"

#include <algorithm>
#include <cmath>

namespace sonwick {
namespace {

constexpr std::size_t kMaxText = 4096;
// Capping at 1e9 seconds keeps the product at 1e15 microseconds, well inside the 64-bit range that
// llround needs.
constexpr double kMaxSeconds = 1e9;

std::string text_field(const Json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end() || it->is_null()) return {};
  if (!it->is_string()) throw InvalidArgs("state", std::string("`") + key + "` must be a string");
  std::string value = it->get<std::string>();
  // The limit counts bytes, so text outside ASCII reaches it with fewer characters.
  if (value.size() > kMaxText) throw InvalidArgs("state", std::string("`") + key + "` is too long");
  if (value.find('\0') != std::string::npos) throw InvalidArgs("state", std::string("`") + key + "` holds a NUL");
  return value;
}

std::int64_t seconds_field(const Json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end() || it->is_null()) return 0;
  if (!it->is_number()) throw InvalidArgs("state", std::string("`") + key + "` must be a number");
  const double seconds = it->get<double>();
  // A number that makes no sense as a time becomes 0 instead of failing the report; 2.5 becomes
  // 2500000.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<std::int64_t>(std::llround(std::min(seconds, kMaxSeconds) * 1e6));
}

bool flag_field(const Json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw InvalidArgs("state", std::string("`") + key + "` must be true or false");
  return it->get<bool>();
}

bool openable_elsewhere(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("file:///");
}

}  // namespace

NowPlaying now_playing_from(const Args& args) {
  auto it = args.raw().find("state");
  if (it == args.raw().end()) throw InvalidArgs("state", "missing field `state`");
  const Json& state = *it;
  if (!state.is_object()) throw InvalidArgs("state", "invalid type: expected an object");

  NowPlaying now;
  const std::string status = text_field(state, "status");
  if (status == "playing") {
    now.status = PlaybackStatus::playing;
  } else if (status == "paused") {
    now.status = PlaybackStatus::paused;
  } else if (status == "stopped" || status.empty()) {
    now.status = PlaybackStatus::stopped;
  } else {
    throw InvalidArgs("state", "`status` must be playing, paused or stopped");
  }
  now.track = text_field(state, "track");
  now.title = text_field(state, "title");
  now.artist = text_field(state, "artist");
  now.album = text_field(state, "album");
  now.art_url = text_field(state, "artUrl");
  // An address of another kind is dropped quietly, so the rest of the report still counts.
  if (!openable_elsewhere(now.art_url)) now.art_url.clear();
  now.length_us = seconds_field(state, "length");
  now.position_us = seconds_field(state, "position");
  // A length of 0 means unknown and sets no upper bound on the position.
  if (now.length_us > 0) now.position_us = std::min(now.position_us, now.length_us);
  now.can_go_next = flag_field(state, "canGoNext");
  now.can_go_previous = flag_field(state, "canGoPrevious");
  // Without a track the whole report falls back to defaults, so even a status of playing ends up
  // stopped. This comes last, so malformed fields still throw.
  if (now.track.empty()) now = NowPlaying{};
  return now;
}

std::string track_object_path(std::string_view track) {
  if (track.empty()) return "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string path = "/com/ardenvale/musicplayer/track/t";
  // Unsigned bytes keep the shift from going negative for non-ASCII text. The track a1 ends the
  // path in t6131.
  for (unsigned char c : track) {
    path.push_back(kHex[c >> 4]);
    path.push_back(kHex[c & 0xF]);
  }
  return path;
}

// With a position of 10 s, 3 s elapsed and a length of 12 s, a playing track answers 12 s and a
// paused one 10 s. A negative elapsed time is ignored.
std::int64_t extrapolated_position(const NowPlaying& state, std::int64_t elapsed_us) {
  std::int64_t position = state.position_us;
  if (state.status == PlaybackStatus::playing && elapsed_us > 0) position += elapsed_us;
  if (state.length_us > 0) position = std::min(position, state.length_us);
  return std::max<std::int64_t>(position, 0);
}

std::string_view status_text(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::playing: return "Playing";
    case PlaybackStatus::paused: return "Paused";
    case PlaybackStatus::stopped: break;
  }
  return "Stopped";
}

}  // namespace sonwick
