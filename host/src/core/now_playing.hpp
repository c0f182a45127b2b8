// What the desktop's media controls show and can do: the page reports the
// song it plays, the host publishes it (MPRIS on Linux) and hands the
// controls' requests back to the page as events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace sonwick {

// The event the main window's document receives for a media-control request:
// {"action": "play" | "pause" | "play-pause" | "next" | "previous" | "seek" | "set-position",
//  "seconds": number (seek: relative, set-position: absolute)}.
inline constexpr std::string_view kMediaControlEvent = "media-control";

enum class PlaybackStatus { stopped, playing, paused };

struct NowPlaying {
  PlaybackStatus status = PlaybackStatus::stopped;
  // Names the song (e.g. "cloud:12", "local:/path"); empty when nothing is current.
  std::string track;
  std::string title;
  std::string artist;
  std::string album;
  // Only addresses another program can open: http, https or file.
  std::string art_url;
  std::int64_t length_us = 0;
  std::int64_t position_us = 0;
  bool can_go_next = false;
  bool can_go_previous = false;

  bool operator==(const NowPlaying&) const = default;
};

// Reads the update_media_controls arguments: {"state": {status, track, title,
// artist, album, artUrl, length, position, canGoNext, canGoPrevious}} with
// seconds for length and position. Throws InvalidArgs on a malformed state.
NowPlaying now_playing_from(const Args& args);

// The D-Bus object path naming a track: a fixed prefix and the track's bytes
// in hex, so any text gives a valid path; "/org/mpris/MediaPlayer2/TrackList/NoTrack"
// when there is none.
std::string track_object_path(std::string_view track);

// The position now, given the last report and the microseconds since it:
// it advances while playing and stays within [0, length].
std::int64_t extrapolated_position(const NowPlaying& state, std::int64_t elapsed_us);

std::string_view status_text(PlaybackStatus status);

}  // namespace sonwick
