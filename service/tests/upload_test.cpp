// Capacity pre-check and uploads of songs and their files.
#include "encoding.hpp"
#include "fixture.hpp"

namespace sonwick::test {
namespace {

// Adds nothing to ServiceTest; it gives these tests a suite name of their own, while client(),
// new_user() and stored_files() are inherited.
class UploadApi : public ServiceTest {};

// A refusal is a normal answer here: the code stays 200 and "allowed" turns false, for a size of 1
// TiB as well as for the format "exe". The format is matched without regard to case, as "FLAC"
// shows.
TEST_F(UploadApi, PrecheckAnswersAllowedWithSizes) {
  Account a = new_user();
  struct Case {
    long long size;
    std::string format;
    bool allowed;
  } cases[] = {{1000, "mp3", true}, {1000, "FLAC", true}, {1LL << 40, "mp3", false}, {1000, "exe", false}};
  for (const auto& c : cases) {
    auto r = client().post("/api/upload/precheck",
                           {{"fileName", "歌.mp3"}, {"fileSize", c.size}, {"fileFormat", c.format}, {"targetSpaceId", a.space_id}}, a.token);
    ASSERT_EQ(200, r.code()) << r.body;
    EXPECT_EQ(c.allowed, r.data()["allowed"].get<bool>()) << c.size << " " << c.format;
    // The texts must be present on refusals too, so a client can show them without looking at
    // "allowed" first.
    for (const char* f : {"message", "storageUsedFormatted", "storageLimitFormatted", "remainingFormatted"}) {
      EXPECT_TRUE(r.data()[f].is_string()) << f;
    }
  }
  // A space other than the one the token belongs to is an error, not an "allowed": false.
  auto other = client().post("/api/upload/precheck", {{"fileName", "a.mp3"}, {"fileSize", 1}, {"targetSpaceId", a.space_id + 1000}}, a.token);
  EXPECT_EQ(409, other.status);
}

// The same lyric goes in as five byte sequences and must come out of the lyric route as one, UTF-8
// without a byte order mark.
TEST_F(UploadApi, LyricsAreStoredAsUtf8WhateverTheirEncoding) {
  Account a = new_user();
  long long singer = make_singer(a.token, "编码歌手");
  const std::string lyric = "[00:01.00]你好，世界\n[00:02.00]第二行歌词\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"utf-8", lyric},
      {"utf-8 with bom", "\xEF\xBB\xBF" + lyric},
      {"gb18030", encode(lyric, "GB18030")},
      {"utf-16le with bom", "\xFF\xFE" + encode(lyric, "UTF-16LE")},
      {"utf-16be with bom", "\xFE\xFF" + encode(lyric, "UTF-16BE")},
  };
  for (const auto& c : cases) {
    auto r = client().upload("/api/songs/upload",
                             {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"lyricFile", c.bytes, "a.lrc", "text/plain"},
                              {"title", c.what, "", ""}, {"singerId", std::to_string(singer), "", ""}, {"duration", "7", "", ""}},
                             a.token);
    ASSERT_EQ(200, r.code()) << c.what << " " << r.body;
    // The form sent a duration of 7, and the song must carry that value.
    EXPECT_EQ(7, r.data()["duration"]) << c.what;
    auto text = client().get("/api/songs/" + std::to_string(r.data()["id"].get<long long>()) + "/lyric", a.token);
    EXPECT_EQ(lyric, text.body) << c.what;
  }
}

TEST_F(UploadApi, RefusedUploadsLeaveNothingBehind) {
  Account a = new_user();
  long long singer = make_singer(a.token, "拒绝歌手");
  // The limit of 20,000 bytes is picked so that tiny_wav(2) is over capacity, while the cases that
  // send tiny_wav() are refused for their own reasons with 400 or 404.
  ASSERT_EQ(200, client().put("/api/spaces/" + std::to_string(a.space_id) + "/quota", {{"storageLimit", 20000}}, a.token).code());
  // Counted after the setup, so the comparison at the end sees just what the refused uploads did.
  size_t files = stored_files();
  std::string s = std::to_string(singer);
  struct Case {
    const char* what;
    std::vector<Part> parts;
    int status;
  } cases[] = {
      {"over capacity", {{"file", tiny_wav(2), "a.wav", "audio/wav"}, {"title", "大", "", ""}, {"singerId", s, "", ""}}, 413},
      {"not audio", {{"file", "just text", "a.mp3", "audio/mpeg"}, {"title", "假", "", ""}, {"singerId", s, "", ""}}, 400},
      {"no file", {{"title", "无", "", ""}, {"singerId", s, "", ""}}, 400},
      {"no singer", {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"title", "无歌手", "", ""}}, 400},
      {"unknown singer", {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"title", "x", "", ""}, {"singerId", "999999", "", ""}}, 404},
      {"unknown album", {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"title", "x", "", ""}, {"singerId", s, "", ""}, {"albumId", "999999", "", ""}}, 404},
      {"bad lyric", {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"lyricFile", std::string("\xFF\xFF\xFF\x80", 4), "a.lrc", "text/plain"}, {"title", "x", "", ""}, {"singerId", s, "", ""}}, 400},
      {"path-like name", {{"file", tiny_wav(), "../../etc/passwd.wav", "audio/wav"}, {"title", "x", "", ""}, {"singerId", "abc", "", ""}}, 400},
  };
  // The status is checked twice, in the HTTP answer and as the code in its JSON body, and both
  // must agree. The path-like name is refused for its singerId "abc"; FileNamesNeverBecomePaths
  // shows that such a name with a valid singer is accepted.
  for (const auto& c : cases) {
    auto r = client().upload("/api/songs/upload", c.parts, a.token);
    EXPECT_EQ(c.status, r.status) << c.what << " " << r.body;
    EXPECT_EQ(c.status, r.code()) << c.what;
  }
  // A refused upload could leave traces in three places: a stored file, a temporary file, or a
  // song in the list. All three are checked, since an upload can fail after its audio has already
  // been written.
  EXPECT_EQ(files, stored_files());
  EXPECT_TRUE(std::filesystem::is_empty(server().data_dir() / "tmp"));
  EXPECT_EQ(0, client().get("/api/songs", a.token).data()["total"]);
}

TEST_F(UploadApi, SizeLimitsAreTheSameOnEveryRoute) {
  Account a = new_user();
  long long singer = make_singer(a.token, "限制歌手");
  long long song = make_song(a.token, singer, "限制");
  std::string s = std::to_string(singer);
  // An image just over 20 MB, with a valid PNG signature.
  std::string big_image = tiny_png() + std::string((20u << 20) + 1 - tiny_png().size(), '\0');
  std::string long_text(900 * 1024, 'x');
  // The rest of the form is valid, so the one added field decides the result. The last check of
  // this test proves it by sending a genre of 50 characters and getting 200.
  auto song_with = [&](const std::string& name, const std::string& value) {
    return std::vector<Part>{{"file", tiny_wav(), "a.wav", "audio/wav"}, {"title", "限", "", ""}, {"singerId", s, "", ""}, {name, value, "", ""}};
  };
  // An oversized file is answered with 413, but an overlong text field with 400, even at 900 KB
  // (921,600 characters). The report names an existing song, so its targetName is what gets
  // refused.
  struct Case {
    const char* what;
    std::string path;
    std::vector<Part> parts;  // multipart, or
    Json body;                // JSON when there are no parts
    int status;
  } cases[] = {
      {"user avatar over 20 MB", "/api/user/avatar", {{"file", big_image, "a.png", "image/png"}}, nullptr, 413},
      {"space cover over 20 MB", "/api/spaces/" + std::to_string(a.space_id) + "/cover", {{"file", big_image, "c.png", "image/png"}}, nullptr, 413},
      {"singer avatar over 20 MB", "/api/singers/" + s + "/avatar", {{"file", big_image, "s.png", "image/png"}}, nullptr, 413},
      {"genre of 51 characters", "/api/songs/upload", song_with("genre", std::string(51, 'g')), nullptr, 400},
      {"genre of 900 KB", "/api/songs/upload", song_with("genre", long_text), nullptr, 400},
      {"language of 51 characters", "/api/songs/upload", song_with("language", std::string(51, 'l')), nullptr, 400},
      {"report name of 900 KB", "/api/reports", {}, {{"targetType", "SONG"}, {"targetId", song}, {"reason", "OTHER"}, {"targetName", long_text}}, 400},
      {"feedback contact of 900 KB", "/api/feedback", {}, {{"title", "t"}, {"content", "c"}, {"contact", long_text}}, 400},
  };
  size_t files = stored_files();
  for (const auto& c : cases) {
    auto r = c.parts.empty() ? client().post(c.path, c.body, a.token) : client().upload(c.path, c.parts, a.token);
    // The body is cut to 200 characters to keep a failure message readable.
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_EQ(c.status, r.code()) << c.what;
  }
  EXPECT_EQ(files, stored_files());
  // This must come after the file count is compared, because a successful upload stores a file.
  EXPECT_EQ(200, client().upload("/api/songs/upload", song_with("genre", std::string(50, 'g')), a.token).code())
      << "50 characters are allowed, as in the editor";
}

TEST_F(UploadApi, OnlyPlayableAudioIsAccepted) {
  Account a = new_user();
  std::string s = std::to_string(make_singer(a.token, "音频歌手"));
  // Two MPEG-1 layer III frames (128 kbit/s, 44.1 kHz: 417 bytes each).
  std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  // The four size bytes are zero, so the tag is just this 10-byte header and audio may start right
  // after it. The explicit length keeps the zero bytes, which would otherwise end the string.
  std::string id3 = std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
  // Most inputs start like a known format but hold nothing to play, and must get 400. In the mp4
  // case the size 0x10 covers all 16 bytes, and its literal is split because "\x10f" would be read
  // as one longer hex escape. The last case shows that a tag followed by real frames passes.
  struct Case {
    const char* what;
    std::string bytes, name;
    int status;
  } cases[] = {
      {"bare ID3 tag", "ID3", "a.mp3", 400},
      {"ID3 tag and zeros", id3 + std::string(100, '\0'), "a.mp3", 400},
      {"flac signature and zeros", "fLaC" + std::string(26, '\0'), "a.flac", 400},
      {"wav header without samples", tiny_wav().substr(0, 44), "a.wav", 400},
      {"ogg signature only", "OggS" + std::string(40, '\0'), "a.ogg", 400},
      {"mp4 box without a track", std::string("\0\0\0\x10" "ftypM4A \0\0\0\0", 16), "a.m4a", 400},
      {"one stray sync byte pair", std::string("\xFF\xFB\x90\x00", 4) + "not audio at all", "a.mp3", 400},
      {"mp3 frames after a tag", id3 + frame + frame, "a.mp3", 200},
  };
  for (const auto& c : cases) {
    // Every case is sent as audio/mpeg, whatever its name, so the declared type alone cannot make
    // a file acceptable.
    auto r = client().upload("/api/songs/upload",
                             {{"file", c.bytes, c.name, "audio/mpeg"}, {"title", c.what, "", ""}, {"singerId", s, "", ""}}, a.token);
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body;
  }
}

TEST_F(UploadApi, FileNamesNeverBecomePaths) {
  Account a = new_user();
  long long singer = make_singer(a.token, "路径歌手");
  auto r = client().upload("/api/songs/upload",
                           {{"file", tiny_wav(), "../../逃逸.wav", "audio/wav"}, {"title", "路径", "", ""}, {"singerId", std::to_string(singer), "", ""}},
                           a.token);
  ASSERT_EQ(200, r.code()) << r.body;
  // Joined to a directory directly below the data directory, such as "files", the "../../" would
  // lead to the parent of the data directory, so that is where an escaped file would show up.
  EXPECT_FALSE(std::filesystem::exists(server().data_dir().parent_path() / "逃逸.wav"));
  // Stored names must not contain even a part of the uploaded name, at any depth.
  for (const auto& e : std::filesystem::recursive_directory_iterator(server().data_dir() / "files")) {
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("逃逸")) << e.path();
  }
}

// The song starts without a lyric, so the count rises by one: the new audio takes the place of the
// old file and the lyric is added.
TEST_F(UploadApi, ReplacingFilesSwapsAudioAndLyric) {
  Account a = new_user();
  long long singer = make_singer(a.token, "替换歌手");
  long long song = make_song(a.token, singer, "替换");
  std::string s = std::to_string(song);
  size_t files = stored_files();
  auto r = client().upload("/api/songs/" + s + "/files",
                           {{"audioFile", tiny_wav(3), "b.wav", "audio/wav"}, {"lyricFile", "[00:00.00]新词", "b.lrc", "text/plain"}}, a.token);
  ASSERT_EQ(200, r.code()) << r.body;
  EXPECT_EQ(tiny_wav(3), client().get("/api/songs/" + s + "/stream", a.token).body);
  EXPECT_EQ("[00:00.00]新词", client().get("/api/songs/" + s + "/lyric", a.token).body);
  // No duration was sent with the files, so 3 must come from the new audio.
  EXPECT_EQ(3, client().get("/api/songs/" + s, a.token).data()["duration"]);
  EXPECT_EQ(files + 1, stored_files()) << "the old audio file is gone, the lyric is new";
  // A request with neither audio nor lyric is refused instead of passing as a change of nothing.
  EXPECT_EQ(400, client().upload("/api/songs/" + s + "/files", {}, a.token).status);
}

// No albumId is sent, so the cover has to come from the song itself. The bytes served must equal
// those uploaded.
TEST_F(UploadApi, SongsWithoutAlbumKeepTheirOwnCover) {
  Account a = new_user();
  long long singer = make_singer(a.token, "封面歌手");
  auto r = client().upload("/api/songs/upload",
                           {{"file", tiny_wav(), "a.wav", "audio/wav"}, {"coverFile", tiny_png(), "cover.png", "image/png"},
                            {"title", "有封面", "", ""}, {"singerId", std::to_string(singer), "", ""}},
                           a.token);
  ASSERT_EQ(200, r.code()) << r.body;
  EXPECT_FALSE(r.data()["coverUrl"].get<std::string>().empty());
  EXPECT_EQ(tiny_png(), client().get("/api/songs/" + std::to_string(r.data()["id"].get<long long>()) + "/cover", a.token).body);
}

}  // namespace
}  // namespace sonwick::test
