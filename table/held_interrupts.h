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

}  // namespace tabrin

#endif  // TABRIN_TABLE_HELD_INTERRUPTS_H_
