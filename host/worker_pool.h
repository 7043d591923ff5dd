// A small fixed pool of threads for blocking work kept off the UI thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  // A plain flag under the mutex rather than a stop token: libstdc++ 12's wait on a stop token
  // can miss the stop on mingw-w64 and the pool never joins.
  bool stopping_ = false;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;
};

}  // namespace vantrel
