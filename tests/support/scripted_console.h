// A console for tests: input from a script, output into a string.
#ifndef TABRIN_TESTS_SUPPORT_SCRIPTED_CONSOLE_H_
#define TABRIN_TESTS_SUPPORT_SCRIPTED_CONSOLE_H_

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace tabrin {

// Input as a terminal or a pipe would give it. For a terminal, each piece
// is what one read returns, and an empty piece is the end-of-input key;
// after the last piece every read finds input ended. For a pipe the pieces
// are just bytes.
class ScriptedInput : public InputSource {
 public:
  ScriptedInput(std::vector<std::string> pieces, bool is_terminal)
      : pieces_(std::move(pieces)), is_terminal_(is_terminal) {}

  size_t read_some(char* buffer, size_t capacity) override {
    if (++reads_ == out_of_memory_at_read) {
      throw std::bad_alloc();  // as a console's growing buffer may
    }
    while (next_ < pieces_.size()) {
      std::string& piece = pieces_[next_];
      if (piece.empty()) {
        ++next_;
        return 0;  // a typed end-of-input
      }
      const size_t n = std::min(capacity, piece.size());
      std::memcpy(buffer, piece.data(), n);
      piece.erase(0, n);
      if (piece.empty()) {
        ++next_;
      }
      return n;
    }
    return 0;
  }
  bool is_terminal() const override { return is_terminal_; }
  InputStop stopped() const override {
    return next_ < pieces_.size() ? InputStop::kNone : stop_after_pieces;
  }
  int reads() const { return reads_; }

  // The read (counted from 1) at which memory runs out.
  int out_of_memory_at_read = 0;
  // Why input stops for good once every piece is read: as a terminal that
  // hung up, or a request to end, would stop it.
  InputStop stop_after_pieces = InputStop::kNone;

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  bool is_terminal_;
  int reads_ = 0;
};

// Output kept in a string; a terminal's when `is_terminal` is true.
class StringOutput : public OutputSink {
 public:
  StringOutput() = default;
  explicit StringOutput(bool is_terminal) : is_terminal_(is_terminal) {}
  void write(std::string_view bytes) override {
    text.append(bytes);
    ++writes;
    largest_write = std::max(largest_write, bytes.size());
  }
  bool is_terminal() const override { return is_terminal_; }
  std::string text;
  int writes = 0;
  size_t largest_write = 0;

 private:
  bool is_terminal_ = false;
};

// A console on scripted input (see ScriptedInput) printing into a string,
// with a pipe or a terminal on both sides.
struct ScriptedSession {
  ScriptedSession(std::vector<std::string> pieces, bool is_terminal)
      : in(std::move(pieces), is_terminal),
        out(is_terminal),
        console(in, out) {}
  std::string printed() {
    console.flush();
    return out.text;
  }
  ScriptedInput in;
  StringOutput out;
  Console console;
};

// A pipe that delivers `script` and then ends.
struct PipeSession : ScriptedSession {
  explicit PipeSession(std::string script)
      : ScriptedSession({std::move(script)}, false) {}
};

// A terminal: each piece is what one read returns, and an empty piece is
// the end-of-input key.
struct TerminalSession : ScriptedSession {
  explicit TerminalSession(std::vector<std::string> pieces)
      : ScriptedSession(std::move(pieces), true) {}
};

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SCRIPTED_CONSOLE_H_
