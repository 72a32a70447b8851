#include "console/console_text.h"

#include <algorithm>
#include <cstring>

namespace tabrin {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

// Calls `visit` with each code point of `units`, a pair as one and a lone
// surrogate as U+FFFD. A high surrogate at the end is left in *high for the
// next call.
template <typename Visit>
void for_each_code_point(std::u16string_view units, char16_t* high,
                         Visit visit) {
  for (const char16_t unit : units) {
    if (*high != 0) {
      const char32_t first = *high;
      *high = 0;
      if (is_low_surrogate(unit)) {
        visit(0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      visit(REPLACEMENT);
    }
    if (is_high_surrogate(unit)) {
      *high = unit;
    } else if (is_low_surrogate(unit)) {
      visit(REPLACEMENT);
    } else {
      visit(unit);
    }
  }
}

// The length of the UTF-8 sequence that starts with `lead`, or 0 for a byte
// that starts none.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// Whether `byte` may stand at `index` (1 to 3) of a sequence led by `lead`:
// a continuation byte, narrowed after the leads that would otherwise allow
// overlong forms, surrogates or code points past U+10FFFF.
bool fits(unsigned char lead, size_t index, unsigned char byte) {
  if (index == 1) {
    if (lead == 0xE0) {
      return byte >= 0xA0 && byte <= 0xBF;
    }
    if (lead == 0xED) {
      return byte >= 0x80 && byte <= 0x9F;
    }
    if (lead == 0xF0) {
      return byte >= 0x90 && byte <= 0xBF;
    }
    if (lead == 0xF4) {
      return byte >= 0x80 && byte <= 0x8F;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

void append_utf16_as_utf8(std::u16string_view units, std::string* out) {
  char16_t high = 0;
  for_each_code_point(units, &high, [out](char32_t c) { append_utf8(c, out); });
  if (high != 0) {
    append_utf8(REPLACEMENT, out);
  }
}

void ConsoleInputDecoder::feed(std::u16string_view units) {
  for_each_code_point(units, &high_surrogate_,
                      [this](char32_t c) { add_code_point(c); });
}

void ConsoleInputDecoder::add_code_point(char32_t c) {
  if (dropping_line_) {
    if (c == U'\n') {
      dropping_line_ = false;
      at_line_start_ = true;
    }
    return;
  }
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == U'\n') {
      ready_.push_back('\n');
      at_line_start_ = true;
      return;
    }
    ready_.push_back('\r');
    at_line_start_ = false;
  }
  if (c == U'\r') {
    pending_cr_ = true;
    return;
  }
  if (at_line_start_ && c == 0x1A) {
    marks_.push_back(ready_.size());
    dropping_line_ = true;
    at_line_start_ = false;
    return;
  }
  append_utf8(c, &ready_);
  at_line_start_ = c == U'\n';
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
  std::u16string out;
  out.reserve(text.size());
  size_t byte_pos = 0;
  while (byte_pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[byte_pos]);
    const size_t length = sequence_length(lead);
    if (length == 0) {
      out.push_back(static_cast<char16_t>(REPLACEMENT));
      ++byte_pos;
      continue;
    }
    size_t index = 1;
    while (
        index < length && byte_pos + index < text.size() &&
        fits(lead, index, static_cast<unsigned char>(text[byte_pos + index]))) {
      ++index;
    }
    if (index < length) {
      if (byte_pos + index == text.size()) {
        held_ = text.substr(byte_pos);  // the rest may come with the next write
        break;
      }
      out.push_back(static_cast<char16_t>(REPLACEMENT));
      byte_pos += index;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[byte_pos + i]) & 0x3F);
    }
    append_utf16(c, &out);
    byte_pos += length;
  }
  return out;
}

}  // namespace tabrin
