#include "console/windows_console_codec.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "console/colors.h"

namespace tabrin {

void ConsoleInputDecoder::feed(std::u16string_view units) {
  utf16_.feed(units, [this](char32_t c) { add_code_point(c); });
}

void ConsoleInputDecoder::add_code_point(char32_t c) {
  if (dropping_line_) {
    dropping_line_ = c != U'\n';
    return;
  }
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == U'\n') {
      ready_.push_back('\n');
      return;
    }
    ready_.push_back('\r');
  }
  if (c == U'\r') {
    pending_cr_ = true;
    return;
  }
  if (c == 0x1A) {
    marks_.push_back(ready_.size());
    dropping_line_ = true;
    return;
  }
  append_utf8(c, &ready_);
}

std::optional<size_t> ConsoleInputDecoder::take(char* buffer, size_t capacity) {
  size_t available = ready_.size();
  if (!marks_.empty()) {
    if (marks_.front() == 0) {
      marks_.erase(marks_.begin());
      return 0;
    }
    available = marks_.front();
  }
  if (available == 0) {
    return std::nullopt;
  }
  const size_t count = std::min(capacity, available);
  std::memcpy(buffer, ready_.data(), count);
  ready_.erase(0, count);
  for (size_t& mark : marks_) {
    mark -= count;
  }
  return count;
}

std::u16string ConsoleOutputEncoder::encode(std::string_view bytes) {
  std::u16string out;
  char16_t room[256];
  encode(bytes, room, std::size(room),
         [&out](std::u16string_view units) { out.append(units); });
  return out;
}

void ConsoleOutputEncoder::hold(std::string_view start) {
  std::copy(start.begin(), start.end(), held_);
  held_size_ = start.size();
}

size_t console_piece_size(std::u16string_view units, size_t limit) {
  if (units.size() <= limit) {
    return units.size();
  }
  // A high surrogate at the cut goes with its low one into the next piece.
  return is_high_surrogate(units[limit - 1]) ? limit - 1 : limit;
}

uint16_t console_attributes(TextColor color, uint16_t at_start) {
  constexpr uint16_t FOREGROUND = 0x000F;  // blue, green, red, intensity
  constexpr uint16_t BRIGHT_RED = 0x0004 | 0x0008;
  constexpr uint16_t BRIGHT_GREEN = 0x0002 | 0x0008;
  switch (color) {
    case TextColor::kRed:
      return static_cast<uint16_t>((at_start & ~FOREGROUND) | BRIGHT_RED);
    case TextColor::kGreen:
      return static_cast<uint16_t>((at_start & ~FOREGROUND) | BRIGHT_GREEN);
    case TextColor::kAtStart:
      break;
  }
  return at_start;
}

namespace {

// Where the parameter and intermediate bytes of a CSI, from text[from] on,
// end: after its final byte, or before the first byte that is no part of
// it; 0 when `text` ends first.
size_t csi_end(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x40 && c <= 0x7E) {
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F) {
      return i;  // not part of a CSI: the sequence stops before it
    }
  }
  return 0;
}

// The length of the escape sequence at the start of `text` (which starts
// with ESC), or 0 when `text` ends before the sequence does.
size_t escape_length(std::string_view text) {
  if (text.size() < 2) {
    return 0;
  }
  if (text[1] != '[') {
    return 2;  // ESC and one character
  }
  return csi_end(text, 2);
}

}  // namespace

void ColorCodeFilter::filter(std::string_view bytes, ColoredTextSink& sink) {
  if (held_size_ > 0) {
    // The held start of a sequence and what follows it, on their own.
    char joined[2 * HELD_BYTES];
    const size_t added = std::min(bytes.size(), HELD_BYTES);
    std::copy_n(held_, held_size_, joined);
    std::copy_n(bytes.data(), added, joined + held_size_);
    const std::string_view head(joined, held_size_ + added);
    size_t length = escape_length(head);
    if (length == 0 && added == bytes.size()) {
      held_size_ = 0;
      if (head.size() < HELD_BYTES) {
        std::copy(head.begin(), head.end(), held_);
        held_size_ = head.size();
      }
      return;
    }
    if (length == 0) {
      // Longer than any colour code: dropped up to its end, if it has one
      // in this write.
      length = held_size_ + csi_end(bytes, added);
      if (length == held_size_) {
        held_size_ = 0;
        return;
      }
    } else {
      take_sequence(head.substr(0, length), sink);
    }
    bytes.remove_prefix(length - held_size_);
    held_size_ = 0;
  }
  filter_rest(bytes, sink);
}

void ColorCodeFilter::filter_rest(std::string_view rest,
                                  ColoredTextSink& sink) {
  while (true) {
    const size_t escape = rest.find('\x1b');
    if (escape != 0) {
      sink.text(rest.substr(0, escape));
    }
    if (escape == std::string_view::npos) {
      return;
    }
    rest.remove_prefix(escape);
    const size_t length = escape_length(rest);
    if (length == 0) {
      // Cut by the end of this write.
      if (rest.size() < HELD_BYTES) {
        std::copy(rest.begin(), rest.end(), held_);
        held_size_ = rest.size();
      }
      return;
    }
    take_sequence(rest.substr(0, length), sink);
    rest.remove_prefix(length);
  }
}

void ColorCodeFilter::take_sequence(std::string_view sequence,
                                    ColoredTextSink& sink) {
  std::optional<TextColor> color;
  if (sequence == bcolors::RED) {
    color = TextColor::kRed;
  } else if (sequence == bcolors::GREEN) {
    color = TextColor::kGreen;
  } else if (sequence == bcolors::RESET) {
    color = TextColor::kAtStart;
  }
  if (color) {
    color_ = *color;
    sink.color(*color);
  }
}

std::vector<ColoredText> ColorCodeFilter::filter(std::string_view bytes) {
  // Text runs join until a colour code; a colour code with no text after
  // it is a piece of its own.
  class Pieces : public ColoredTextSink {
   public:
    explicit Pieces(TextColor color) : color_(color) {}
    void text(std::string_view plain) override {
      if (plain.empty()) {
        return;
      }
      if (!piece_open_) {
        pieces.push_back({color_, ""});
        piece_open_ = true;
      }
      pieces.back().text.append(plain);
      color_pending_ = false;
    }
    void color(TextColor color) override {
      color_ = color;
      piece_open_ = false;
      color_pending_ = true;
    }
    void finish() {
      if (color_pending_) {
        pieces.push_back({color_, ""});
      }
    }
    std::vector<ColoredText> pieces;

   private:
    TextColor color_;
    bool piece_open_ = false;
    bool color_pending_ = false;
  };
  Pieces pieces(color_);
  filter(bytes, pieces);
  pieces.finish();
  return std::move(pieces.pieces);
}

}  // namespace tabrin
