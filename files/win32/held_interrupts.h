// How a hold (files/held_interrupts.h) answers the Windows console.
#ifndef TABRIN_FILES_WIN32_HELD_INTERRUPTS_H_
#define TABRIN_FILES_WIN32_HELD_INTERRUPTS_H_

namespace tabrin {

// What the console's control handler does while interrupts are held:
// Ctrl+C and Ctrl+Break are noted and held (true), and end the program
// when the hold is over; closing the window, logging off or shutting down
// wait until the hold is over (false: the console's own handler, which
// keeps unsaved changes, then takes them). The console calls it; tests
// call it in its place.
bool hold_console_interrupt(unsigned long type);

}  // namespace tabrin

#endif  // TABRIN_FILES_WIN32_HELD_INTERRUPTS_H_
