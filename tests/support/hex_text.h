// Bytes as hex for test failure messages: "E3 81 82 ".
#ifndef TABRIN_TESTS_SUPPORT_HEX_TEXT_H_
#define TABRIN_TESTS_SUPPORT_HEX_TEXT_H_

#include <string>
#include <string_view>

namespace tabrin {

inline std::string hex_of(std::string_view text) {
  std::string out;
  for (unsigned char b : text) {
    static const char DIGITS[] = "0123456789ABCDEF";
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0xF];
    out += ' ';
  }
  return out;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_HEX_TEXT_H_
