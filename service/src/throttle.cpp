/*
 * Slows repeated guessing by counting failures per key, and separately limits uses of a key per
 * time window. An Attempt reserves its keys through begin, throws 429 when one must wait, and
 * gives them back through end once: from failed, succeeded or its destructor. These share entries_
 * with wait_seconds and the Throttle's own failed and succeeded, while take uses windows_. One
 * mutex guards both maps; prune and count_failure do not lock it, so their callers must hold it.
 */
#include "throttle.hpp"

#include "http.hpp"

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
  // Rounds up to whole seconds: 2001 ms left gives 3, so a caller is not told to return too early.
  return (left + 999) / 1000;
}

void Throttle::failed(const std::string& key, const ThrottleRule& rule, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kMaxEntries) prune(now);
  count_failure(entries_[key], rule, now);
}

void Throttle::count_failure(Entry& e, const ThrottleRule& rule, Clock::time_point now) {
  // A quiet spell starts the count afresh, but pending is carried over, because attempts still
  // running will each be ended later.
  if (e.failures > 0 && now - e.last_failure > std::chrono::seconds(e.forget_after)) e = Entry{0, {}, {}, 0, e.pending};
  ++e.failures;
  e.last_failure = now;
  e.forget_after = rule.forget_after;
  // With the default rule the 5th failure gives over = 0 and no wait; the 6th waits 1 second, the
  // 7th 2, the 8th 4, and the 12th reaches 64, cut to 60. Doubling stops at the cap, so a long run
  // of failures cannot overflow.
  int over = e.failures - rule.free_failures;
  if (over > 0) {
    std::int64_t wait = rule.first_wait;
    for (int i = 1; i < over && wait < rule.longest_wait; ++i) wait *= 2;
    e.blocked_until = now + std::chrono::seconds(std::min(wait, rule.longest_wait));
  }
}

std::int64_t Throttle::begin(const std::vector<Key>& keys, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kMaxEntries) prune(now);
  std::int64_t wait = 0;
  for (const Key& key : keys) {
    auto it = entries_.find(key.name);
    if (it == entries_.end()) continue;
    const Entry& e = it->second;
    // A count past its quiet spell is read as 0 here without changing the entry; count_failure
    // does the reset.
    int failures = now - e.last_failure > std::chrono::seconds(e.forget_after) ? 0 : e.failures;
    if (e.blocked_until > now) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(e.blocked_until - now).count();
      wait = std::max<std::int64_t>(wait, (left + 999) / 1000);
    } else if (e.pending > 0 && failures + e.pending >= key.rule->free_failures) {
      // Running attempts might all fail, so they are counted as if they had: with 5 free, 3
      // failures and 2 pending make the next one wait. With none pending, a key that is not
      // blocked lets one through.
      wait = std::max<std::int64_t>(wait, 1);
    }
  }
  if (wait > 0) return wait;
  // Reserved only after no key asked for a wait, so a refusal leaves nothing to undo.
  for (const Key& key : keys) ++entries_[key.name].pending;
  return 0;
}

void Throttle::end(const std::vector<Key>& keys, bool failed, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Key& key : keys) {
    auto it = entries_.find(key.name);
    if (it == entries_.end()) continue;
    Entry& e = it->second;
    if (e.pending > 0) --e.pending;
    if (failed) {
      count_failure(e, *key.rule, now);
    } else if (key.forget_on_success) {
      if (e.pending == 0) {
        entries_.erase(it);
      } else {
        // Other attempts on this key are still running, so the entry stays to hold their pending
        // count.
        e.failures = 0;
        e.blocked_until = {};
      }
    } else if (e.failures == 0 && e.pending == 0) {
      entries_.erase(it);
    }
  }
}

void Throttle::succeeded(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

std::int64_t Throttle::take(const std::string& key, int limit, std::int64_t window, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto length = std::chrono::seconds(window);
  if (windows_.size() >= kMaxEntries) {
    for (auto it = windows_.begin(); it != windows_.end();) {
      // Windows that have run out hold nothing of use, as the next take would restart them anyway.
      it = now - it->second.start >= length ? windows_.erase(it) : std::next(it);
    }
  }
  Window& w = windows_[key];
  // The window starts at the key's first use. With limit 3 and window 60, a fourth use 20 seconds
  // in returns 40.
  if (w.used == 0 || now - w.start >= length) w = Window{now, 0};
  if (w.used >= limit) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(w.start + length - now).count();
    // At least 1, since the cast can round down to 0 and 0 means the use was taken.
    return std::max<std::int64_t>(1, left);
  }
  ++w.used;
  return 0;
}

void Throttle::prune(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool quiet = it->second.pending == 0 &&
                 now - it->second.last_failure > std::chrono::seconds(it->second.forget_after);
    it = quiet ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kMaxEntries) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Still full after dropping the quiet entries, so unblocked ones go too, with their counts.
    // Blocked keys and those with running attempts stay, even if the map remains over the limit.
    it = it->second.blocked_until <= now && it->second.pending == 0 ? entries_.erase(it) : std::next(it);
  }
}

Attempt::Attempt(Throttle& throttle, std::vector<Throttle::Key> keys, const std::string& what)
    : throttle_(throttle), keys_(std::move(keys)) {
  std::int64_t wait = throttle_.begin(keys_);
  if (wait > 0) {
    open_ = false;
    throw ApiError(429, what + "错误次数过多，请 " + std::to_string(wait) + " 秒后再试");
  }
}

Attempt::~Attempt() {
  if (open_) throttle_.end(keys_, false);
}

void Attempt::failed() {
  if (open_) throttle_.end(keys_, true);
  // Keeps the destructor from ending the attempt again, which would release another attempt's
  // reservation.
  open_ = false;
}

void Attempt::succeeded() {
  if (open_) throttle_.end(keys_, false);
  open_ = false;
}

}  // namespace sonwick::service
