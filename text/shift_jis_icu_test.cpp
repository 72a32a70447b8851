#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include "tests/support/shift_jis_codes.h"
#include "text/shift_jis.h"

namespace tabrin {
namespace {

// The Shift_JIS tables checked against ICU's converter. Linux builds only:
// ICU is not built for Windows, and the tables are the same on every
// platform.

using MakeDecoder = ShiftJisDecoder (*)();

std::string hex_code(int code) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%04X", code);
  return name;
}

// The one code point that `decode` makes of `code`, or -1.
int decoded_code_point(MakeDecoder make_decoder, std::string_view code) {
  ShiftJisDecoder decoder = make_decoder();
  std::string out;
  size_t bad_byte_pos = 0;
  if (!decoder.feed(code, &out, &bad_byte_pos) ||
      !decoder.finish(&bad_byte_pos)) {
    return -1;
  }
  int32_t byte_pos = 0;
  UChar32 code_point;
  U8_NEXT(out.data(), byte_pos, static_cast<int32_t>(out.size()), code_point);
  return byte_pos == static_cast<int32_t>(out.size()) ? code_point : -1;
}

// The one code point that ICU's converter makes of `code`, or -1.
int icu_code_point(UConverter* converter, std::string_view code) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  UChar text[4];
  const int32_t length =
      ucnv_toUChars(converter, text, 4, code.data(),
                    static_cast<int32_t>(code.size()), &status);
  return U_SUCCESS(status) && length == 1 ? text[0] : -1;
}

// ICU's Windows-31J converter is an independent reading of code page 932.
// The strict table must agree with it on every code of JIS X 0208 except
// the six that code page 932 maps its own way, and code page 932 on every
// two-byte code: a stale or mis-generated table shows up here.
TEST(ShiftJisTables, AgreeWithIcu) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* windows_31j = ucnv_open("windows-31j", &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  ucnv_setToUCallBack(windows_31j, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                      nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  for_each_double_byte_code([&](int code, std::string_view bytes) {
    const int reference = icu_code_point(windows_31j, bytes);
    EXPECT_EQ(reference, decoded_code_point(ShiftJisDecoder::cp932, bytes))
        << "code page 932 " << hex_code(code);
    const int lead = code >> 8;
    const bool is_extension =
        lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xF0;
    const bool maps_differently = code == 0x8160 || code == 0x8161 ||
                                  code == 0x817C || code == 0x8191 ||
                                  code == 0x8192 || code == 0x81CA;
    const int strict = decoded_code_point(ShiftJisDecoder::shift_jis, bytes);
    if (is_extension) {
      EXPECT_EQ(-1, strict) << hex_code(code);
    } else if (maps_differently) {
      EXPECT_NE(reference, strict) << hex_code(code);
    } else {
      EXPECT_EQ(reference, strict) << hex_code(code);
    }
  });
  ucnv_close(windows_31j);
}

}  // namespace
}  // namespace tabrin
