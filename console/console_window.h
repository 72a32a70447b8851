// Whether tabrin waits for Enter before it ends. Windows opens a console
// window for a program started from Explorer (a double-click on
// tabrin.exe, a CSV file dropped on it), from a shortcut or as a scheduled
// task, and closes it as soon as the program ends: without a wait, the
// last message would vanish before anyone could read it. Started from a
// command prompt, the console is the prompt's and stays open.
#ifndef TABRIN_CONSOLE_CONSOLE_WINDOW_H_
#define TABRIN_CONSOLE_CONSOLE_WINDOW_H_

namespace tabrin {

// How a run of tabrin ends.
enum class ProgramEnd {
  kHelp,               // the help text was shown
  kMissingFile,        // the file named does not exist
  kLoadFailed,         // the file could not be loaded
  kSaved,              // answer 3: saved, then ended
  kLeftWithoutSaving,  // answer 4
  kOutOfMemory,        // memory ran out where nothing could go on
  kInputEnded,         // standard input ended, or the terminal went away
};

// What the system tells of the console tabrin runs in (see
// console_ownership in console/terminal.h).
struct ConsoleOwnership {
  // How many processes the console is attached to, tabrin included; 0
  // when there is no console or the system cannot tell.
  unsigned process_count = 0;
  bool input_is_console = false;   // standard input is not redirected
  bool output_is_console = false;  // standard output is not redirected
};

// True when tabrin should say that Enter closes the window and wait for
// it: the console is tabrin's alone, nothing is redirected, and the run
// ends with a message for the user. Not when input ended: the console is
// gone or closing then, and there is no one to press Enter.
bool waits_for_enter_at_end(const ConsoleOwnership& console, ProgramEnd end);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_CONSOLE_WINDOW_H_
