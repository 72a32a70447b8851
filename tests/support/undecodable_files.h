// Files that no encoding reads whole, as users meet them, with the byte
// where the reading that gets furthest stops.
#ifndef TABRIN_TESTS_SUPPORT_UNDECODABLE_FILES_H_
#define TABRIN_TESTS_SUPPORT_UNDECODABLE_FILES_H_

#include <cstddef>
#include <string>

namespace tabrin {

struct UndecodableFile {
  std::string bytes;
  size_t bad_byte_pos;  // where the reading that gets furthest stops
};

// UTF-8 up to line 15, where a row was pasted in Shift_JIS. Half-width
// katakana in UTF-8 (EF BD ..) on line 2 stop both Shift_JIS readings
// there, so UTF-8 gets furthest.
inline UndecodableFile utf8_then_shift_jis_on_line_15() {
  std::string bytes = "番号,氏名\r\n1,ﾔﾏﾀﾞ\r\n";
  for (int row = 2; row <= 13; ++row) {
    bytes += std::to_string(row) + ",山田太郎\r\n";
  }
  const size_t bad_byte_pos = bytes.size() + 3;
  bytes += "14,\x8E\x52\x93\x63\r\n";  // 山田 in Shift_JIS
  return {bytes, bad_byte_pos};
}

// Shift_JIS throughout, with one byte 0x80 on line 900, where both
// Shift_JIS readings stop.
inline UndecodableFile shift_jis_broken_on_line_900() {
  std::string bytes;
  for (int line = 1; line < 900; ++line) {
    bytes += "\x8E\x52\x93\x63,\xB6\xC0\r\n";  // 山田,ｶﾀ
  }
  const size_t bad_byte_pos = bytes.size() + 2;
  bytes += "\xB6\xC0\x80\r\n";
  return {bytes, bad_byte_pos};
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_UNDECODABLE_FILES_H_
