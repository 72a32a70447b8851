#include "files/held_interrupts.h"

#include <signal.h>

#include <new>

namespace tabrin {

struct HeldInterrupts::Before {
  sigset_t mask;
  struct sigaction file_size_action;
  struct sigaction broken_pipe_action;
};

HeldInterrupts::Before& HeldInterrupts::before() {
  return *std::launder(reinterpret_cast<Before*>(before_));
}

// The signals are blocked, so that they wait, and SIGXFSZ and SIGPIPE
// ignored, so that the write they would come at fails instead. A hold made
// inside another finds them blocked and ignored, and leaves them so.
HeldInterrupts::HeldInterrupts() {
  static_assert(sizeof(Before) <= sizeof before_);
  Before& saved = *new (before_) Before();
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &saved.mask);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved.file_size_action);
  ::sigaction(SIGPIPE, &ignore, &saved.broken_pipe_action);
}

HeldInterrupts::~HeldInterrupts() {
  const Before& saved = before();
  ::sigaction(SIGPIPE, &saved.broken_pipe_action, nullptr);
  ::sigaction(SIGXFSZ, &saved.file_size_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
  before().~Before();
}

}  // namespace tabrin
