// Runs the built tabrin as a user would: in a scratch directory holding
// copies of fixture files, over pipes or in a pseudo-terminal, and hands back
// the exact bytes it printed and its exit status. Linux only: it uses
// glibc's <pty.h> and login_tty from <utmp.h>, and pipe2. The program may be
// a Windows build run under Wine (TABRIN_LAUNCHER).
#ifndef TABRIN_TESTS_E2E_PROCESS_H_
#define TABRIN_TESTS_E2E_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scratch_files.h"

namespace tabrin {

// How a run ended and what it printed.
struct RunResult {
  std::string out;  // standard output, exact bytes
  std::string err;  // standard error, exact bytes (empty in the pty)
  // The exit status, or 128 + the signal number when a signal ended it, or
  // -1 when it was not started or had to be killed.
  int exit_status = -1;
  // Empty when the run went as planned; otherwise why not (a deadline that
  // passed, a failed system call), with the output so far in `out`.
  std::string problem;
  // Set when no pseudo-terminal could be opened, or when the program runs
  // under a launcher (see runs_under_launcher): the test should skip.
  bool no_pty = false;
};

struct RunOptions {
  // Directory to run in; empty means the current one.
  std::string working_dir;
  // Words put before the program's path, e.g. a shell that sets limits and
  // then runs "$0" "$@".
  std::vector<std::string> prefix;
  // Seconds the whole run may take before the program is killed and the run
  // reported as a problem. Generous: it only catches a program that hangs.
  int deadline_seconds = 10;
  // Called with the program's process id as soon as it is started, for
  // tests that act on it while it runs. Must not wait for it.
  std::function<void(int pid)> started;
  // A program to run in place of the tabrin under test, as it is (no
  // launcher): another build, for a test that compares the two.
  std::string program;
  // For run_in_pty under a launcher whose console draws the program's
  // output on the terminal in its own way, as Wine's does (it moves the
  // cursor, shows and hides it, writes trailing blanks as cursor moves):
  // each step waits for its prompt in the drawn text (see drawn_text)
  // rather than in the bytes, and the run goes ahead instead of being
  // declined.
  bool drawn_by_console = false;
  // For run_in_pty: how many columns the terminal has.
  unsigned short terminal_columns = 80;
  // For run_in_pty: called with the path of the pseudo-terminal (the side
  // the program reads) once its modes are set, before the program starts,
  // and again once the program has ended, while the terminal is still
  // open: to change or look at its modes, as with "stty -F PATH".
  std::function<void(const std::string& terminal)> before_start;
  std::function<void(const std::string& terminal)> after_end;
  // For run_in_pty: after the last step, the terminal hangs up (its other
  // side is closed, as when its window closes) instead of being read until
  // the program ends. What the program prints afterwards is lost.
  bool hang_up_after_steps = false;
};

// Runs tabrin with `args`, standard input a pipe holding exactly `input`
// (then closed), standard output and standard error captured.
RunResult run_piped(const std::vector<std::string>& args,
                    std::string_view input, const RunOptions& options = {});

// One exchange in a terminal session: wait until the output since the last
// send ends with `prompt`, then type `send`.
struct PtyStep {
  PtyStep(std::string prompt_text, std::string send_text,
          std::function<void()> action = nullptr)
      : prompt(std::move(prompt_text)),
        send(std::move(send_text)),
        before_send(std::move(action)) {}

  std::string prompt;
  std::string send;
  // Done once the prompt is there, before `send` is typed: a change to the
  // files while the program waits.
  std::function<void()> before_send;
};

// Runs tabrin with `args` in a fresh pseudo-terminal with echo and output
// processing off and line editing on, so the bytes read back are exactly the
// program's and "\x04" at the start of a line is a real end of input. Each
// step has `options.deadline_seconds` to see its prompt; after the last step
// the program has as long again to exit. Under a launcher the run is
// declined (no_pty) unless `options.drawn_by_console` or `options.program`
// says how.
RunResult run_in_pty(const std::vector<std::string>& args,
                     const std::vector<PtyStep>& steps,
                     const RunOptions& options = {});

// Runs tabrin with `args` over pipes as run_piped does, but feeds its
// input step by step as run_in_pty does: each step waits for its prompt in
// standard output, acts, then sends. Input ends after the last step.
RunResult run_piped_in_steps(const std::vector<std::string>& args,
                             const std::vector<PtyStep>& steps,
                             const RunOptions& options = {});

// The text that output drawn by a console shows, for comparing with what
// tabrin writes: escape sequences and CRs removed, and blanks at the end
// of each line and at the very end dropped (a console may draw them as
// cursor moves).
std::string drawn_text(std::string_view output);

// True when the tests run another build of tabrin through a launcher,
// such as tabrin.exe under Wine: every run starts with the launcher, after
// any RunOptions::prefix, and only pipes are tested.
bool runs_under_launcher();

// The prefix that runs tabrin under a file-size limit of one block with
// SIGXFSZ ignored: a write past the limit then fails with EFBIG instead of
// killing the program, which holds for root too.
std::vector<std::string> file_size_limit_prefix();

// `bytes` for a failure message: line feeds, carriage returns and other
// control characters escaped ("\\n", "\\x1b"), every other byte as it is, so
// Japanese text stays readable.
std::string printable(std::string_view bytes);

}  // namespace tabrin

#endif  // TABRIN_TESTS_E2E_PROCESS_H_
