// Holds back, for as long as it lives, what would end the program in the
// middle of writing a file: Ctrl+C, a hang-up or a termination request on
// Linux; Ctrl+C, Ctrl+Break or closing the console window on Windows. When
// it goes, whatever came in between takes effect, as it would have at
// once. Meanwhile, on Linux, a write past the file-size limit fails
// instead of ending the program (SIGXFSZ), and so does a write to a pipe
// whose reader is gone (SIGPIPE).
//
// Every save holds them while it lasts, and a session that ends without a
// choice while it keeps the unsaved changes in a recovery file and says
// where they are. Holds nest: what the outermost one held takes effect
// when it goes.
#ifndef TABRIN_FILES_HELD_INTERRUPTS_H_
#define TABRIN_FILES_HELD_INTERRUPTS_H_

#include <cstddef>

namespace tabrin {

class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

 private:
  // What the hold changed, to put back, in the platform's own terms
  // (files/posix/held_interrupts.cpp, files/win32/held_interrupts.cpp). It
  // lives in the object, so that holds nest, and takes no allocation, since a
  // hold is made when memory has run out too.
  struct Before;
  Before& before();
  alignas(std::max_align_t) std::byte before_[512];
};

}  // namespace tabrin

#endif  // TABRIN_FILES_HELD_INTERRUPTS_H_
