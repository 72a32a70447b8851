// Holds back, for as long as a save lasts, what would end the program in
// the middle of it: Ctrl+C, a hang-up or a termination on Linux; Ctrl+C,
// Ctrl+Break or closing the console window on Windows. When the save is
// over, whatever came in between takes effect, as it would have at once.
// Outside saves nothing changes.
#ifndef TABRIN_TABLE_HELD_INTERRUPTS_H_
#define TABRIN_TABLE_HELD_INTERRUPTS_H_

namespace tabrin {

// Only one lives at a time: saves do not overlap.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

#ifdef _WIN32
// What the console's control handler does while a save is held: Ctrl+C
// and Ctrl+Break are noted and held (true), and end the program when the
// save is over; closing the window, logging off or shutting down wait
// until the save is over (false: the console's own handler, which keeps
// unsaved changes, then takes them). The console calls it; tests call it
// in its place.
bool hold_console_interrupt(unsigned long type);
#endif

}  // namespace tabrin

#endif  // TABRIN_TABLE_HELD_INTERRUPTS_H_
