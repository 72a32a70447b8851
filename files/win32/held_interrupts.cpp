#include "files/win32/held_interrupts.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "files/held_interrupts.h"

namespace tabrin {

namespace {

// The console calls its handler with nothing but the event, so what the
// handler and the holds share is the process's, as the console's list of
// handlers is: how many holds live (on the main thread alone), whether
// Ctrl+C or Ctrl+Break came while one did, and an event set when the
// outermost is over.
int holds = 0;
std::atomic<bool> interrupted_while_held{false};
HANDLE holds_over = nullptr;

BOOL WINAPI console_handler(DWORD type) {
  return hold_console_interrupt(type) ? TRUE : FALSE;
}

}  // namespace

struct HeldInterrupts::Before {
  bool outermost;  // the hold that took the console's events
};

HeldInterrupts::Before& HeldInterrupts::before() {
  return *std::launder(reinterpret_cast<Before*>(before_));
}

bool hold_console_interrupt(unsigned long type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    interrupted_while_held = true;
    return true;
  }
  // In the console's own thread, within the few seconds the system gives;
  // then the console's own handler decides (console/terminal.h).
  WaitForSingleObject(holds_over, INFINITE);
  return false;
}

// Only the outermost hold takes the console's events; one inside it
// changes nothing.
HeldInterrupts::HeldInterrupts() {
  static_assert(sizeof(Before) <= sizeof before_);
  const Before& saved = *new (before_) Before{holds++ == 0};
  if (!saved.outermost) {
    return;
  }
  if (holds_over == nullptr) {
    holds_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ResetEvent(holds_over);
  interrupted_while_held = false;
  SetConsoleCtrlHandler(console_handler, TRUE);
}

// Ctrl+C or Ctrl+Break held ends the program when the outermost hold is
// over, as Windows' own handling would have at once.
HeldInterrupts::~HeldInterrupts() {
  --holds;
  const bool outermost = before().outermost;
  before().~Before();
  if (!outermost) {
    return;
  }
  SetConsoleCtrlHandler(console_handler, FALSE);
  SetEvent(holds_over);
  if (interrupted_while_held) {
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

}  // namespace tabrin
