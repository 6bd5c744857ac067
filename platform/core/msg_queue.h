// A thread's message queue: posted messages in order, with an optional
// completion for senders that wait for the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kiv {

// Set by the receiver when a sent message has been handled.
class Completion {
 public:
  void set(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    done_ = true;
    cv_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return done_; });
  }
  int result() const { return result_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int result_ = 0;
};

struct Message {
  int id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  std::function<int()> call;         // work to run on the receiving thread
  std::shared_ptr<Completion> done;  // set when handled (sends only)
};

class MsgQueue {
 public:
  // False once the queue is closed: its thread has stopped taking messages.
  bool post(Message message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    cv_.notify_one();
    return true;
  }
  bool try_pop(Message& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  void wait_pop(Message& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    out = std::move(queue_.front());
    queue_.pop_front();
  }
  // Waits until a message is queued or the timeout passes.
  bool wait_any(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  }
  // Closes the queue; messages still queued are answered so no sender hangs.
  void close() {
    std::deque<Message> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      left.swap(queue_);
    }
    for (auto& m : left)
      if (m.done) m.done->set(0);
  }
  void reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

}  // namespace kiv
