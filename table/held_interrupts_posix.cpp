#include <signal.h>

#include "table/held_interrupts.h"

namespace tabrin {

namespace {

// What the program had before a save held interrupts back.
sigset_t mask_before_save;
struct sigaction file_size_action_before_save;

}  // namespace

// The signals are blocked, so that they wait; a write past the file-size
// limit fails meanwhile (SIGXFSZ ignored) instead of ending the program
// half-way through a save.
HeldInterrupts::HeldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &mask_before_save);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &file_size_action_before_save);
}

HeldInterrupts::~HeldInterrupts() {
  ::sigaction(SIGXFSZ, &file_size_action_before_save, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask_before_save, nullptr);
}

}  // namespace tabrin
