/*
 * Trims and number parsing for typed answers, both built on trim_if, which walks UTF-8 code points
 * inward from each end of a view and stops at the first one its predicate rejects. trim_keyword
 * trims with is_keyword_space. parse_number_answer first trims with is_white_space, then reads an
 * optional sign, digits and underscores into a magnitude that saturates, and only at the end turns
 * it into a signed value.
 */
#include "console/answers.h"

#include "text/unicode_text.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// The front loop moves begin forward and the back loop moves end backward, never below begin, so
// an all-blank text gives an empty view. For "  abc  ", begin ends at 2 and end at 5, which gives
// "abc".
std::string_view trim_if(std::string_view text, bool (*is_trimmed)(char32_t)) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char d = decode_utf8(text, begin);
    if (!is_trimmed(d.code_point)) {
      break;
    }
    begin += d.byte_count;
  }
  size_t end = text.size();
  while (end > begin) {
    const Utf8Char d = decode_utf8_before(text, end);
    if (!is_trimmed(d.code_point)) {
      break;
    }
    end -= d.byte_count;
  }
  return text.substr(begin, end - begin);
}

// White_Space plus the four separator controls U+001C..U+001F; anything else stops the trim.
bool is_keyword_space(char32_t c) {
  return (c >= 0x1C && c <= 0x1F) || is_white_space(c);
}

}  // namespace

std::string_view trim_keyword(std::string_view text) {
  return trim_if(text, is_keyword_space);
}

std::optional<int64_t> parse_number_answer(std::string_view answer) {
  const std::string_view text = trim_if(answer, is_white_space);
  size_t i = 0;
  bool is_negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    is_negative = text[0] == '-';
    i = 1;
  }
  // The magnitude stops growing just past 2^63, the largest magnitude an
  // int64_t can take (negative), so no digit count can overflow it.
  constexpr uint64_t SATURATED = (uint64_t{1} << 63) + 1;
  uint64_t magnitude = 0;
  bool after_digit = false;
  bool has_digit = false;
  while (i < text.size()) {
    const Utf8Char d = decode_utf8(text, i);
    i += d.byte_count;
    // An underscore is accepted only right after a digit, and it clears after_digit. "1__0"
    // therefore fails at the second underscore, and "1_" fails the check after the loop.
    if (d.code_point == '_') {
      if (!after_digit) {
        return std::nullopt;
      }
      after_digit = false;
      continue;
    }
    // A sign in the middle of the text is not a digit, so "+-1" returns nullopt here.
    const int value = decimal_digit_value(d.code_point);
    if (value < 0) {
      return std::nullopt;
    }
    const auto digit = static_cast<uint64_t>(value);
    // magnitude * 10 + digit exceeds SATURATED exactly when magnitude > (SATURATED - digit) / 10.
    // Once the magnitude reaches SATURATED it stays there for every further digit.
    magnitude = magnitude > (SATURATED - digit) / 10 ? SATURATED
                                                     : magnitude * 10 + digit;
    after_digit = true;
    has_digit = true;
  }
  // No digit at all ("", "-") fails here, and so does a trailing underscore.
  if (!has_digit || !after_digit) {
    return std::nullopt;
  }
  constexpr uint64_t INT64_MAX_MAGNITUDE = uint64_t{INT64_MAX};
  if (is_negative) {
    if (magnitude > INT64_MAX_MAGNITUDE) {
      // "-9223372036854775808" gives a magnitude of 2^63, which is above INT64_MAX, so INT64_MIN
      // is returned without negating an out-of-range value.
      return INT64_MIN;
    }
    return -static_cast<int64_t>(magnitude);
  }
  return magnitude > INT64_MAX_MAGNITUDE ? INT64_MAX
                                         : static_cast<int64_t>(magnitude);
}

}  // namespace tabrin
