#include "text/vector_scan.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "text/unicode_text.h"
#include "text/utf8.h"

namespace tabrin {
namespace {

// Runs `check` under every level this processor has, then goes back to the
// best one.
template <typename Check>
void at_every_level(Check check) {
  for (const VectorLevel level : supported_vector_levels()) {
    use_vector_level_for_testing(level);
    check(vector_level_name(level));
  }
  use_vector_level_for_testing(supported_vector_levels().back());
}

// Well-formed UTF-8 up to the first character the decoder refuses, cut or
// not: the definition, one character at a time.
size_t reference_valid_length(std::string_view text) {
  size_t byte_pos = 0;
  while (byte_pos < text.size()) {
    const Utf8Char c = decode_utf8(text, byte_pos);
    if (c.code_point == NOT_A_CHARACTER) {
      return byte_pos;
    }
    byte_pos += c.byte_count;
  }
  return byte_pos;
}

// ASCII text long enough to span several 64-byte blocks, with `insert` put
// at every position from 0 to 100, so that it stands across each 16-, 32-
// and 64-byte boundary in turn; the text after it is as long again, so
// that blocks before and after the insert are full.
std::vector<std::string> around_every_boundary(std::string_view insert) {
  std::vector<std::string> texts;
  for (size_t at = 0; at <= 100; ++at) {
    std::string text(at, 'a');
    text += insert;
    for (size_t i = 0; i < 100; ++i) {
      text += static_cast<char>('b' + i % 20);
    }
    texts.push_back(text);
    // The same where the insert is the end of the text.
    texts.push_back(std::string(at, 'a') + std::string(insert));
  }
  return texts;
}

TEST(VectorScan, Utf8CheckAgreesAtEveryLevelAroundEveryBoundary) {
  const std::string_view inserts[] = {
      "\xC3\xA9",                  // é
      "\xE3\x81\x82",              // あ
      "\xF0\x9F\x98\x80",          // U+1F600
      "\xE5\xB1\xB1\xE7\x94\xB0",  // two kanji
      "\x80",                      // a continuation byte alone
      "\xC0\xAF",                  // overlong
      "\xC1\xBF",
      "\xE0\x80\xAF",      // overlong three-byte
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE3\x81",  // cut before its end
      "\xF0\x9F\x98",
      "\xC3",
      "\xE3\x81\x82\x81",  // a continuation too many
      "\xC3\xA9\xC3",
      "\"\r\n\",",
  };
  for (const std::string_view insert : inserts) {
    for (const std::string& text : around_every_boundary(insert)) {
      const size_t expected = reference_valid_length(text);
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected, valid_utf8_prefix(text.data(), text.size()))
            << level << " on " << testing::PrintToString(text);
      });
    }
  }
}

TEST(VectorScan, Utf8CheckOfLongJapaneseText) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += i % 3 == 0 ? "山田,\xE3\x81\x82" : "x\xC3\xA9\xF0\x9F\x98\x80";
  }
  // Spoil one byte at a time at each position of the first 140 bytes.
  for (size_t at = 0; at < 140; ++at) {
    for (const char bad : {'\x80', '\xFF', 'a', '\xC3'}) {
      std::string spoiled = text;
      spoiled[at] = bad;
      const size_t expected = reference_valid_length(spoiled);
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected, valid_utf8_prefix(spoiled.data(), spoiled.size()))
            << level << " with byte " << at << " spoiled";
      });
    }
  }
}

TEST(VectorScan, QuoteOrLineEndAgreesAtEveryLevel) {
  for (const std::string_view insert :
       {"\"", "\r\n", "\n", "\r", ",\"a\"\"b\"", "\xE3\x81\x82\""}) {
    for (const std::string& text : around_every_boundary(insert)) {
      const size_t expected = text.find_first_of("\"\r\n");
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected == std::string::npos ? text.size() : expected,
                  find_quote_or_line_end(text.data(), text.size()))
            << level << " on " << testing::PrintToString(text);
      });
    }
  }
}

TEST(VectorScan, LowerCasingAgreesAtEveryLevel) {
  for (const std::string_view insert :
       {"ABC", "\xC3\x89", "\xCE\xA3", "\xCE\xA3 ", "\xC4\xB0Z", "@[`{",
        "\xEF\xBC\xA1", "\xE5\xB1\xB1\xE7\x94\xB0\xCE\xA3",
        "\xCE\x91\xCE\xA3\xE5\xB1\xB1", "\xE3\x81\x82\xFF\xCE\xA3",
        "\xEA\x99\x80", "\xE2\x92\xB6", "\xE3\x81"}) {
    for (std::string text : around_every_boundary(insert)) {
      for (char& c : text) {
        if (c >= 'a' && c <= 'z' && (&c - text.data()) % 3 == 0) {
          c = static_cast<char>(c - 'a' + 'A');
        }
      }
      use_vector_level_for_testing(VectorLevel::kScalar);
      const std::string expected = to_lower_full(text);
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected, to_lower_full(text))
            << level << " on " << testing::PrintToString(text);
      });
    }
  }
}

TEST(VectorScan, FindBytesAgreesAtEveryLevel) {
  for (const std::string_view needle : {"k", "ke", "key", "zephyrine", "a a"}) {
    for (const std::string& text : around_every_boundary(needle)) {
      // Near misses before it: its first and last bytes apart.
      std::string haystack(needle.size() + 1, 'y');
      haystack.front() = 'k';
      haystack += text;
      const size_t expected = haystack.find(needle);
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected, find_bytes(haystack, needle))
            << level << " on " << testing::PrintToString(haystack);
        EXPECT_EQ(std::string_view::npos,
                  find_bytes(haystack.substr(0, needle.size() - 1), needle))
            << level;
      });
    }
  }
}

TEST(VectorScan, CommasBecomeSpacesAtEveryLevel) {
  for (const std::string& text : around_every_boundary(",\",,\xE3\x80\x81")) {
    std::string expected = text;
    for (char& c : expected) {
      c = c == ',' ? ' ' : c;
    }
    at_every_level([&](const char* level) {
      std::string copied(text.size(), '\0');
      copy_commas_as_spaces(text.data(), text.size(), copied.data());
      EXPECT_EQ(expected, copied) << level;
    });
  }
}

TEST(VectorScan, CommaMarksAgreeAtEveryLevel) {
  for (const std::string& text : around_every_boundary(",\",,\xE3\x80\x81,")) {
    // From every start, so that each 64-byte window and each short tail
    // is looked at.
    for (size_t start = 0; start < text.size(); ++start) {
      const size_t size = text.size() - start;
      uint64_t expected = 0;
      for (size_t k = 0; k < 64 && k < size; ++k) {
        expected |= uint64_t{text[start + k] == ','} << k;
      }
      at_every_level([&](const char* level) {
        EXPECT_EQ(expected, comma_marks(text.data() + start, size))
            << level << " from " << start << " on "
            << testing::PrintToString(text);
      });
    }
  }
}

}  // namespace
}  // namespace tabrin
