/*
 * Runs tasks from one shared queue on a fixed set of threads, with the queue and the stop flag
 * guarded by the mutex.
 */
#include "bridge/worker_pool.h"

namespace tavorin::bridge {

WorkerPool::WorkerPool(unsigned threads) {
  // hardware_concurrency may return 0 when the count is unknown; the pool then gets 2 threads.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // An empty queue here means stopping, so tasks queued before destruction still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task may itself call spawn.
    task();
  }
}

}  // namespace tavorin::bridge
