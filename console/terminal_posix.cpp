#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal.h"

namespace tabrin {

namespace {

// What ends a session without anyone choosing it at a prompt: the terminal
// hung up, the system or a user asks the program to end, Ctrl+C.
constexpr int END_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};

// Set by the signal handlers; read by the reads and by end_session().
volatile sig_atomic_t end_signal = 0;  // the first signal to end that came
volatile sig_atomic_t continued = 0;   // SIGCONT came since last looked at

void note_end_signal(int signal) {
  if (end_signal == 0) {
    end_signal = signal;
  }
}

void note_continued(int /*signal*/) {
  continued = 1;
}

sigset_t end_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : END_SIGNALS) {
    sigaddset(&signals, signal);
  }
  return signals;
}

// The signals the handlers note: blocked between a look at the flags and
// the wait that unblocks them, so that none comes unseen in between.
sigset_t noted_signals() {
  sigset_t signals = end_signals();
  sigaddset(&signals, SIGCONT);
  return signals;
}

// Whether tabrin turned the terminal's UTF-8 line editing on, and so may
// turn it off again.
bool utf8_editing_set = false;

// A job in the background must leave the terminal's modes alone: changing
// them would stop it (SIGTTOU), and they are another program's then.
bool has_terminal() {
  return ::isatty(STDIN_FILENO) == 1 &&
         ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Backspace then erases a whole character of what is typed, not its last
// byte: tabrin reads every answer as UTF-8.
void turn_on_utf8_editing() {
  termios modes;
  if (!has_terminal() || ::tcgetattr(STDIN_FILENO, &modes) != 0 ||
      (modes.c_iflag & IUTF8) != 0) {
    return;
  }
  modes.c_iflag |= IUTF8;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) {
    utf8_editing_set = true;
  }
}

void turn_off_utf8_editing() {
  termios modes;
  if (!utf8_editing_set || !has_terminal() ||
      ::tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_iflag & IUTF8) == 0) {
    return;
  }
  modes.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) {
    utf8_editing_set = false;
  }
}

// After a read of 0 bytes from the terminal: the end-of-input key, or a
// terminal that hung up and reads as 0 bytes for ever. Only the latter
// reports a hang-up.
bool has_hung_up() {
  pollfd entry = {STDIN_FILENO, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
}

class StandardInput : public InputSource {
 public:
  StandardInput() : is_terminal_(::isatty(STDIN_FILENO) == 1) {}

  size_t read_some(char* buffer, size_t capacity) override {
    while (stop_ == InputStop::kNone && wait_for_input()) {
      // read() rather than stdio: a terminal's end-of-input is a read of 0
      // bytes, and the next read() waits for new typing, with no end-of-file
      // state to clear.
      const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
      if (got > 0) {
        return static_cast<size_t>(got);
      }
      if (got == 0) {
        if (is_terminal_ && has_hung_up()) {
          stop_ = InputStop::kTerminalGone;
        }
        return 0;
      }
      if (errno == EINTR) {
        continue;
      }
      // A read error ends input like its end does; a terminal that fails
      // (EIO: hung up, or no longer tabrin's to read) is gone.
      if (is_terminal_) {
        stop_ = InputStop::kTerminalGone;
      }
      return 0;
    }
    return 0;
  }

  bool is_terminal() const override { return is_terminal_; }

  InputStop stopped() const override {
    return end_signal != 0 ? InputStop::kEndRequested : stop_;
  }

 private:
  // Waits until standard input has something to read; false when a
  // request to end came first. A terminal continued after a stop gets its
  // UTF-8 line editing back here.
  bool wait_for_input() {
    const sigset_t noted = noted_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &noted, &before);
    while (end_signal == 0) {
      if (continued != 0) {
        continued = 0;
        turn_on_utf8_editing();
      }
      // The signals are let in only while it waits.
      pollfd entry = {STDIN_FILENO, POLLIN, 0};
      if (::ppoll(&entry, 1, nullptr, &before) >= 0 || errno != EINTR) {
        break;  // read() tells the rest
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return end_signal == 0;
  }

  bool is_terminal_;
  InputStop stop_ = InputStop::kNone;
};

class StandardOutput : public OutputSink {
 public:
  StandardOutput() : is_terminal_(::isatty(STDOUT_FILENO) == 1) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written =
          ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0) {
        // A request to end cuts short a write that waits on a full pipe
        // or a stopped terminal.
        if (errno == EINTR && end_signal == 0) {
          continue;
        }
        return;  // nowhere left to say anything
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }

  bool is_terminal() const override { return is_terminal_; }

 private:
  bool is_terminal_;
};

}  // namespace

std::unique_ptr<InputSource> open_standard_input() {
  return std::make_unique<StandardInput>();
}

std::unique_ptr<OutputSink> open_standard_output() {
  return std::make_unique<StandardOutput>();
}

void begin_session() {
  struct sigaction noting = {};
  noting.sa_mask = noted_signals();
  // No SA_RESTART: a wait for input returns, to let the program end.
  noting.sa_flags = 0;
  noting.sa_handler = note_end_signal;
  for (const int signal : END_SIGNALS) {
    // A signal ignored at start stays ignored, as for a program started
    // with nohup, or in the background by a shell without job control.
    struct sigaction found;
    if (::sigaction(signal, nullptr, &found) == 0 &&
        found.sa_handler != SIG_IGN) {
      ::sigaction(signal, &noting, nullptr);
    }
  }
  if (::isatty(STDIN_FILENO) == 1) {
    noting.sa_handler = note_continued;
    ::sigaction(SIGCONT, &noting, nullptr);
    turn_on_utf8_editing();
  }
}

void end_session() {
  turn_off_utf8_editing();
  const int signal = end_signal;
  if (signal == 0) {
    return;
  }
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  ::sigaction(signal, &by_default, nullptr);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  ::sigprocmask(SIG_UNBLOCK, &raised, nullptr);
  ::raise(signal);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string executable_path() {
  // Linux keeps the program's resolved path as this link.
  std::string path(256, '\0');
  while (true) {
    const ssize_t length =
        ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      return "";
    }
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // perhaps cut short: ask again
  }
}

ConsoleOwnership console_ownership() {
  // A terminal outlives the programs run in it.
  return {};
}

}  // namespace tabrin
