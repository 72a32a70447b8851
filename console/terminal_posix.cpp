#include <errno.h>
#include <unistd.h>

#include "console/terminal.h"

namespace tabrin {

namespace {

class StandardInput : public InputSource {
 public:
  StandardInput() : is_terminal_(::isatty(STDIN_FILENO) == 1) {}

  size_t read_some(char* buffer, size_t capacity) override {
    while (true) {
      // read() rather than stdio: a terminal's end-of-input is a read of 0
      // bytes, and the next read() waits for new typing, with no end-of-file
      // state to clear.
      const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
      if (got >= 0) {
        return static_cast<size_t>(got);
      }
      if (errno != EINTR) {
        return 0;  // a read error ends input like its end does
      }
    }
  }

  bool is_terminal() const override { return is_terminal_; }

 private:
  bool is_terminal_;
};

class StandardOutput : public OutputSink {
 public:
  StandardOutput() : is_terminal_(::isatty(STDOUT_FILENO) == 1) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written =
          ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) {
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
