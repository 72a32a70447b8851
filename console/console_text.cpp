#include "console/console_text.h"

#include <algorithm>
#include <cstring>

namespace tabrin {

void ConsoleInputDecoder::feed(std::u16string_view units) {
  utf16_.feed(units, [this](char32_t c) { add_code_point(c); });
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
  // The rest of a character cut at the end may come with the next write.
  const size_t whole_end = cut_sequence_start(text);
  held_ = text.substr(whole_end);
  std::u16string out;
  append_utf8_as_utf16(std::string_view(text).substr(0, whole_end), &out);
  return out;
}

}  // namespace tabrin
