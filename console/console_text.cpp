#include "console/console_text.h"

#include <algorithm>
#include <cstring>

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
  std::string text = std::move(held_);
  held_.clear();
  text.append(bytes);
  // The rest of a character cut at the end may come with the next write.
  const size_t whole_end = cut_sequence_start(text);
  held_ = text.substr(whole_end);
  std::u16string out;
  append_utf8_as_utf16(std::string_view(text).substr(0, whole_end), &out);
  return out;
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

// The length of the escape sequence at the start of `text` (which starts
// with ESC), or 0 when `text` ends before the sequence does.
size_t escape_length(std::string_view text) {
  if (text.size() < 2) {
    return 0;
  }
  if (text[1] != '[') {
    return 2;  // ESC and one character
  }
  // CSI: parameter and intermediate bytes, then a final byte.
  for (size_t i = 2; i < text.size(); ++i) {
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

}  // namespace

std::vector<ColoredText> ColorCodeFilter::filter(std::string_view bytes) {
  std::string text = std::move(held_);
  held_.clear();
  text.append(bytes);
  std::vector<ColoredText> pieces;
  bool piece_open = false;     // pieces.back() takes more text
  bool color_pending = false;  // a colour code with no text after it yet
  const auto add_text = [&](std::string_view plain) {
    if (plain.empty()) {
      return;
    }
    if (!piece_open) {
      pieces.push_back({color_, ""});
      piece_open = true;
    }
    pieces.back().text.append(plain);
    color_pending = false;
  };
  std::string_view rest = text;
  while (true) {
    const size_t escape = rest.find('\x1b');
    add_text(rest.substr(0, escape));
    if (escape == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(escape);
    const size_t length = escape_length(rest);
    if (length == 0) {
      // Cut by the end of this write. A long run of parameters is no code
      // of tabrin's, and is not kept.
      if (rest.size() < 64) {
        held_ = rest;
      }
      break;
    }
    const std::string_view sequence = rest.substr(0, length);
    rest.remove_prefix(length);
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
      piece_open = false;
      color_pending = true;
    }
  }
  if (color_pending) {
    pieces.push_back({color_, ""});
  }
  return pieces;
}

}  // namespace tabrin
