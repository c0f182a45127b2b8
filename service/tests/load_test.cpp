// A short bounded load on loopback: concurrent lists and streams, no errors.
#include "fixture.hpp"

#include <chrono>
#include <thread>

namespace sonwick::test {
namespace {

class Load : public ServiceTest {};

TEST_F(Load, ConcurrentListsAndStreamsAllSucceed) {
  Account a = new_user();
  long long singer = make_singer(a.token, "并发歌手");
  std::vector<long long> songs;
  for (int i = 0; i < 5; ++i) songs.push_back(make_song(a.token, singer, "并发 " + std::to_string(i)));
  const int threads = 8, per_thread = 40;
  std::atomic<int> ok{0}, failed{0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread && std::chrono::steady_clock::now() < deadline; ++i) {
        Response r = (i + t) % 2 == 0
                         ? client().get("/api/songs?pageNum=1&pageSize=50&keyword=并发", a.token)
                         : client().get("/api/songs/" + std::to_string(songs[i % songs.size()]) + "/stream", a.token);
        bool good = r.status == 200 && ((i + t) % 2 == 0 ? r.code() == 200 && r.data()["total"] == 5 : r.body == tiny_wav());
        (good ? ok : failed)++;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(threads * per_thread, ok.load());
  EXPECT_TRUE(server().alive());
}

}  // namespace
}  // namespace sonwick::test
