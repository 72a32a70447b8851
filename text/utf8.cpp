#include "text/utf8.h"

#include <algorithm>
#include <iterator>

#include "text/vector_scan.h"

namespace tabrin {

namespace {

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Whether `byte` may stand at `index` (1 to 3) of a sequence that `lead`
// starts.
bool fits(const Utf8Lead& lead, size_t index, unsigned char byte) {
  if (index == 1) {
    return byte >= lead.second_min && byte <= lead.second_max;
  }
  return is_utf8_continuation(byte);
}

// Writes `c` as UTF-16 at `out`, which has room for two units, and
// returns the number of units.
size_t encode_utf16(char32_t c, char16_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 | (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  return 2;
}

}  // namespace

Utf8Char decode_utf8_before(std::string_view text, size_t byte_pos) {
  // Every byte that is not a continuation byte starts a character in the
  // walk from the start, so the character is either a well-formed sequence
  // from the nearest such byte up to byte_pos, or the single byte before.
  const size_t lowest = byte_pos >= 4 ? byte_pos - 4 : 0;
  size_t start = byte_pos - 1;
  while (start > lowest && is_utf8_continuation(bytes_of(text)[start])) {
    --start;
  }
  const Utf8Char c = decode_utf8(text, start);
  if (c.code_point != NOT_A_CHARACTER && start + c.byte_count == byte_pos) {
    return c;
  }
  return {NOT_A_CHARACTER, 1};
}

size_t ill_formed_length(std::string_view text, size_t byte_pos) {
  const unsigned char* s = bytes_of(text);
  const Utf8Lead& lead = UTF8_LEADS[s[byte_pos]];
  size_t count = 1;
  while (count < lead.length && byte_pos + count < text.size() &&
         fits(lead, count, s[byte_pos + count])) {
    ++count;
  }
  return count;
}

size_t cut_sequence_start(std::string_view bytes) {
  const size_t size = bytes.size();
  // A character has at most four bytes: a cut one starts among the last
  // three.
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const size_t start = size - back;
    if (!is_utf8_continuation(bytes_of(bytes)[start])) {
      const Utf8Lead& lead = UTF8_LEADS[bytes_of(bytes)[start]];
      return lead.length > back && ill_formed_length(bytes, start) == back
                 ? start
                 : size;
    }
  }
  return size;
}

size_t valid_utf8_length(std::string_view bytes) {
  return valid_utf8_prefix(bytes.data(), bytes.size());
}

std::string replace_invalid_utf8(std::string text) {
  size_t valid = valid_utf8_length(text);
  if (valid == text.size()) {
    return text;
  }
  std::string repaired;
  std::string_view rest = text;
  while (valid < rest.size()) {
    repaired.append(rest.substr(0, valid));
    append_utf8(REPLACEMENT_CHARACTER, &repaired);
    rest.remove_prefix(valid + 1);
    valid = valid_utf8_length(rest);
  }
  repaired.append(rest);
  return repaired;
}

bool Utf8Checker::feed(std::string_view piece, std::string* text,
                       size_t* bad_byte_pos) {
  text->append(piece);
  std::string_view rest = piece;
  if (!cut_.empty()) {
    // Finish the character that the last piece cut, from this one.
    const std::string head =
        cut_ + std::string(piece.substr(0, 4 - cut_.size()));
    const Utf8Char c = decode_utf8(head, 0);
    if (c.code_point == NOT_A_CHARACTER) {
      if (cut_sequence_start(head) != 0) {
        *bad_byte_pos = cut_pos_;
        return false;
      }
      cut_ = head;  // a piece too short to finish it
      consumed_ += piece.size();
      return true;
    }
    rest.remove_prefix(c.byte_count - cut_.size());
    cut_.clear();
  }
  const size_t rest_pos = consumed_ + (piece.size() - rest.size());
  const size_t whole_end = cut_sequence_start(rest);
  const size_t valid = valid_utf8_length(rest.substr(0, whole_end));
  if (valid < whole_end) {
    *bad_byte_pos = rest_pos + valid;
    return false;
  }
  if (whole_end < rest.size()) {
    cut_ = rest.substr(whole_end);
    cut_pos_ = rest_pos + whole_end;
  }
  consumed_ += piece.size();
  return true;
}

bool Utf8Checker::finish(size_t* bad_byte_pos) const {
  if (!cut_.empty()) {
    *bad_byte_pos = cut_pos_;
    return false;
  }
  return true;
}

void append_utf16_as_utf8(std::u16string_view units, std::string* out) {
  Utf16Decoder decoder;
  const auto append = [out](char32_t c) { append_utf8(c, out); };
  decoder.feed(units, append);
  decoder.finish(append);
}

size_t utf8_to_utf16(std::string_view text, char16_t* units, size_t capacity,
                     size_t* used) {
  size_t byte_pos = 0;
  size_t count = 0;
  while (byte_pos < text.size() && capacity - count >= 2) {
    const Utf8Char c = decode_utf8(text, byte_pos);
    if (c.code_point == NOT_A_CHARACTER) {
      units[count++] = static_cast<char16_t>(REPLACEMENT_CHARACTER);
      byte_pos += ill_formed_length(text, byte_pos);
    } else {
      count += encode_utf16(c.code_point, units + count);
      byte_pos += c.byte_count;
    }
  }
  *used = byte_pos;
  return count;
}

void append_utf8_as_utf16(std::string_view text, std::u16string* out) {
  out->reserve(out->size() + text.size());
  char16_t units[256];
  while (!text.empty()) {
    size_t used = 0;
    out->append(units, utf8_to_utf16(text, units, std::size(units), &used));
    text.remove_prefix(used);
  }
}

}  // namespace tabrin
