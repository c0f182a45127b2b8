// Test doubles of the platform services.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/dispatcher.hpp"
#include "core/window_system.hpp"

namespace sonwick::testing {

// Answers at once with nothing chosen, so the calling code takes its no-selection path without a
// user.
class NoDialogs final : public Dialogs {
 protected:
  std::optional<std::string> pick_folder_impl() override { return std::nullopt; }
  std::optional<std::string> pick_file_impl(const FileFilter&) override { return std::nullopt; }
  std::vector<std::string> pick_files_impl(const FileFilter&) override { return {}; }
  std::optional<std::string> pick_save_path_impl(const std::string&) override { return std::nullopt; }
};

class NoOpener final : public Opener {
 protected:
  std::optional<std::string> open_impl(const std::string&) override { return std::nullopt; }
};

class CountingApp final : public AppControl {
 public:
  // Quitting returns normally here, so a test can go on and read how often it was asked for.
  int quits = 0;

 protected:
  void quit_impl() override { ++quits; }
};

// A main thread that the test drains by hand.
class QueuedMainThread final : public MainThread {
 public:
  // Runs posted jobs until `count` have run or the wait times out.
  int run(int count) {
    int done = 0;
    while (done < count) {
      std::function<void()> job;
      {
        // The lock covers just the removal from the queue. The job runs unlocked, because it may
        // post another job, which needs the same mutex. The five seconds apply to each job: run(3)
        // with two jobs posted runs both, waits five seconds and returns 2.
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::seconds(5), [&] { return !jobs_.empty(); })) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      ++done;
    }
    return done;
  }

 protected:
  void post_impl(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

struct FakeServices {
  NoDialogs dialogs;
  NoOpener opener;
  CountingApp app;
  // Declared last because members are initialised in order and this one is built from the three
  // above.
  Services services{dialogs, opener, app};
};

}  // namespace sonwick::testing
