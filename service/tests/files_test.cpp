// Stored files: byte ranges as RFC 9110 gives them, and the files on disk
// staying exactly the recorded ones across crashes.
#include "fixture.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace sonwick::test {
namespace {

namespace fs = std::filesystem;

// Checks how stored files are served and kept, by driving a running service over HTTP and
// comparing its answers with the bytes uploaded. The two range tests use the suite's shared server
// and make their own user and singer, so they don't depend on each other's data. The crash test
// starts two servers of its own on one data folder, since it has to kill the first. It then
// compares what the second reports over the API with what the folder holds.
class StoredFiles : public ServiceTest {};

// One upload supplies the song, lyric and cover, so the same song id serves both halves of the
// test. The table goes through the range forms on the audio stream; the second loop repeats one
// satisfiable and one unsatisfiable range on the other stored files.
TEST_F(StoredFiles, RangesAnswerTheRightBytesOnce) {
  Account a = new_user();
  long long singer = make_singer(a.token, "范围歌手");
  const std::string song_bytes = tiny_wav(3);  // 48,044 bytes
  auto up = client().upload("/api/songs/upload",
                            {{"file", song_bytes, "r.wav", "audio/wav"},
                             {"lyricFile", "[00:01.00]第一句\n[00:02.00]第二句\n", "r.lrc", "text/plain"},
                             {"coverFile", tiny_png(), "r.png", "image/png"},
                             {"title", "范围", "", ""},
                             {"singerId", std::to_string(singer), "", ""}},
                            a.token);
  ASSERT_EQ(200, up.code()) << up.body;
  std::string song = "/api/songs/" + std::to_string(up.data()["id"].get<long long>());
  const size_t n = song_bytes.size();
  const std::string size = std::to_string(n);
  // The rows fall into three groups. A satisfiable range gives 206 and is clipped to the file:
  // with n = 48,044, "bytes=-500" starts at 47,544 and reports "bytes 47544-48043/48044". A
  // well-formed range that selects no byte gives 416 with only the size. A malformed, reversed,
  // multiple or non-byte range is ignored and the whole file comes back with 200.
  struct Case {
    const char* what;
    std::string range;
    int status;
    size_t first, length;      // expected body: the file's bytes [first, first + length)
    std::string content_range;  // expected header; empty: none
  } cases[] = {
      {"open end", "bytes=1000-", 206, 1000, n - 1000, "bytes 1000-" + std::to_string(n - 1) + "/" + size},
      {"closed", "bytes=100-199", 206, 100, 100, "bytes 100-199/" + size},
      {"first byte", "bytes=0-0", 206, 0, 1, "bytes 0-0/" + size},
      {"suffix", "bytes=-500", 206, n - 500, 500, "bytes " + std::to_string(n - 500) + "-" + std::to_string(n - 1) + "/" + size},
      {"suffix longer than the file", "bytes=-99999999", 206, 0, n, "bytes 0-" + std::to_string(n - 1) + "/" + size},
      {"end past the file", "bytes=40000-99999999", 206, 40000, n - 40000, "bytes 40000-" + std::to_string(n - 1) + "/" + size},
      {"start at the end", "bytes=" + size + "-", 416, 0, 0, "bytes */" + size},
      {"start past the end", "bytes=99999999-", 416, 0, 0, "bytes */" + size},
      {"empty suffix", "bytes=-0", 416, 0, 0, "bytes */" + size},
      {"not a number", "bytes=abc", 200, 0, n, ""},
      {"reversed", "bytes=500-100", 200, 0, n, ""},
      {"other unit", "items=0-5", 200, 0, n, ""},
      {"several ranges", "bytes=0-1,5-6", 200, 0, n, ""},
  };
  for (const auto& c : cases) {
    auto r = client().raw("GET", song + "/stream", "", {{"Authorization", "Bearer " + a.token}, {"Range", c.range}});
    EXPECT_EQ(c.status, r.status) << c.what;
    EXPECT_EQ(c.content_range, r.header("content-range")) << c.what;
    // Zero is allowed because the whole-file answers carry no such header; a header sent twice
    // fails here.
    EXPECT_LE(r.header_counts["content-range"], 1) << c.what;
    // The body and length of a 416 answer are left open; for those rows `first` and `length` are
    // only placeholders.
    if (c.status != 416) {
      EXPECT_EQ(std::to_string(c.length), r.header("content-length")) << c.what;
      // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of binary
      // bytes; the size is printed instead.
      EXPECT_TRUE(r.body == song_bytes.substr(c.first, c.length)) << c.what << ": " << r.body.size() << " bytes";
    }
  }
  // Every other stored file answers ranges the same way.
  ASSERT_EQ(200, client().upload("/api/user/avatar", {{"file", tiny_png(), "me.png", "image/png"}}, a.token).code());
  ASSERT_EQ(200, client().upload("/api/singers/" + std::to_string(singer) + "/avatar", {{"file", tiny_png(), "s.png", "image/png"}}, a.token).code());
  // The explicit std::string gives all four elements one type, which the braced list needs in
  // order to be iterated.
  for (std::string path : {song + "/lyric", song + "/cover", std::string("/api/user/avatar/image"),
                           "/api/singers/" + std::to_string(singer) + "/avatar/image"}) {
    auto whole = client().get(path, a.token);
    ASSERT_EQ(200, whole.status) << path;
    // The range starts at the third byte, so every file here must hold more than two bytes.
    auto part = client().raw("GET", path, "", {{"Authorization", "Bearer " + a.token}, {"Range", "bytes=2-"}});
    EXPECT_EQ(206, part.status) << path;
    EXPECT_EQ(whole.body.substr(2), part.body) << path;
    EXPECT_EQ("bytes 2-" + std::to_string(whole.body.size() - 1) + "/" + std::to_string(whole.body.size()),
              part.header("content-range")) << path;
    // This is past the end only while these files stay below 1,000,000 bytes; a larger fixture
    // would turn the answer into a 206.
    auto past = client().raw("GET", path, "", {{"Authorization", "Bearer " + a.token}, {"Range", "bytes=999999-"}});
    EXPECT_EQ(416, past.status) << path;
    EXPECT_EQ("bytes */" + std::to_string(whole.body.size()), past.header("content-range")) << path;
  }
}

// Files larger than one send go out in several pieces; every piece must carry
// the file's own bytes, in order, with and without a range.
TEST_F(StoredFiles, LargeFilesArriveWhole) {
  Account a = new_user();
  long long singer = make_singer(a.token, "大文件歌手");
  const std::string song_bytes = tiny_wav(200);  // about 3.2 MB
  auto up = client().upload("/api/songs/upload",
                            {{"file", song_bytes, "big.wav", "audio/wav"},
                             {"title", "大文件", "", ""},
                             {"singerId", std::to_string(singer), "", ""}},
                            a.token);
  ASSERT_EQ(200, up.code()) << up.body;
  std::string stream = "/api/songs/" + std::to_string(up.data()["id"].get<long long>()) + "/stream";
  auto whole = client().get(stream, a.token);
  ASSERT_EQ(200, whole.status);
  EXPECT_TRUE(whole.body == song_bytes) << whole.body.size() << " of " << song_bytes.size() << " bytes";
  // Both ends of a range are inclusive, hence the + 1 below: 1,152,001 bytes are expected. The
  // slice starts just before the 1 MiB mark (1,048,576) and ends after the 2 MiB mark (2,097,152),
  // so it crosses both.
  auto part = client().raw("GET", stream, "", {{"Authorization", "Bearer " + a.token}, {"Range", "bytes=1048000-2200000"}});
  ASSERT_EQ(206, part.status);
  EXPECT_TRUE(part.body == song_bytes.substr(1048000, 2200000 - 1048000 + 1)) << part.body.size() << " bytes";
}

// Bytes of the regular files below the folder.
std::uintmax_t bytes_below(const fs::path& dir, size_t* count = nullptr) {
  std::uintmax_t total = 0;
  // Reset before the early return, so a missing folder reports zero files as well as zero bytes.
  if (count) *count = 0;
  // The iterator's constructor throws on a missing folder; here that simply means nothing is
  // stored.
  if (!fs::exists(dir)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    total += e.file_size();
    if (count) ++*count;
  }
  return total;
}

// Three threads upload until the process is killed, then two files that no record names are
// planted by hand. The second server must bring the folder and its records back into agreement,
// which the test checks by size, by number of files and by a log line.
TEST_F(StoredFiles, KilledDuringUploadsKeepsUsedCapacityEqualToTheFilesOnDisk) {
  // A service of its own, killed with SIGKILL while uploads run, then
  // started again on the same data folder.
  auto first = std::make_unique<TestServer>();
  // A copy of the path, used for the second server and for looking at the disk directly after the
  // kill.
  fs::path data = first->data_dir();
  Client c1(first->port());
  Account a = register_user(c1, "13912340001");
  auto singer = c1.post("/api/singers", {{"name", "崩溃歌手"}}, a.token);
  ASSERT_EQ(200, singer.code());
  std::string singer_id = std::to_string(singer.data()["id"].get<long long>());
  const std::string song = tiny_wav(8);
  // Written by the test thread while three uploaders read it, so it has to be atomic.
  std::atomic<bool> stop{false};
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 3; ++t) {
    // `t` is captured by value because the loop changes it; the rest is captured by reference and
    // must outlive the threads. Upload results are ignored, since those cut off by the kill are
    // bound to fail. No ASSERT may come before the joins: its early return would destroy running
    // threads, which terminates the program.
    uploaders.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        c1.upload("/api/songs/upload",
                  {{"file", song, "k.wav", "audio/wav"}, {"title", "崩溃 " + std::to_string(t) + "-" + std::to_string(i), "", ""},
                   {"singerId", singer_id, "", ""}},
                  a.token);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The kill comes before `stop` is set, so the uploaders are still in their loops when the
  // process dies. The other order would let them finish first and lose the crash under load.
  first->kill_now();
  stop = true;
  for (auto& u : uploaders) u.join();
  // What a crash between placing a file and recording it leaves behind.
  fs::path space_dir = data / "files" / ("space-" + std::to_string(a.space_id));
  // If no upload finished before the kill, the folder may not exist yet, and the stream below
  // would fail without a word.
  fs::create_directories(space_dir);
  // The temporary stream is closed at the end of the statement, so the bytes are written out
  // before the second server starts.
  std::ofstream(space_dir / "0123456789abcdef0123456789abcdef.wav", std::ios::binary) << song;
  std::ofstream(data / "files" / "users" / "fedcba9876543210fedcba9876543210.png", std::ios::binary) << tiny_png();

  TestServer second(false, data);
  Client c2(second.port());
  Account again = login(c2, a.phone, a.password);
  auto me = c2.get("/api/user/me", again.token);
  ASSERT_EQ(200, me.code()) << me.body;
  size_t files_on_disk = 0;
  std::uintmax_t on_disk = bytes_below(space_dir, &files_on_disk);
  // Counting the planted WAV in the folder but not in the usage, or the reverse, would make these
  // differ by its size.
  EXPECT_EQ(on_disk, me.data()["storageUsed"].get<std::uintmax_t>());
  auto songs = c2.get("/api/songs?pageSize=1000", again.token);
  // The uploads carried neither lyric nor cover, so each song accounts for exactly one file. The
  // total is compared, not the length of the returned page.
  EXPECT_EQ(songs.data()["total"].get<size_t>(), files_on_disk) << "one stored file per song";
  // No avatar was uploaded in this test, so the planted PNG is the only thing that could be
  // counted here.
  EXPECT_EQ(0u, bytes_below(data / "files" / "users"));
  // Shows that the leftovers were noticed and reported, not merely absent from the totals.
  EXPECT_NE(std::string::npos, second.log().find("no record names"));
}

}  // namespace
}  // namespace sonwick::test
