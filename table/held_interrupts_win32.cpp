#include "table/held_interrupts_win32.h"

#include <windows.h>

#include <atomic>

#include "table/held_interrupts.h"

namespace tabrin {

namespace {

// Set when Ctrl+C or Ctrl+Break came during a save; the event is set when
// the save is over.
std::atomic<bool> interrupted_during_save{false};
HANDLE save_over = nullptr;

BOOL WINAPI console_handler(DWORD type) {
  return hold_console_interrupt(type) ? TRUE : FALSE;
}

}  // namespace

bool hold_console_interrupt(unsigned long type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    interrupted_during_save = true;
    return true;
  }
  // In the console's own thread, within the few seconds the system gives;
  // then the console's own handler decides (console/terminal.h).
  WaitForSingleObject(save_over, INFINITE);
  return false;
}

HeldInterrupts::HeldInterrupts() {
  if (save_over == nullptr) {
    save_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ResetEvent(save_over);
  interrupted_during_save = false;
  SetConsoleCtrlHandler(console_handler, TRUE);
}

// Ctrl+C or Ctrl+Break held during the save ends the program now, as
// Windows' own handling would have.
HeldInterrupts::~HeldInterrupts() {
  SetConsoleCtrlHandler(console_handler, FALSE);
  SetEvent(save_over);
  if (interrupted_during_save) {
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

}  // namespace tabrin
