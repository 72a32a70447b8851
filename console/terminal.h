// The process's standard input and output as console streams. This is
// where the platform's console rules live: what ends a value typed at a
// terminal, and how text reaches the screen.
#ifndef TABRIN_CONSOLE_TERMINAL_H_
#define TABRIN_CONSOLE_TERMINAL_H_

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_window.h"

namespace tabrin {

// Standard input. On a Linux terminal the end-of-input key (Ctrl+D at the
// start of a line, or pressed twice after other characters) gives a read
// of 0 bytes, and the terminal can be read again afterwards. On a Windows
// console the mark is Ctrl+Z anywhere in a line, then Enter: the text
// before it on the line is read first, the rest of the line is dropped.
// The console's CR LF line ends arrive as LF, as from a Linux terminal.
// A console read that Ctrl+C cuts short is no end of input. The console's
// input mode is set for the dialogue (line input, echo, Ctrl+C handled by
// the system) and put back when the stream goes away.
std::unique_ptr<InputSource> open_standard_input();

// Standard output, written as UTF-8 bytes, or as the same text in UTF-16
// to a Windows console. Every line ends in LF alone, on every platform.
// It is a terminal when it is one (isatty) or a Windows console. A console
// is switched to virtual-terminal processing for the colour codes; where
// it cannot be, the codes become text attributes instead. Its mode and
// colours are put back when the stream goes away.
std::unique_ptr<OutputSink> open_standard_output();

// The ends of a session that nobody chose. From begin_session() on, a
// request to end (on Linux SIGHUP, SIGTERM or SIGINT; on Windows closing
// the console window, logging off or shutting down) no longer ends the
// program at once: standard input stops (InputStop::kEndRequested),
// wherever the program waits for it, so that the program can keep its
// unsaved changes first; end_session() then ends it as the request would
// have. On Windows the program has about four seconds from the request to
// reach a prompt; after that the system ends it. Ctrl+C at a Windows
// console still ends the program at once, but for a save or a recovery
// file being written, which holds it until it is over
// (files/held_interrupts.h).
//
// On a Linux terminal begin_session() also makes the terminal's line
// editing take what is typed as UTF-8 (the IUTF8 flag), so that Backspace
// erases a whole character: that flag alone, only when it is off, and only
// while tabrin's process group has the terminal (a job in the background
// must not change it). It sets it again when the program is continued
// after a stop, and end_session() clears it again when tabrin set it and
// it is still set. Nothing changes over pipes.
//
// Call begin_session() once, after open_standard_input() and
// open_standard_output(), before anything is read.
void begin_session();

// Puts the terminal back as begin_session() found it; then, when a request
// to end came, ends the process as that request would have (on Linux the
// signal raised again with its default action). Returns when none came.
void end_session();

// The command-line arguments after the program's name, in UTF-8: `argv` as
// it is on Linux; on Windows the wide command line, so that a Japanese file
// name arrives whatever the code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The absolute path of the running program's own file, in UTF-8 with "/"
// between its parts, whatever name or link it was started by; empty when
// the system does not tell.
std::string executable_path();

// On Windows, whether standard input and output are tabrin's console and,
// when both are, how many processes share it (GetConsoleProcessList). On
// Linux there is no console of a program's own: a count of 0.
ConsoleOwnership console_ownership();

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_TERMINAL_H_
