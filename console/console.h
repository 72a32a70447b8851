// The console as the screens see it: prompts and lines of text going out,
// answers coming in. Everything is UTF-8. Output is buffered and goes out
// before every read, so a prompt always shows before the user types, while
// a long listing is written in large pieces.
//
// Where the bytes come from and go to is an InputSource and an OutputSink:
// the terminal or a pipe in the program (console/terminal.h), strings in
// tests.
//
// On a terminal two things differ from a pipe or a file. The end-of-input
// key pressed at a prompt of one line is a slip, not the end: the console
// says so and asks again. And text from the file or from the user, written
// as inert(text), has its control characters shown rather than obeyed
// (console/visible_text.h). Over a pipe every byte goes out as stored.
#ifndef TABRIN_CONSOLE_CONSOLE_H_
#define TABRIN_CONSOLE_CONSOLE_H_

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tabrin {

// Why input stopped for good without anyone choosing it to end.
enum class InputStop {
  kNone,
  // The terminal went away: it hung up, or reading it fails.
  kTerminalGone,
  // A request to end the session came from outside: on Linux SIGHUP,
  // SIGTERM or SIGINT; on Windows the console window was closed, or the
  // user logs off or the system shuts down (console/terminal.h).
  kEndRequested,
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Reads up to `capacity` bytes into `buffer` and returns how many; 0 is an
  // end-of-input mark. On a terminal the user can type on after the mark
  // (Ctrl+D on Linux, Ctrl+Z on Windows); elsewhere the first one is the
  // real end of input.
  virtual size_t read_some(char* buffer, size_t capacity) = 0;
  virtual bool is_terminal() const = 0;
  // Whether input has stopped for good without anyone choosing it, and
  // why. From then on every read returns 0 at once.
  virtual InputStop stopped() const { return InputStop::kNone; }
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // True for a terminal (on Windows a console), which shows the text to
  // someone; false for a pipe or a file, which keeps it.
  virtual bool is_terminal() const { return false; }
};

// Text that came from the file or from the user: titles, cells, values.
// Written to a terminal, its control characters are made visible
// (append_visible_text); to a pipe or a file it goes out as it is.
struct Inert {
  std::string_view text;
  // Whether what is written right after it starts with LF, which decides
  // for a CR at its end whether it is a line end.
  bool line_feed_follows = false;
};

inline Inert inert(std::string_view text, bool line_feed_follows = false) {
  return Inert{text, line_feed_follows};
}

// What a prompt of one line says, in red, when the end-of-input key is
// pressed at it: what the key is for (END_KEY_ENDS_VALUES or
// END_KEY_ENDS_NEW_VALUE, which name the platform's key), then the whole
// way from that prompt back to the main menu and, on a second line, how
// to end there.
struct EndKeyNotice {
  std::string_view key_use;
  std::string_view way_back;
};

class Console {
 public:
  Console(InputSource& in, OutputSink& out);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Buffered output.
  Console& operator<<(std::string_view text) {
    if (text.size() > BUFFER_BYTES - out_buffer_.size()) {
      write_through(text);
    } else {
      out_buffer_.append(text);
    }
    return *this;
  }
  Console& operator<<(char c) { return *this << std::string_view(&c, 1); }
  // clang-format 14 cannot lay out a requires clause.
  // clang-format off
  template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, char> &&
             !std::is_same_v<Integer, bool>)
  Console& operator<<(Integer number) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    return *this << std::string_view(digits, result.ptr - digits);
  }
  // clang-format on
  Console& operator<<(const char* text) {
    return *this << std::string_view(text);
  }
  Console& operator<<(const std::string& text) {
    return *this << std::string_view(text);
  }
  Console& operator<<(Inert text) {
    if (!out_is_terminal_) {
      return *this << text.text;
    }
    write_visible(text);
    return *this;
  }

  void flush();

  // True when output goes to a terminal, where inert text is escaped.
  bool writes_to_terminal() const { return out_is_terminal_; }

  // A path, or a name read from another program's file, as messages show
  // it: made inert on a terminal (visible_name), as given over a pipe.
  std::string shown_name(std::string_view name) const;

  // Writes `prompt`, then reads one line and returns it without its line
  // feed. A carriage return before the line feed stays in the answer.
  //
  // From a pipe or a file, returns nullopt when input ends before any
  // character of the line; text that input ends after is the line.
  //
  // At a terminal the end-of-input key here is a slip: what was typed on
  // the line is dropped, `end_key` is written in red, and the prompt comes
  // again. After END_KEYS_THAT_END_INPUT such keys in a row with nothing
  // typed between them the terminal is taken to be gone: input has ended,
  // and nullopt is returned.
  std::optional<std::string> read_answer(std::string_view prompt,
                                         const EndKeyNotice& end_key);

  static constexpr int END_KEYS_THAT_END_INPUT = 10;

  // Reads a value of one or more lines up to the end-of-input mark and
  // returns it as typed, line ends included. On a terminal the mark is the
  // end-of-input key and input goes on afterwards. From a pipe or a file, a
  // line holding only U+0004 (Ctrl+D) or U+001A (Ctrl+Z) before its LF or
  // CR LF is the mark and is dropped; the real end of input ends the value
  // too, and then every later read finds input ended.
  //
  // When memory runs out part-way, the rest of the value is read up to its
  // mark and dropped, so that none of it is taken for an answer, and
  // std::bad_alloc is thrown.
  std::string read_to_end_mark();

  bool input_ended() const { return input_ended_; }

  // Writes `prompt`, then waits until a line ends (the user pressed Enter)
  // or an end-of-input mark comes. What was typed before the prompt
  // appeared does not count.
  void wait_for_enter(std::string_view prompt);

  // True when input ended without anyone choosing it: on a terminal (the
  // last end-of-input key allowed in a row, or the terminal gone), or at a
  // request to end the session. The end of a pipe or a file is what a
  // script chose, and is not this.
  bool input_lost() const {
    return input_ended_ && (in_.is_terminal() || end_requested());
  }

  // True once a request to end the session came (InputStop::kEndRequested).
  // From then on nothing is written, so that nothing reaches the screen
  // before the unsaved changes are kept, until resume_output().
  bool end_requested() const {
    return in_.stopped() == InputStop::kEndRequested;
  }
  void resume_output() { speaks_after_end_ = true; }

 private:
  static constexpr size_t BUFFER_BYTES = 1 << 16;

  bool muted() const { return end_requested() && !speaks_after_end_; }
  void write_through(std::string_view text);
  void write_visible(Inert text);
  // At a terminal, the end-of-input key at a prompt: false when it was
  // the last one allowed in a row.
  bool note_end_key_at_prompt(const EndKeyNotice& end_key, int* keys_in_a_row);
  // Reads more input into in_buffer_; false at an end-of-input mark.
  bool fill();
  std::string read_value();
  void drop_rest_of_value();

  InputSource& in_;
  OutputSink& out_;
  const bool out_is_terminal_;
  std::string out_buffer_;
  std::string in_buffer_;  // read but not yet used
  bool input_ended_ = false;
  bool before_mark_ = false;  // a value is being read, its mark not yet
  bool speaks_after_end_ = false;
};

// How a screen or dialog ended: the user left it, or input ended at one of
// its prompts, after which the program ends without saving.
enum class ScreenEnd { kLeft, kInputEnded };

// Writes `text` in red: RED, the text, RESET, then a line feed. A text that
// ends in a line feed thus has RESET after it.
void print_red(Console& console, std::string_view text);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_CONSOLE_H_
