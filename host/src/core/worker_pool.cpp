/*
 * Runs submitted jobs on detached threads that take them from the front of one shared queue.
 * submit adds a job under the mutex and wakes one worker; the destructor sets stopping, empties
 * the queue and wakes all of them, and a worker then returns the next time it looks at the queue.
 */
#include "core/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sonwick {

struct WorkerPool::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::Queue>& queue);

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) {
    // The thread holds its own shared_ptr copy, which keeps the mutex and queue alive after the
    // pool is gone.
    std::thread([queue = queue_] { work(queue); }).detach();
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->jobs.clear();
  }
  queue_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->jobs.push_back(std::move(job));
  }
  queue_->wake.notify_one();
}

namespace {

void work(const std::shared_ptr<WorkerPool::Queue>& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
      if (queue->stopping) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    // Runs with the lock released, so other workers can take jobs meanwhile. An exception leaving
    // a job would end the process.
    job();
  }
}

}  // namespace

}  // namespace sonwick
