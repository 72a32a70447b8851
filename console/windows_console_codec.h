// Text between tabrin, which keeps everything in UTF-8, and a console that
// speaks UTF-16, as the Windows console does. Pure conversions, so that the
// rules a user meets at a Windows console are tested on every platform.
#ifndef TABRIN_CONSOLE_WINDOWS_CONSOLE_CODEC_H_
#define TABRIN_CONSOLE_WINDOWS_CONSOLE_CODEC_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace tabrin {

// What a Windows console hands over when it is read, turned into what
// tabrin reads from a terminal on Linux:
// - UTF-8, with a surrogate pair split between two reads still one
//   character;
// - CR LF, the console's line end, becomes LF, as a Linux terminal and the
//   C runtime's text mode give it; a CR alone stays;
// - U+001A (Ctrl+Z) is the end-of-input mark, wherever it stands in a
//   line, as for the C runtime's text mode: the text before it on the line
//   is taken first, then take() returns 0 for the mark, and the rest of
//   that line, its line end included, is dropped.
class ConsoleInputDecoder {
 public:
  // Adds what one read of the console returned.
  void feed(std::u16string_view units);

  // Moves up to `capacity` (> 0) bytes of decoded text into `buffer` and
  // returns their count, or 0 for an end-of-input mark. Returns nullopt
  // when nothing is ready yet and the console has to be read again. Text
  // before a mark is always taken before the mark.
  std::optional<size_t> take(char* buffer, size_t capacity);

 private:
  void add_code_point(char32_t c);

  std::string ready_;  // decoded, not yet taken
  // Byte offsets in ready_ where end-of-input marks stand, in order.
  std::vector<size_t> marks_;
  Utf16Decoder utf16_;
  bool pending_cr_ = false;     // a CR that may be half of CR LF
  bool dropping_line_ = false;  // after a mark, until the line's end
};

// How many of `units` (at most `limit`, which is at least 2) to write in
// one piece so that no surrogate pair is split between two pieces.
size_t console_piece_size(std::u16string_view units, size_t limit);

// The colours of tabrin's three colour codes, for a console that takes no
// escape codes (the Windows console before virtual-terminal processing).
enum class TextColor { kAtStart, kRed, kGreen };

// Console text attributes for `color`: bright red or bright green on the
// background found at start, or the attributes found at start.
uint16_t console_attributes(TextColor color, uint16_t at_start);

// A piece of text and the colour it is written in.
struct ColoredText {
  TextColor color;
  std::string text;

  bool operator==(const ColoredText&) const = default;
};

// What ColorCodeFilter finds, in order.
class ColoredTextSink {
 public:
  virtual ~ColoredTextSink() = default;
  // Text to show in the colour last given.
  virtual void text(std::string_view plain) = 0;
  // A colour code: the console takes the colour at once, for what the
  // user types too.
  virtual void color(TextColor color) = 0;
};

// Turns what tabrin writes into coloured text for such a console: RED,
// GREEN and RESET become colours, and every other escape sequence (ESC,
// then "[" with its parameters up to the final byte, or one character) is
// dropped, so that nothing of one reaches the screen. A sequence cut
// between two writes is completed by the next.
class ColorCodeFilter {
 public:
  // Hands the text and the colour codes of `bytes` to `sink`, allocating
  // nothing: the console's last write may come from a destructor.
  void filter(std::string_view bytes, ColoredTextSink& sink);

  // The same as pieces, each with the colour in force. A colour code with
  // no text after it in `bytes` still gives a piece, with no text.
  std::vector<ColoredText> filter(std::string_view bytes);

 private:
  void filter_rest(std::string_view bytes, ColoredTextSink& sink);
  void take_sequence(std::string_view sequence, ColoredTextSink& sink);

  // The start of an unfinished escape sequence. A longer one is no code of
  // tabrin's, and is not kept.
  static constexpr size_t HELD_BYTES = 64;
  char held_[HELD_BYTES];
  size_t held_size_ = 0;
  TextColor color_ = TextColor::kAtStart;
};

// UTF-8 bytes, as tabrin writes them, for a console that takes UTF-16. A
// character whose bytes are split between two writes is held back until
// its last byte comes. A byte sequence that is not UTF-8 becomes U+FFFD
// (one for each maximal broken piece, as Unicode recommends).
class ConsoleOutputEncoder {
 public:
  // Calls write(units) with the UTF-16 text of `bytes`, after what earlier
  // calls held back, in pieces of at most `capacity` (at least 2) units
  // made in `room`. Allocates nothing.
  template <typename Write>
  void encode(std::string_view bytes, char16_t* room, size_t capacity,
              Write write) {
    const size_t taken = finish_held(bytes, room, capacity, write);
    if (held_size_ > 0) {
      return;  // all of it the start of one character still
    }
    bytes.remove_prefix(taken);
    const size_t whole_end = cut_sequence_start(bytes);
    hold(bytes.substr(whole_end));
    bytes = bytes.substr(0, whole_end);
    while (!bytes.empty()) {
      size_t used = 0;
      write(std::u16string_view(room,
                                utf8_to_utf16(bytes, room, capacity, &used)));
      bytes.remove_prefix(used);
    }
  }

  // Returns the UTF-16 text of `bytes`, after what earlier calls held back.
  std::u16string encode(std::string_view bytes);

 private:
  // Completes a character held back with the first bytes of `bytes` and
  // writes it; returns how many bytes of `bytes` it took.
  template <typename Write>
  size_t finish_held(std::string_view bytes, char16_t* room, size_t capacity,
                     Write write) {
    if (held_size_ == 0) {
      return 0;
    }
    char joined[sizeof held_ + 3];
    const size_t added = std::min<size_t>(bytes.size(), 3);
    std::copy_n(held_, held_size_, joined);
    std::copy_n(bytes.data(), added, joined + held_size_);
    const std::string_view head(joined, held_size_ + added);
    if (added == bytes.size() && cut_sequence_start(head) == 0) {
      hold(head);  // still cut
      return added;
    }
    const Utf8Char c = decode_utf8(head, 0);
    const size_t length = c.code_point == NOT_A_CHARACTER
                              ? ill_formed_length(head, 0)
                              : c.byte_count;
    size_t used = 0;
    write(std::u16string_view(
        room, utf8_to_utf16(head.substr(0, length), room, capacity, &used)));
    const size_t taken = length - held_size_;
    held_size_ = 0;
    return taken;
  }
  void hold(std::string_view start);

  char held_[3];  // the start of an unfinished character
  size_t held_size_ = 0;
};

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_WINDOWS_CONSOLE_CODEC_H_
