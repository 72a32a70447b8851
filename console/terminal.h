// The process's standard input and output as console streams. This is
// where the platform's console rules live: what ends a value typed at a
// terminal, and how text reaches the screen.
#ifndef TABRIN_CONSOLE_TERMINAL_H_
#define TABRIN_CONSOLE_TERMINAL_H_

#include <memory>

#include "console/console.h"

namespace tabrin {

// Standard input. On a Linux terminal the end-of-input key (Ctrl+D at the
// start of a line, or pressed twice after other characters) gives a read
// of 0 bytes, and the terminal can be read again afterwards.
std::unique_ptr<InputSource> open_standard_input();

// Standard output, written as UTF-8 bytes.
std::unique_ptr<OutputSink> open_standard_output();

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_TERMINAL_H_
