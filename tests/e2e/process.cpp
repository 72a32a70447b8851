#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  if (runs_under_launcher()) {
    words.push_back(TABRIN_LAUNCHER);
  }
  words.push_back(TABRIN_EXE);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// In the child after fork(): moves to the working directory, gives back
// the default SIGPIPE this process ignores, and replaces itself with the
// program. Only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const std::vector<std::string>& words,
                             const std::string& working_dir) {
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) {
    static const char kMessage[] = "e2e harness: chdir failed\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  execv(argv[0], argv.data());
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

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

bool open_pipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  p.read_end = fds[0];
  p.write_end = fds[1];
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/tabrin_e2e_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << system_error("mkdtemp") << " for " << pattern;
    return;
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

void ScratchDir::copy_fixture(std::string_view name) {
  std::filesystem::path from = std::filesystem::path(TABRIN_FIXTURES) / name;
  std::error_code ec;
  std::filesystem::copy_file(
      from, file(name), std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    ADD_FAILURE() << "cannot copy fixture " << from << ": " << ec.message();
  }
}

std::string ScratchDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    names.push_back(entry.path().filename().string());
  }
  if (ec) {
    ADD_FAILURE() << "cannot list " << path_ << ": " << ec.message();
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_piped(const std::vector<std::string>& args,
                    std::string_view input, const RunOptions& options) {
  ignore_sigpipe();
  RunResult result;
  const std::vector<std::string> words = command_line(args, options);
  Pipe in, out, err;
  if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err)) {
    result.problem = system_error("pipe2");
    return result;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(options.deadline_seconds);
  pid_t pid = fork();
  if (pid < 0) {
    result.problem = system_error("fork");
    return result;
  }
  if (pid == 0) {
    dup2(in.read_end, 0);
    dup2(out.write_end, 1);
    dup2(err.write_end, 2);
    exec_child(words, options.working_dir);
  }
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  if (options.started) {
    options.started(pid);
  }
  fcntl(in.write_end, F_SETFL, O_NONBLOCK);
  if (input.empty()) {
    close_fd(in.write_end);
  }

  // Feed the input and drain both outputs together, so that neither side
  // waits on a full pipe.
  struct Channel {
    int* fd;
    short events;
    std::string* sink;  // null for the input
  };
  const Channel channels[] = {{&in.write_end, POLLOUT, nullptr},
                              {&out.read_end, POLLIN, &result.out},
                              {&err.read_end, POLLIN, &result.err}};
  while (out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3];
    const Channel* polled[3];
    nfds_t count = 0;
    for (const Channel& channel : channels) {
      if (*channel.fd >= 0) {
        fds[count] = {*channel.fd, channel.events, 0};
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
      int& fd = *polled[i]->fd;
      if (polled[i]->sink == nullptr) {
        ssize_t n = write(fd, input.data(), input.size());
        if (n > 0) {
          input.remove_prefix(static_cast<size_t>(n));
        }
        // EPIPE: the program ended without reading the rest, as it may.
        if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close_fd(fd);
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        polled[i]->sink->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(fd);
      }
    }
  }
  close_fd(in.write_end);
  close_fd(out.read_end);
  close_fd(err.read_end);
  reap(pid, deadline, result);
  return result;
}

RunResult run_in_pty(const std::vector<std::string>& args,
                     const std::vector<PtyStep>& steps,
                     const RunOptions& options) {
  RunResult result;
  if (runs_under_launcher()) {
    // Wine puts a console of its own between the terminal and the program:
    // what these tests look for, the terminal's own end-of-input and line
    // handling, is not what the program meets there.
    result.no_pty = true;
    result.problem = std::string("the program runs under ") + TABRIN_LAUNCHER +
                     ", which is tested over pipes only";
    return result;
  }
  const std::vector<std::string> words = command_line(args, options);
  int master = -1;
  int slave = -1;
  winsize size = {24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    result.no_pty = true;
    result.problem = system_error("openpty");
    return result;
  }
  // Set the modes before the program starts, so nothing typed is ever
  // echoed and no LF ever becomes CR LF on the way back.
  termios modes;
  if (tcgetattr(slave, &modes) != 0) {
    result.problem = system_error("tcgetattr");
    close(master);
    close(slave);
    return result;
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  modes.c_lflag |= ICANON;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (tcsetattr(slave, TCSANOW, &modes) != 0) {
    result.problem = system_error("tcsetattr");
    close(master);
    close(slave);
    return result;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);

  pid_t pid = fork();
  if (pid < 0) {
    result.problem = system_error("fork");
    close(master);
    close(slave);
    return result;
  }
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) {
      _exit(127);
    }
    exec_child(words, options.working_dir);
  }
  close(slave);
  if (options.started) {
    options.started(pid);
  }

  const auto step_time = std::chrono::seconds(options.deadline_seconds);
  size_t step_start = 0;  // byte offset in result.out since the last send
  bool ended = false;
  for (size_t i = 0; i < steps.size() && result.problem.empty(); ++i) {
    const PtyStep& step = steps[i];
    const Clock::time_point deadline = Clock::now() + step_time;
    while (!std::string_view(result.out)
                .substr(step_start)
                .ends_with(step.prompt)) {
      ReadOutcome outcome = read_some(master, result.out, deadline);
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
    if (!write_all(master, step.send)) {
      result.problem = system_error("write to the terminal") + "; ";
      break;
    }
    step_start = result.out.size();
  }

  // After a failed step, end the program at once rather than wait again.
  const Clock::time_point deadline =
      result.problem.empty() ? Clock::now() + step_time : Clock::now();
  while (!ended) {
    ReadOutcome outcome = read_some(master, result.out, deadline);
    if (outcome == ReadOutcome::kTimeout) {
      break;  // reap() kills it and says so
    }
    ended = outcome != ReadOutcome::kData;
  }
  close(master);
  reap(pid, deadline, result);
  return result;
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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return "";
  }
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  if (in.bad()) {
    ADD_FAILURE() << "cannot read " << path;
  }
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
  }
}

}  // namespace tabrin
