// Slows down guessing: failed attempts are counted per key (an account, an
// address); past a few free ones, each further failure makes the key wait
// twice as long as the one before, up to a cap. Counts fade after a quiet
// spell, and a success forgets its key.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sonwick::service {

struct ThrottleRule {
  int free_failures = 5;           // failures before the first wait
  std::int64_t first_wait = 1;     // seconds, doubled with every further failure
  std::int64_t longest_wait = 60;  // seconds
  std::int64_t forget_after = 15 * 60;  // seconds without a failure
};

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;

  // A key an attempt counts against. On success, forgetful keys (an
  // account) are cleared; others (an address) just do not count it.
  struct Key {
    std::string name;
    const ThrottleRule* rule;
    bool forget_on_success;
  };

  // Counts an attempt from its start, so that attempts running at once
  // cannot pass more than the free ones: reserves it on every key, or on
  // none and returns the longest wait in seconds. Past the free attempts a
  // key has only one in progress at a time.
  std::int64_t begin(const std::vector<Key>& keys, Clock::time_point now = Clock::now());
  // Ends a begun attempt: failed counts it, otherwise it is released.
  void end(const std::vector<Key>& keys, bool failed, Clock::time_point now = Clock::now());

  // Whole seconds the key must still wait before its next attempt; 0 when it
  // may try now.
  std::int64_t wait_seconds(const std::string& key, Clock::time_point now = Clock::now());
  void failed(const std::string& key, const ThrottleRule& rule, Clock::time_point now = Clock::now());
  void succeeded(const std::string& key);

  // Takes one of the key's `limit` uses per window of `window` seconds;
  // returns 0 when taken, else the seconds until the window ends.
  std::int64_t take(const std::string& key, int limit, std::int64_t window, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point blocked_until;
    std::int64_t forget_after = 0;
    int pending = 0;  // begun attempts not ended yet
  };
  void prune(Clock::time_point now);
  void count_failure(Entry& e, const ThrottleRule& rule, Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  struct Window {
    Clock::time_point start;
    int used = 0;
  };
  std::unordered_map<std::string, Window> windows_;
};

// One guess (a password, a code) checked against the throttle; refused with
// 429 when a key must wait. Ends uncounted unless failed() or succeeded().
class Attempt {
 public:
  // what: the thing guessed, as in "密码错误次数过多，请 3 秒后再试".
  Attempt(Throttle& throttle, std::vector<Throttle::Key> keys, const std::string& what);
  ~Attempt();
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  void failed();
  void succeeded();

 private:
  Throttle& throttle_;
  std::vector<Throttle::Key> keys_;
  bool open_ = true;
};

}  // namespace sonwick::service
