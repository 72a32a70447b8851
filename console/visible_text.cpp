#include "console/visible_text.h"

#include "text/utf8.h"

namespace tabrin {

namespace {

// How many bytes at `at` make one character that must be shown, not
// written: 0 for a byte that goes out as it is.
size_t control_length(std::string_view text, size_t at,
                      bool line_feed_follows) {
  const auto byte = [text](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned char c = byte(at);
  if (c < 0x20 || c == 0x7F) {
    if (c == '\t' || c == '\n') {
      return 0;
    }
    if (c == '\r') {
      const bool before_line_feed =
          at + 1 < text.size() ? text[at + 1] == '\n' : line_feed_follows;
      return before_line_feed ? 0 : 1;
    }
    return 1;
  }
  if (c == 0xC2) {  // U+0080..U+00BF
    const unsigned char c1 = byte(at + 1);
    return c1 >= 0x80 && c1 <= 0x9F ? 2 : 0;
  }
  if (c == 0xE2) {  // U+2000..U+2FFF
    const unsigned char c1 = byte(at + 1);
    const unsigned char c2 = byte(at + 2);
    if ((c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) ||  // U+202A..U+202E
        (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9)) {  // U+2066..U+2069
      return 3;
    }
  }
  return 0;
}

void append_shown(std::string_view control, std::string* out) {
  const auto lead = static_cast<unsigned char>(control[0]);
  if (control.size() == 1) {
    out->push_back('^');
    out->push_back(lead == 0x7F ? '?' : static_cast<char>(lead + 0x40));
    return;
  }
  const char32_t code_point = decode_utf8(control, 0).code_point;
  static constexpr char HEX[] = "0123456789ABCDEF";
  out->append("<U+");
  for (int shift = 12; shift >= 0; shift -= 4) {
    out->push_back(HEX[(code_point >> shift) & 0xF]);
  }
  out->push_back('>');
}

}  // namespace

void append_visible_text(std::string_view text, std::string* out,
                         bool line_feed_follows) {
  size_t unwritten = 0;  // start of the bytes that go out as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t length = control_length(text, i, line_feed_follows);
    if (length == 0) {
      continue;
    }
    out->append(text.substr(unwritten, i - unwritten));
    append_shown(text.substr(i, length), out);
    i += length - 1;
    unwritten = i + 1;
  }
  out->append(text.substr(unwritten));
}

std::string visible_name(std::string_view name) {
  std::string shown;
  append_visible_text(name, &shown);
  return shown;
}

}  // namespace tabrin
