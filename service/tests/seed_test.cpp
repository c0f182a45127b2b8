// The demo account and library made by --seed-demo.
#include "service_client.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sonwick::test {
namespace {

// Starts the service twice on one folder: the first run creates the demo content, the second must
// find it and leave it as it is.
TEST(Seed, DemoAccountOwnsASmallRealLibraryAndViewsASecondSpace) {
  auto folder = std::filesystem::temp_directory_path() / ("sonwick-seed-test-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would look already seeded and break the
  // first check.
  std::filesystem::remove_all(folder);
  {
    // The inner block ends this server before the next one opens the folder. The data stays,
    // because the destructor removes just the server's own root folder.
    TestServer server(true, folder / "data");
    EXPECT_NE(std::string::npos, server.startup_output().find("phone 13800000000 password sonwick123"))
        << server.startup_output();
    Client client(server.port());
    Account demo = login(client, "13800000000", "sonwick123");
    auto spaces = client.get("/api/spaces", demo.token);
    ASSERT_EQ(2u, spaces.data().size());
    // Two spaces and a set holding both roles mean exactly one space of each role.
    std::set<std::string> roles;
    for (const auto& s : spaces.data()) roles.insert(s["role"].get<std::string>());
    EXPECT_EQ((std::set<std::string>{"OWNER", "VIEWER"}), roles);

    // The page size exceeds the seven songs, so the loop below sees the whole library.
    auto songs = client.get("/api/songs?pageSize=50", demo.token);
    ASSERT_EQ(200, songs.code());
    EXPECT_EQ(7, songs.data()["total"]);
    std::set<std::string> formats;
    int with_cover = 0;
    // Stays 0 if the title is not found, and the lyric check below then fails.
    long long gb_lyric_song = 0;
    for (const auto& s : songs.data()["list"]) {
      formats.insert(s["fileFormat"].get<std::string>());
      with_cover += s.contains("coverUrl") ? 1 : 0;
      EXPECT_GT(s["duration"].get<int>(), 0) << s.dump();
      if (s["title"] == "小雨点") gb_lyric_song = s["id"];
    }
    EXPECT_TRUE(formats.count("wav"));
    // The mp3 and flac songs are expected just where ffmpeg is installed; the wav must be there in
    // both cases.
    if (std::filesystem::exists("/usr/bin/ffmpeg")) {
      EXPECT_TRUE(formats.count("mp3"));
      EXPECT_TRUE(formats.count("flac"));
    }
    EXPECT_GE(with_cover, 3);
    auto lyric = client.get("/api/songs/" + std::to_string(gb_lyric_song) + "/lyric", demo.token);
    EXPECT_NE(std::string::npos, lyric.body.find("小雨点敲着屋檐")) << "the GB18030 lyric reads as UTF-8";
    EXPECT_GE(client.get("/api/singers", demo.token).data().size(), 3u);
    EXPECT_GE(client.get("/api/albums", demo.token).data().size(), 2u);
    EXPECT_EQ(1u, client.get("/api/playlists", demo.token).data().size());
    EXPECT_GE(client.get("/api/favorites", demo.token).data()["total"].get<int>(), 1);
    EXPECT_EQ(1u, client.get("/api/search/lyrics?keyword=彩虹", demo.token).data().size());

    // The list order is not relied on: the shared space is found by its role.
    long long shared = 0;
    for (const auto& s : spaces.data()) {
      if (s["role"] == "VIEWER") shared = s["spaceId"];
    }
    // The login token stays with its own space, so reading the shared one takes the token that the
    // switch returns.
    auto sw = client.post("/api/spaces/" + std::to_string(shared) + "/switch", Json::object(), demo.token);
    ASSERT_EQ(200, sw.code());
    std::string viewer_token = sw.data()["accessToken"];
    EXPECT_GE(client.get("/api/songs", viewer_token).data()["total"].get<int>(), 1);
    // The viewer token reads the shared songs above but may not add a singer.
    EXPECT_EQ(403, client.post("/api/singers", {{"name", "x"}}, viewer_token).status);
  }
  {
    // The same option on the same folder must report the existing content instead of adding a
    // second copy.
    TestServer again(true, folder / "data");
    EXPECT_NE(std::string::npos, again.startup_output().find("already present")) << again.startup_output();
    Client client(again.port());
    Account demo = login(client, "13800000000", "sonwick123");
    EXPECT_EQ(7, client.get("/api/songs", demo.token).data()["total"]) << "seeding twice adds nothing";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sonwick::test
