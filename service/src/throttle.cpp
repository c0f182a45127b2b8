/*
 * Keeps a failure count and a blocked-until time per key in one map under a mutex. Callers ask
 * wait_seconds before an attempt, then report failed or succeeded; the waiting itself is left to
 * them.
 */
#include "throttle.hpp"

#include <algorithm>
#include <vector>

namespace sonwick::service {

namespace {
// Past this many keys, those that may try again at once are dropped first.
constexpr size_t kMaxEntries = 100000;
}  // namespace

std::int64_t Throttle::wait_seconds(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.blocked_until <= now) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.blocked_until - now).count();
  // Rounds up, so 1 ms left counts as 1 second, not 0.
  return (left + 999) / 1000;
}

void Throttle::failed(const std::string& key, const ThrottleRule& rule, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kMaxEntries) prune(now);
  Entry& e = entries_[key];
  if (e.failures > 0 && now - e.last_failure > std::chrono::seconds(e.forget_after)) e = Entry{};
  ++e.failures;
  e.last_failure = now;
  e.forget_after = rule.forget_after;
  int over = e.failures - rule.free_failures;
  if (over > 0) {
    std::int64_t wait = rule.first_wait;
    // With the default rule the 6th failure waits 1 second, the 7th 2 and the 12th 60, capped from
    // 64; stopping at the cap keeps wait from overflowing.
    for (int i = 1; i < over && wait < rule.longest_wait; ++i) wait *= 2;
    e.blocked_until = now + std::chrono::seconds(std::min(wait, rule.longest_wait));
  }
}

void Throttle::succeeded(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

// Runs with mutex_ already held by failed, so it must not lock again.
void Throttle::prune(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool quiet = now - it->second.last_failure > std::chrono::seconds(it->second.forget_after);
    it = quiet ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kMaxEntries) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.blocked_until <= now ? entries_.erase(it) : std::next(it);
  }
}

}  // namespace sonwick::service
