/*
 * Table-driven tests of parse_number_answer and trim_keyword. Each case carries a name, and
 * SCOPED_TRACE shows that name when an expectation fails. The number cases cover white space,
 * signs, digits from several scripts, underscores, saturation at both int64_t limits and rejected
 * forms. The trim cases show which characters are trimmed and which are kept, including invalid
 * UTF-8.
 */
#include "console/answers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/hex_text.h"

namespace tabrin {
namespace {

TEST(Answers, ParsesNumberAnswers) {
  // A hundred nines go far past int64_t, so the saturating path must end at INT64_MAX, or
  // INT64_MIN with a minus, without overflowing.
  const std::string hundred_nines(100, '9');
  // A hundred leading zeros keep the magnitude at 0, so "…07" still reads as 7 and not as a
  // saturated value.
  const std::string hundred_zeros_then_7 = std::string(100, '0') + "7";
  const struct {
    const char* name;
    // The text is a std::string, not a pointer, so that the computed strings above and the "-" +
    // hundred_nines case fit in the same table.
    std::string text;
    // A nullopt here means the answer must be rejected; any number means it must be accepted with
    // exactly that value.
    std::optional<int64_t> value;
  } cases[] = {
      {"plain", "3", 3},
      {"zero", "0", 0},
      {"minus zero", "-0", 0},
      {"spaces around", "  42 ", 42},
      {"tab and CR around", "\t5\r", 5},
      {"ideographic space around", "\u3000３\u3000", 3},
      {"no-break space after", "7\u00A0", 7},
      {"full-width", "１２", 12},
      {"plus sign", "+5", 5},
      {"minus sign", "-5", -5},
      {"leading zeros", "007", 7},
      {"a hundred zeros, then a digit", hundred_zeros_then_7, 7},
      {"mixed scripts", "1\u0663", 13},
      {"Arabic-Indic alone", "\u0663", 3},
      {"mathematical bold digits", "𝟏𝟐", 12},
      {"underscore between digits", "1_000", 1000},
      {"underscore between full-width digits", "１_２", 12},
      {"underscores between each digit", "1_2_3", 123},
      {"INT64_MAX", "9223372036854775807", INT64_MAX},
      {"INT64_MAX + 1 saturates", "9223372036854775808", INT64_MAX},
      {"INT64_MIN", "-9223372036854775808", INT64_MIN},
      {"INT64_MIN - 1 saturates", "-9223372036854775809", INT64_MIN},
      {"a hundred digits", hundred_nines, INT64_MAX},
      {"minus a hundred digits", "-" + hundred_nines, INT64_MIN},
      {"empty", "", std::nullopt},
      {"blank", "  \u3000", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"plus alone", "+", std::nullopt},
      {"two signs", "+-1", std::nullopt},
      {"space between sign and digits", "- 1", std::nullopt},
      {"space between digits", "1 2", std::nullopt},
      {"leading underscore", "_1", std::nullopt},
      {"trailing underscore", "1_", std::nullopt},
      {"double underscore", "1__0", std::nullopt},
      {"underscore after sign", "+_1", std::nullopt},
      {"full-width plus", "＋1", std::nullopt},
      {"letter", "1a", std::nullopt},
      {"superscript two is no decimal digit", "\u00B2", std::nullopt},
      {"Roman numeral", "\u216B", std::nullopt},
      {"zero-width space is not white space", "\u200B1", std::nullopt},
      {"decimal point", "1.0", std::nullopt},
      {"invalid UTF-8", "1\xFF", std::nullopt},
  };
  // Every case runs even after one fails, because EXPECT_EQ does not stop the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, parse_number_answer(c.text));
  }
}

// Trim cases: separators and line ends are trimmed, while inner spaces, U+200B, U+FEFF and invalid
// or cut-off UTF-8 bytes stay.
TEST(Answers, TrimsKeywords) {
  const struct {
    const char* name;
    // Views are enough here, since every text is a literal; the embedded \x1C..\x1F bytes are
    // split across literals so the hex escapes do not run into "abc".
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"spaces", "  abc  ", "abc"},
      {"inner space kept", " a b ", "a b"},
      {"ideographic space", "\u3000検索\u3000", "検索"},
      {"separator controls",
       "\x1C\x1D"
       "abc\x1E\x1F",
       "abc"},
      {"line ends and tabs", "\t\r\nabc\r\n", "abc"},
      {"next line and line separator", "\u0085abc\u2028", "abc"},
      {"zero-width space kept", "\u200Babc\u200B", "\u200Babc\u200B"},
      {"byte order mark kept", "\uFEFFabc\uFEFF", "\uFEFFabc\uFEFF"},
      {"blank only", " \u3000\x1F\t", ""},
      {"empty", "", ""},
      {"invalid byte kept", " \xFF ", "\xFF"},
      {"truncated sequence kept", "\xE3\x80 ", "\xE3\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides pass through hex_of before they are compared.
    EXPECT_EQ(hex_of(c.trimmed), hex_of(trim_keyword(c.text)));
  }
}

}  // namespace
}  // namespace tabrin
