// A fixed pool of worker threads running queued jobs in submission order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace sonwick {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Drops the queued jobs and lets the running ones finish on their own: a
  // worker may be waiting for a dialog whose event loop has already ended, and
  // the exit must not wait for it.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 struct Queue;  // shared with the threads, which outlive the pool

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace sonwick
