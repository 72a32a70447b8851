#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

namespace tabrin {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Writing to a pipe whose reader has gone must give EPIPE, not end the
// test binary: a program that ends before reading all its input is a case
// the tests look at, not a crash.
void ignore_sigpipe() {
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

std::vector<std::string> command_line(const std::vector<std::string>& args,
                                      const RunOptions& options) {
  std::vector<std::string> words = options.prefix;
  if (!options.program.empty()) {
    words.push_back(options.program);
  } else {
    if (runs_under_launcher()) {
      words.push_back(TABRIN_LAUNCHER);
    }
    words.push_back(TABRIN_EXE);
  }
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// The argument vector execv takes, pointing into `words`. Made before
// fork(): the child may not allocate.
std::vector<char*> argv_of(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// In the child after fork(): moves to the working directory (when
// `working_dir` is not empty), gives back the default SIGPIPE this process
// ignores, and replaces itself with the program. Only async-signal-safe
// calls until exec, and no allocation.
[[noreturn]] void exec_child(char* const* argv, const char* working_dir) {
  signal(SIGPIPE, SIG_DFL);
  if (working_dir[0] != '\0' && chdir(working_dir) != 0) {
    static const char kMessage[] = "e2e harness: chdir failed\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  execv(argv[0], argv);
  static const char kMessage[] = "e2e harness: exec failed\n";
  (void)!write(2, kMessage, sizeof kMessage - 1);
  _exit(127);
}

int decode_status(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits for the child to end, killing it once the deadline has passed.
// Fills result.exit_status, and result.problem when it had to kill.
void reap(pid_t pid, Clock::time_point deadline, RunResult& result) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_status = decode_status(status);
      return;
    }
    if (done < 0 && errno != EINTR) {
      result.problem += system_error("waitpid");
      return;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.problem += "the program did not exit before the deadline; ";
      result.exit_status = -1;
      return;
    }
    poll(nullptr, 0, 5);
  }
}

enum class ReadOutcome { kData, kEnd, kTimeout, kError };

// Appends what `fd` has to `out`, waiting at most until `deadline`.
ReadOutcome read_some(int fd, std::string& out, Clock::time_point deadline) {
  pollfd entry = {fd, POLLIN, 0};
  int ready = poll(&entry, 1, milliseconds_until(deadline));
  if (ready < 0) {
    return errno == EINTR ? ReadOutcome::kData : ReadOutcome::kError;
  }
  if (ready == 0) {
    return ReadOutcome::kTimeout;
  }
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<size_t>(n));
    return ReadOutcome::kData;
  }
  if (n < 0 && errno == EINTR) {
    return ReadOutcome::kData;
  }
  // A pty master reports the slave's last close as EIO, a pipe as 0 bytes.
  if (n == 0 || errno == EIO) {
    return ReadOutcome::kEnd;
  }
  return ReadOutcome::kError;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A file descriptor, closed when the object goes away, so that no path
// out of a run leaks one.
struct Fd {
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  int fd = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

bool open_pipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  p.read_end.fd = fds[0];
  p.write_end.fd = fds[1];
  return true;
}

// Starts the program with its three standard streams on pipes; false,
// with the problem in `result`, when it cannot.
bool start_piped(const std::vector<std::string>& args,
                 const RunOptions& options, Pipe& in, Pipe& out, Pipe& err,
                 pid_t* pid, RunResult& result) {
  const std::vector<std::string> words = command_line(args, options);
  const std::vector<char*> argv = argv_of(words);
  if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err)) {
    result.problem = system_error("pipe2");
    return false;
  }
  *pid = fork();
  if (*pid < 0) {
    result.problem = system_error("fork");
    return false;
  }
  if (*pid == 0) {
    dup2(in.read_end.fd, 0);
    dup2(out.write_end.fd, 1);
    dup2(err.write_end.fd, 2);
    exec_child(argv.data(), options.working_dir.c_str());
  }
  in.read_end.close();
  out.write_end.close();
  err.write_end.close();
  if (options.started) {
    options.started(*pid);
  }
  return true;
}

// Plays the steps against a program that prints on `out_fd` and reads
// `in_fd`: waits for each prompt, acts, types. Returns true when the
// program ended on the way.
bool play_steps(int out_fd, int in_fd, const std::vector<PtyStep>& steps,
                const RunOptions& options, RunResult& result) {
  const auto step_time = std::chrono::seconds(options.deadline_seconds);
  size_t step_start = 0;  // byte offset in result.out since the last send
  bool ended = false;
  for (size_t i = 0; i < steps.size() && result.problem.empty(); ++i) {
    const PtyStep& step = steps[i];
    const Clock::time_point deadline = Clock::now() + step_time;
    const std::string drawn_prompt = drawn_text(step.prompt);
    const auto prompt_is_there = [&]() {
      const std::string_view since_send =
          std::string_view(result.out).substr(step_start);
      return options.drawn_by_console
                 ? drawn_text(since_send).ends_with(drawn_prompt)
                 : since_send.ends_with(step.prompt);
    };
    while (!prompt_is_there()) {
      ReadOutcome outcome = read_some(out_fd, result.out, deadline);
      if (outcome == ReadOutcome::kData) {
        continue;
      }
      std::ostringstream problem;
      problem << "step " << i + 1 << ": ";
      if (outcome == ReadOutcome::kEnd) {
        problem << "the program ended";
        ended = true;
      } else if (outcome == ReadOutcome::kTimeout) {
        problem << "no prompt before the deadline";
      } else {
        problem << system_error("read");
      }
      problem << " while waiting for \"" << printable(step.prompt)
              << "\"; output since the last send: \""
              << printable(std::string_view(result.out).substr(step_start))
              << "\"; ";
      result.problem = problem.str();
      break;
    }
    if (!result.problem.empty()) {
      break;
    }
    if (step.before_send) {
      step.before_send();
    }
    if (!write_all(in_fd, step.send)) {
      result.problem = system_error("write to the program") + "; ";
      break;
    }
    step_start = result.out.size();
  }
  return ended;
}

// Reads the program's output to its end, for as long as a step may take,
// or not at all after a failed step. Returns the deadline for the reaping.
Clock::time_point finish_output(int out_fd, bool ended,
                                std::chrono::seconds step_time,
                                RunResult& result) {
  // After a failed step, end the program at once rather than wait again.
  const Clock::time_point deadline =
      result.problem.empty() ? Clock::now() + step_time : Clock::now();
  while (!ended) {
    ReadOutcome outcome = read_some(out_fd, result.out, deadline);
    if (outcome == ReadOutcome::kTimeout) {
      break;  // reap() kills it and says so
    }
    ended = outcome != ReadOutcome::kData;
  }
  return deadline;
}

}  // namespace

RunResult run_piped_in_steps(const std::vector<std::string>& args,
                             const std::vector<PtyStep>& steps,
                             const RunOptions& options) {
  ignore_sigpipe();
  RunResult result;
  Pipe in, out, err;
  pid_t pid = -1;
  if (!start_piped(args, options, in, out, err, &pid, result)) {
    return result;
  }
  const bool ended =
      play_steps(out.read_end.fd, in.write_end.fd, steps, options, result);
  in.write_end.close();  // input ends after the last step
  const Clock::time_point deadline =
      finish_output(out.read_end.fd, ended,
                    std::chrono::seconds(options.deadline_seconds), result);
  // Standard error is short, if anything: it waits in its pipe till now.
  while (read_some(err.read_end.fd, result.err, deadline) ==
         ReadOutcome::kData) {
  }
  reap(pid, deadline, result);
  return result;
}

RunResult run_piped(const std::vector<std::string>& args,
                    std::string_view input, const RunOptions& options) {
  ignore_sigpipe();
  RunResult result;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(options.deadline_seconds);
  Pipe in, out, err;
  pid_t pid = -1;
  if (!start_piped(args, options, in, out, err, &pid, result)) {
    return result;
  }
  fcntl(in.write_end.fd, F_SETFL, O_NONBLOCK);
  if (input.empty()) {
    in.write_end.close();
  }

  // Feed the input and drain both outputs together, so that neither side
  // waits on a full pipe.
  struct Channel {
    Fd* fd;
    short events;
    std::string* sink;  // null for the input
  };
  const Channel channels[] = {{&in.write_end, POLLOUT, nullptr},
                              {&out.read_end, POLLIN, &result.out},
                              {&err.read_end, POLLIN, &result.err}};
  while (out.read_end.fd >= 0 || err.read_end.fd >= 0) {
    pollfd fds[3];
    const Channel* polled[3];
    nfds_t count = 0;
    for (const Channel& channel : channels) {
      if (channel.fd->fd >= 0) {
        fds[count] = {channel.fd->fd, channel.events, 0};
        polled[count++] = &channel;
      }
    }
    int ready = poll(fds, count, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      result.problem = ready == 0 ? "the program did not finish its output "
                                    "before the deadline; "
                                  : system_error("poll") + "; ";
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      Fd& fd = *polled[i]->fd;
      if (polled[i]->sink == nullptr) {
        ssize_t n = write(fd.fd, input.data(), input.size());
        if (n > 0) {
          input.remove_prefix(static_cast<size_t>(n));
        }
        // EPIPE: the program ended without reading the rest, as it may.
        if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          fd.close();
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n > 0) {
        polled[i]->sink->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.close();
      }
    }
  }
  in.write_end.close();
  out.read_end.close();
  err.read_end.close();
  reap(pid, deadline, result);
  return result;
}

RunResult run_in_pty(const std::vector<std::string>& args,
                     const std::vector<PtyStep>& steps,
                     const RunOptions& options) {
  RunResult result;
  if (runs_under_launcher() && options.program.empty() &&
      !options.drawn_by_console) {
    // Wine puts a console of its own between the terminal and the program:
    // what these tests look for, the terminal's own end-of-input and line
    // handling, is not what the program meets there.
    result.no_pty = true;
    result.problem = std::string("the program runs under ") + TABRIN_LAUNCHER +
                     ", which is tested over pipes only";
    return result;
  }
  const std::vector<std::string> words = command_line(args, options);
  const std::vector<char*> argv = argv_of(words);
  Fd master;
  Fd slave;
  winsize size = {24, options.terminal_columns, 0, 0};
  if (openpty(&master.fd, &slave.fd, nullptr, nullptr, &size) != 0) {
    result.no_pty = true;
    result.problem = system_error("openpty");
    return result;
  }
  // Set the modes before the program starts, so nothing typed is ever
  // echoed and no LF ever becomes CR LF on the way back.
  termios modes;
  if (tcgetattr(slave.fd, &modes) != 0) {
    result.problem = system_error("tcgetattr");
    return result;
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  modes.c_lflag |= ICANON;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (options.drawn_by_console) {
    // The console reads the keys one at a time and does its own line
    // editing: it gets them as typed, Enter as CR, from the first key on
    // (it sets these modes itself, but perhaps only after a key came).
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  }
  if (tcsetattr(slave.fd, TCSANOW, &modes) != 0) {
    result.problem = system_error("tcsetattr");
    return result;
  }
  fcntl(master.fd, F_SETFD, FD_CLOEXEC);
  const char* terminal_name = ttyname(slave.fd);
  const std::string terminal = terminal_name != nullptr ? terminal_name : "";
  if (options.before_start) {
    options.before_start(terminal);
  }

  pid_t pid = fork();
  if (pid < 0) {
    result.problem = system_error("fork");
    return result;
  }
  if (pid == 0) {
    ::close(master.fd);
    if (login_tty(slave.fd) != 0) {
      _exit(127);
    }
    exec_child(argv.data(), options.working_dir.c_str());
  }
  slave.close();
  if (options.started) {
    options.started(pid);
  }

  const bool ended = play_steps(master.fd, master.fd, steps, options, result);
  const auto step_time = std::chrono::seconds(options.deadline_seconds);
  Clock::time_point deadline;
  if (options.hang_up_after_steps) {
    // The terminal goes away: nothing more is read from it.
    master.close();
    deadline = result.problem.empty() ? Clock::now() + step_time : Clock::now();
  } else {
    deadline = finish_output(master.fd, ended, step_time, result);
  }
  reap(pid, deadline, result);
  if (options.after_end && master.fd >= 0) {
    options.after_end(terminal);
  }
  master.close();
  return result;
}

std::string drawn_text(std::string_view output) {
  std::string text;
  size_t i = 0;
  while (i < output.size()) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size()) {
      const char kind = output[i + 1];
      i += 2;
      if (kind == '[') {  // CSI: parameters, then a final byte
        while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E)) {
          ++i;
        }
        ++i;
      } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
        while (i < output.size() && output[i] != '\a' && output[i] != '\x1b') {
          ++i;
        }
        i += i < output.size() && output[i] == '\x1b' ? 2 : 1;
      }
      continue;
    }
    ++i;
    if (c == '\r') {
      continue;
    }
    if (c == '\n') {
      while (!text.empty() && text.back() == ' ') {
        text.pop_back();
      }
    }
    text.push_back(c);
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

bool runs_under_launcher() {
  return std::string_view(TABRIN_LAUNCHER) != "";
}

std::string printable(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      shown += "\\n\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::vector<std::string> file_size_limit_prefix() {
  return {"/bin/sh", "-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\""};
}

}  // namespace tabrin
