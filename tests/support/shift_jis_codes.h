// Every two-byte code of the Shift_JIS lead and trail byte ranges, for
// tests that check the decoding tables code by code.
#ifndef TABRIN_TESTS_SUPPORT_SHIFT_JIS_CODES_H_
#define TABRIN_TESTS_SUPPORT_SHIFT_JIS_CODES_H_

#include <string_view>

namespace tabrin {

// Calls visit(code, bytes) for each code, as a number and as its bytes.
template <typename Visit>
void for_each_double_byte_code(Visit visit) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) {
      continue;
    }
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) {
        const char code[2] = {static_cast<char>(lead),
                              static_cast<char>(trail)};
        visit(lead << 8 | trail, std::string_view(code, 2));
      }
    }
  }
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SHIFT_JIS_CODES_H_
