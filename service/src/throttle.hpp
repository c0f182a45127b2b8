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

  // Whole seconds the key must still wait before its next attempt; 0 when it
  // may try now.
  std::int64_t wait_seconds(const std::string& key, Clock::time_point now = Clock::now());
  void failed(const std::string& key, const ThrottleRule& rule, Clock::time_point now = Clock::now());
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point blocked_until;
    std::int64_t forget_after = 0;
  };
  void prune(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace sonwick::service
