// Work a request starts but need not wait for (the printed and recorded part
// of a kick's heartbeat), done in arrival order on one thread of its own so
// the server's workers stay free to answer. The queue is bounded: under a
// flood the newest jobs beyond the bound are dropped rather than piling up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pw {

class BackgroundQueue {
 public:
  explicit BackgroundQueue(std::size_t max_pending);
  ~BackgroundQueue();  // finishes the job running, drops the rest
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  // False when the job was dropped because the queue is full.
  bool post(std::function<void()> job);
  // Waits until every job posted so far has run (for tests).
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t max_pending_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pw
