/*
 * Hands a request to end the session from one thread to the main thread through a mutex-guarded
 * state and a condition variable. request_and_wait marks the request and waits until take_over
 * accepts it or the deadline passes; once kTooLate is set, take_over returns false.
 */
#include "console/end_request.h"

#include <algorithm>

namespace tabrin {

bool EndRequest::request_and_wait(std::chrono::milliseconds wait,
                                  std::chrono::milliseconds step,
                                  const std::function<void()>& wake) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::kNone) {
    state_ = State::kRequested;
  }
  // Each pass waits at most step or what is left before the deadline: a 1000 ms wait with 100 ms
  // steps wakes the main thread about ten times.
  while (state_ == State::kRequested) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      state_ = State::kTooLate;
      break;
    }
    // The main thread may not have begun its wait for input the first
    // time: wake it again each step.
    lock.unlock();
    wake();
    lock.lock();
    taken_over_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                   step, deadline - now));
  }
  return state_ == State::kTakenOver;
}

bool EndRequest::requested() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return state_ != State::kNone;
}

bool EndRequest::take_over() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kRequested) {
    state_ = State::kTakenOver;
    taken_over_.notify_all();
  }
  return state_ == State::kTakenOver;
}

}  // namespace tabrin
