#include "console/console.h"

#include <algorithm>
#include <new>
#include <optional>

#include "console/colors.h"
#include "console/console_texts.h"
#include "console/visible_text.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

constexpr size_t READ_BYTES = 1 << 16;

// What a terminal in another encoding sends must not reach the file as
// broken UTF-8: every byte that is not part of valid UTF-8 becomes U+FFFD.
std::string valid_utf8(std::string text) {
  return replace_invalid_utf8(std::move(text));
}

// The line of a scripted mark, without its line end: U+0004 or U+001A alone.
bool is_end_mark_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line == "\x04" || line == "\x1a";
}

}  // namespace

Console::Console(InputSource& in, OutputSink& out)
    : in_(in), out_(out), out_is_terminal_(out.is_terminal()) {
  out_buffer_.reserve(BUFFER_BYTES);
}

Console::~Console() {
  flush();
}

void Console::flush() {
  if (!out_buffer_.empty()) {
    if (!muted()) {
      out_.write(out_buffer_);
    }
    out_buffer_.clear();
  }
}

std::string Console::shown_name(std::string_view name) const {
  return out_is_terminal_ ? visible_name(name) : std::string(name);
}

void Console::write_through(std::string_view text) {
  flush();
  if (!muted()) {
    out_.write(text);
  }
}

void Console::write_visible(Inert text) {
  // A piece at a time, whose visible form (at most four bytes for one)
  // the buffer holds without growing: a cell of hundreds of megabytes goes
  // out without a copy of it.
  constexpr size_t PIECE_BYTES = BUFFER_BYTES / 4;
  std::string_view rest = text.text;
  while (rest.size() > PIECE_BYTES) {
    size_t piece = PIECE_BYTES;
    while (piece > PIECE_BYTES - 4 && is_utf8_continuation(rest[piece])) {
      --piece;  // not inside a character
    }
    if (out_buffer_.size() > BUFFER_BYTES - 4 * piece) {
      flush();
    }
    append_visible_text(rest.substr(0, piece), &out_buffer_,
                        rest[piece] == '\n');
    rest.remove_prefix(piece);
  }
  if (out_buffer_.size() > BUFFER_BYTES - 4 * rest.size()) {
    flush();
  }
  append_visible_text(rest, &out_buffer_, text.line_feed_follows);
  if (out_buffer_.size() >= BUFFER_BYTES) {
    flush();
  }
}

bool Console::fill() {
  if (input_ended_) {
    return false;
  }
  const size_t old_size = in_buffer_.size();
  in_buffer_.resize(old_size + READ_BYTES);
  size_t got = 0;
  try {
    got = in_.read_some(in_buffer_.data() + old_size, READ_BYTES);
  } catch (const std::bad_alloc&) {
    in_buffer_.resize(old_size);
    throw;
  }
  in_buffer_.resize(old_size + got);
  if (got == 0) {
    // From a pipe or a file the end is final; a terminal reads on, unless
    // it is gone or the session is to end.
    input_ended_ = !in_.is_terminal() || in_.stopped() != InputStop::kNone;
    return false;
  }
  return true;
}

std::optional<std::string> Console::read_answer(std::string_view prompt,
                                                const EndKeyNotice& end_key) {
  int end_keys = 0;
  while (true) {
    *this << prompt;
    flush();
    size_t searched = 0;
    while (true) {
      const size_t line_feed = in_buffer_.find('\n', searched);
      if (line_feed != std::string::npos) {
        std::string line = in_buffer_.substr(0, line_feed);
        in_buffer_.erase(0, line_feed + 1);
        return valid_utf8(std::move(line));
      }
      searched = in_buffer_.size();
      if (fill()) {
        continue;
      }
      if (in_.is_terminal() && !input_ended_) {
        break;  // the end-of-input key
      }
      // A line cut short by a terminal gone or a request to end is no
      // answer to act on.
      if (in_buffer_.empty() || in_.stopped() != InputStop::kNone) {
        return std::nullopt;
      }
      std::string line = std::move(in_buffer_);
      in_buffer_.clear();
      return valid_utf8(std::move(line));
    }
    if (!note_end_key_at_prompt(end_key, &end_keys)) {
      return std::nullopt;
    }
  }
}

bool Console::note_end_key_at_prompt(const EndKeyNotice& end_key,
                                     int* keys_in_a_row) {
  if (!in_buffer_.empty()) {
    // Text typed on the line before the key is no answer; it breaks the
    // run of keys pressed with nothing typed between them.
    in_buffer_.clear();
    *keys_in_a_row = 0;
  }
  *this << texts::BEFORE_END_KEY_NOTICE;
  if (++*keys_in_a_row == END_KEYS_THAT_END_INPUT) {
    // A terminal that has gone away reads as this key for ever.
    input_ended_ = true;
    return false;
  }
  std::string notice(end_key.key_use);
  notice.append(end_key.way_back);
  print_red(*this, notice);
  return true;
}

std::string Console::read_to_end_mark() {
  flush();
  before_mark_ = true;
  try {
    return read_value();
  } catch (const std::bad_alloc&) {
    if (before_mark_) {
      drop_rest_of_value();
    }
    throw;
  }
}

void Console::drop_rest_of_value() {
  if (in_.is_terminal()) {
    // All that the terminal handed over before its end-of-input key is
    // the value's.
    std::string().swap(in_buffer_);
    while (fill()) {
      in_buffer_.clear();
    }
    return;
  }
  // What was read of the value is dropped with it, up to the mark line;
  // what follows the mark is kept for the next prompts. Only the start of
  // the current line is looked at, so that nothing grows: memory is short.
  char line_start[2];
  size_t line_bytes = 0;  // how many of a line's bytes were seen
  while (true) {
    for (size_t i = 0; i < in_buffer_.size(); ++i) {
      const char c = in_buffer_[i];
      if (c != '\n') {
        if (line_bytes < sizeof line_start) {
          line_start[line_bytes] = c;
        }
        ++line_bytes;
        continue;
      }
      if (line_bytes <= sizeof line_start &&
          is_end_mark_line(std::string_view(line_start, line_bytes))) {
        in_buffer_.erase(0, i + 1);
        return;
      }
      line_bytes = 0;
    }
    in_buffer_.clear();  // keeps its room for the next read
    if (!fill()) {
      return;
    }
  }
}

std::string Console::read_value() {
  std::string value;
  if (in_.is_terminal()) {
    // The terminal hands over lines until the end-of-input key.
    while (fill()) {
    }
    before_mark_ = false;
    value = std::move(in_buffer_);
    in_buffer_.clear();
    return valid_utf8(std::move(value));
  }
  size_t line_start = 0;
  size_t searched = 0;  // no line feed before this, from line_start on
  while (true) {
    const size_t line_feed =
        in_buffer_.find('\n', std::max(line_start, searched));
    if (line_feed == std::string::npos) {
      searched = in_buffer_.size();
      if (fill()) {
        continue;
      }
      before_mark_ = false;
      const std::string_view last_line =
          std::string_view(in_buffer_).substr(line_start);
      if (!is_end_mark_line(last_line)) {
        value.append(last_line);
      }
      in_buffer_.clear();
      break;
    }
    const std::string_view line =
        std::string_view(in_buffer_).substr(line_start, line_feed - line_start);
    if (is_end_mark_line(line)) {
      in_buffer_.erase(0, line_feed + 1);
      before_mark_ = false;
      break;
    }
    value.append(std::string_view(in_buffer_)
                     .substr(line_start, line_feed + 1 - line_start));
    line_start = line_feed + 1;
  }
  return valid_utf8(std::move(value));
}

void Console::wait_for_enter(std::string_view prompt) {
  *this << prompt;
  flush();
  in_buffer_.clear();
  while (in_buffer_.find('\n') == std::string::npos) {
    if (!fill()) {
      return;
    }
  }
}

void print_red(Console& console, std::string_view text) {
  console << bcolors::RED << text << bcolors::RESET << "\n";
}

}  // namespace tabrin
