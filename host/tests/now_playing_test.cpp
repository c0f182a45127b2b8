/*
 * Checks how a playback state reported as JSON becomes a NowPlaying value for the desktop's media
 * controls. The tests pass states through the helper read, then look at unit conversion, at values
 * that are dropped or limited, and at states that are refused with InvalidArgs. The remaining
 * tests cover the two functions that work on the result: the object path for a track and the
 * position after some time has passed.
 */
#include "core/now_playing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonwick {
namespace {

// The state is nested under the key "state", as now_playing_from expects; the bare object would be
// refused.
NowPlaying read(Json state) { return now_playing_from(Args(Json{{"state", std::move(state)}})); }

TEST(NowPlaying, ReadsTheReportedSong) {
  const NowPlaying now = read({{"status", "playing"}, {"track", "cloud:12"}, {"title", "远方"}, {"artist", "歌手 A"},
                               {"album", "专辑"}, {"artUrl", "https://music.example/cover.jpg"}, {"length", 215.5},
                               {"position", 12.25}, {"canGoNext", true}, {"canGoPrevious", false}});
  EXPECT_EQ(now.status, PlaybackStatus::playing);
  EXPECT_EQ(now.title, "远方");
  EXPECT_EQ(now.artist, "歌手 A");
  // Seconds become whole microseconds: 215.5 becomes 215,500,000 and 12.25 becomes 12,250,000.
  EXPECT_EQ(now.length_us, 215'500'000);
  EXPECT_EQ(now.position_us, 12'250'000);
  EXPECT_TRUE(now.can_go_next);
  EXPECT_FALSE(now.can_go_previous);
  EXPECT_EQ(now.art_url, "https://music.example/cover.jpg");
}

TEST(NowPlaying, KeepsOnlyValuesOtherProgramsCanUse) {
  struct Case {
    Json state;
    std::string art_url;
    std::int64_t length_us;
    std::int64_t position_us;
  };
  // Unusable values are replaced and do not make the state invalid. Position 99 with length 10 is
  // cut to 10,000,000, but position 5 with length -3 stays 5,000,000, because a length of 0 means
  // unknown and sets no limit.
  const std::vector<Case> cases{
      // In-memory and inline addresses mean nothing outside the page.
      {{{"track", "t"}, {"artUrl", "blob:sonwick://localhost/1"}}, "", 0, 0},
      {{{"track", "t"}, {"artUrl", "data:image/png;base64,AA"}}, "", 0, 0},
      {{{"track", "t"}, {"artUrl", "file:///home/u/cover.jpg"}}, "file:///home/u/cover.jpg", 0, 0},
      // Unknown, negative and endless durations are "no length".
      {{{"track", "t"}, {"length", -3}, {"position", 5}}, "", 0, 5'000'000},
      {{{"track", "t"}, {"length", nullptr}, {"position", nullptr}}, "", 0, 0},
      // The position never passes the end.
      {{{"track", "t"}, {"length", 10}, {"position", 99}}, "", 10'000'000, 10'000'000},
  };
  for (const Case& c : cases) {
    const NowPlaying now = read(c.state);
    EXPECT_EQ(now.art_url, c.art_url) << c.state.dump();
    EXPECT_EQ(now.length_us, c.length_us) << c.state.dump();
    EXPECT_EQ(now.position_us, c.position_us) << c.state.dump();
  }
}

TEST(NowPlaying, NoTrackMeansNothingPlays) {
  // Without a track the status, title and canGoNext are all discarded, so the result equals a
  // default NowPlaying.
  const NowPlaying now = read({{"status", "playing"}, {"title", "x"}, {"canGoNext", true}});
  EXPECT_EQ(now, NowPlaying{});
  EXPECT_EQ(track_object_path(""), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST(NowPlaying, RefusesMalformedStates) {
  // Each state breaks one rule: not an object, unknown status, wrong type for track, length or
  // flag, a NUL inside the track, and an overlong title. The flag case shows that 1 is not taken
  // for true.
  const std::vector<Json> bad{
      Json::array(),
      {{"status", "rewinding"}, {"track", "t"}},
      {{"track", 12}},
      {{"track", "t"}, {"length", "long"}},
      {{"track", "t"}, {"canGoNext", 1}},
      {{"track", std::string("a\0b", 3)}},
      {{"track", "t"}, {"title", std::string(5000, 'x')}},
  };
  for (const Json& state : bad) EXPECT_THROW(read(state), InvalidArgs) << state.dump();
  // Leaving out the state altogether is an error too, unlike a state without a track.
  EXPECT_THROW(now_playing_from(Args(Json::object())), InvalidArgs);
}

TEST(NowPlaying, TrackPathsAreValidObjectPathsForAnyText) {
  // The texts include separators, dots, non-ASCII characters and invalid UTF-8, none of which may
  // reach the path unchanged.
  for (const std::string track : {"cloud:12", "local:/音乐/歌手 1/01 歌.flac", "a/b/../c", "-", "\xFF\x01"}) {
    const std::string path = track_object_path(track);
    ASSERT_EQ(path.rfind("/com/ardenvale/musicplayer/track/t", 0), 0u) << track;
    for (char c : path) {
      // D-Bus allows only ASCII letters, digits and underscores between the slashes. The cast
      // matters because isalnum is undefined for negative char values.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_') << track << " -> " << path;
    }
  }
  EXPECT_NE(track_object_path("cloud:1"), track_object_path("cloud:2"));
}

TEST(NowPlaying, PositionAdvancesOnlyWhilePlaying) {
  NowPlaying now;
  now.track = "t";
  now.length_us = 10'000'000;
  now.position_us = 4'000'000;
  now.status = PlaybackStatus::paused;
  EXPECT_EQ(extrapolated_position(now, 2'000'000), 4'000'000);
  now.status = PlaybackStatus::playing;
  EXPECT_EQ(extrapolated_position(now, 2'000'000), 6'000'000);
  // 4,000,000 plus 60,000,000 would pass the end, so the length of 10,000,000 is the answer.
  EXPECT_EQ(extrapolated_position(now, 60'000'000), 10'000'000);
}

}  // namespace
}  // namespace sonwick
