// One running service per test suite.
#pragma once

#include "service_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <memory>

namespace sonwick::test {

// Gives each test suite a running service and the helpers to fill it with users, singers, albums
// and songs over HTTP. The server is started before a suite's first test and stopped after its
// last, so tests in a suite share its data and stay apart by registering their own users. Helpers
// that create something return the id or account that later calls need, and report a failed
// request through EXPECT, because ASSERT cannot be used in functions that return a value.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<TestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static Client client() { return Client(server_->port()); }
  static TestServer& server() { return *server_; }

  // A phone number no earlier test used.
  static std::string next_phone() {
    // Shared by all callers in the process and atomic, so threads get different numbers too. The
    // first call yields "13700000001": 11 characters, which fit the buffer with the terminator.
    // The padding keeps that length up to 9,999,999 calls.
    static std::atomic<int> n{0};
    char buf[16];
    std::snprintf(buf, sizeof buf, "1370%07d", ++n);
    return buf;
  }

  static Account new_user(const std::string& nickname = "") { return register_user(client(), next_phone(), nickname); }

  // Number of stored files in the data folder.
  static size_t stored_files() {
    size_t n = 0;
    auto root = server_->data_dir() / "files";
    // Walks the whole tree over all users and spaces, so a test should compare the count before
    // and after its own action. Throws if the folder does not exist.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  // Creates a singer and returns its id.
  static long long make_singer(const std::string& token, const std::string& name) {
    auto r = client().post("/api/singers", {{"name", name}}, token);
    EXPECT_EQ(200, r.code()) << r.body;
    return r.data()["id"];
  }

  static long long make_album(const std::string& token, long long singer, const std::string& title) {
    auto r = client().post("/api/albums", {{"title", title}, {"singerId", singer}}, token);
    EXPECT_EQ(200, r.code()) << r.body;
    return r.data()["id"];
  }

  // Uploads a one-second WAV song; returns its id.
  static long long make_song(const std::string& token, long long singer, const std::string& title,
                             std::optional<long long> album = std::nullopt, const std::string& lyric = "") {
    // Each part is name, content, file name and content type; the last two are empty for plain
    // form fields. An empty lyric or a missing album leaves its part out altogether instead of
    // sending an empty value.
    std::vector<Part> parts = {{"file", tiny_wav(), "song.wav", "audio/wav"}};
    if (!lyric.empty()) parts.push_back({"lyricFile", lyric, "song.lrc", "text/plain"});
    parts.push_back({"title", title, "", ""});
    parts.push_back({"singerId", std::to_string(singer), "", ""});
    if (album) parts.push_back({"albumId", std::to_string(*album), "", ""});
    auto r = client().upload("/api/songs/upload", parts, token);
    EXPECT_EQ(200, r.code()) << r.body;
    // 0 marks a failed upload.
    return r.code() == 200 ? r.data()["id"].get<long long>() : 0;
  }

  // Invites a new user into the owner's current space with the role.
  static Account member_with_role(const Account& owner, const std::string& role) {
    // The code admits one user, the member registered just below.
    auto inv = client().post("/api/spaces/" + std::to_string(owner.space_id) + "/invitations",
                             {{"role", role}, {"maxUses", 1}, {"expireHours", 168}}, owner.token);
    EXPECT_EQ(200, inv.code()) << inv.body;
    Account member = new_user();
    auto joined = client().post("/api/spaces/invitations/accept", {{"code", inv.data()["code"]}}, member.token);
    EXPECT_EQ(200, joined.code()) << joined.body;
    // Accepting the invitation is followed by an explicit switch, whose answer carries a new
    // access token. The account takes over that token and the owner's space id, so the caller's
    // next requests run in the owner's space.
    auto sw = client().post("/api/spaces/" + std::to_string(owner.space_id) + "/switch", Json::object(), member.token);
    EXPECT_EQ(200, sw.code()) << sw.body;
    member.token = sw.data()["accessToken"];
    member.space_id = owner.space_id;
    return member;
  }

  // One pointer for all derived suites; each suite's setup fills it and its teardown empties it,
  // so the helpers work only in between.
  static inline std::unique_ptr<TestServer> server_;
};

}  // namespace sonwick::test
