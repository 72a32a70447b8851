// A request to end the session that comes on a thread of its own, as
// Windows' console control handler is called when the console window is
// closed, the user logs off or the system shuts down: the main thread
// keeps the unsaved changes once it reaches a prompt, where the table is
// whole, and the requesting thread waits a while for that. If the main
// thread comes too late, it writes nothing: the system is ending the
// program by then.
#ifndef TABRIN_CONSOLE_END_REQUEST_H_
#define TABRIN_CONSOLE_END_REQUEST_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tabrin {

class EndRequest {
 public:
  // On the requesting thread: marks the request, then waits up to `wait`
  // for the main thread to take the end over, calling `wake` (which cuts
  // short a wait for input) at once and after every `step`. Returns true
  // when the main thread took it over; false when it did not in time,
  // after which it never will.
  bool request_and_wait(std::chrono::milliseconds wait,
                        std::chrono::milliseconds step,
                        const std::function<void()>& wake);

  bool requested() const;

  // On the main thread, at a prompt after a request: true when it takes
  // the end over, false when the requesting thread gave up waiting.
  bool take_over();

 private:
  enum class State { kNone, kRequested, kTakenOver, kTooLate };

  mutable std::mutex mutex_;
  std::condition_variable taken_over_;
  State state_ = State::kNone;
};

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_END_REQUEST_H_
