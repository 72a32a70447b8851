#include "console/visible_text.h"

#include "text/utf8.h"

namespace tabrin {

namespace {

// The control characters that have no caret form, and the bidirectional
// controls: shown as "<U+XXXX>".
bool is_shown_by_code_point(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) ||      // C1 controls
         c == 0x061C ||                   // Arabic letter mark
         c == 0x200E || c == 0x200F ||    // left-to-right and right-to-left
         (c >= 0x202A && c <= 0x202E) ||  // embeddings and overrides
         (c >= 0x2066 && c <= 0x2069);    // isolates
}

bool is_c0_or_delete(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// How many bytes at `at` make one character that must be shown, not
// written: 0 for a byte that goes out as it is.
size_t control_length(std::string_view text, size_t at,
                      bool line_feed_follows) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (is_c0_or_delete(c)) {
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
  // Only these lead bytes start a character shown by its code point
  // (U+0080..U+00BF, U+0600..U+063F, U+2000..U+2FFF): the Japanese text
  // that fills most cells is passed over without decoding.
  if (c == 0xC2 || c == 0xD8 || c == 0xE2) {
    const Utf8Char decoded = decode_utf8(text, at);
    if (is_shown_by_code_point(decoded.code_point)) {
      return decoded.byte_count;
    }
  }
  return 0;
}

constexpr char HEX[] = "0123456789ABCDEF";

void append_caret(unsigned char c, std::string* out) {
  out->push_back('^');
  out->push_back(c == 0x7F ? '?' : static_cast<char>(c + 0x40));
}

void append_code_point(char32_t code_point, std::string* out) {
  out->append("<U+");
  for (int shift = 12; shift >= 0; shift -= 4) {
    out->push_back(HEX[(code_point >> shift) & 0xF]);
  }
  out->push_back('>');
}

void append_shown(std::string_view control, std::string* out) {
  if (control.size() == 1) {
    append_caret(static_cast<unsigned char>(control[0]), out);
  } else {
    append_code_point(decode_utf8(control, 0).code_point, out);
  }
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
  for (size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8(name, i);
    if (c.code_point == NOT_A_CHARACTER) {
      const auto byte = static_cast<unsigned char>(name[i]);
      shown.append("\\x");
      shown.push_back(HEX[byte >> 4]);
      shown.push_back(HEX[byte & 0xF]);
    } else if (is_c0_or_delete(c.code_point)) {
      append_caret(static_cast<unsigned char>(c.code_point), &shown);
    } else if (is_shown_by_code_point(c.code_point)) {
      append_code_point(c.code_point, &shown);
    } else {
      shown.append(name.substr(i, c.byte_count));
    }
    i += c.byte_count;
  }
  return shown;
}

}  // namespace tabrin
