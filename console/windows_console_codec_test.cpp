/*
 * Tests the Windows console conversions on any platform. ConsoleInputDecoder is driven through a
 * helper that feeds each read and drains take() until it returns nullopt. ConsoleOutputEncoder is
 * checked across split writes, and console_piece_size at cuts near surrogate pairs.
 * ColorCodeFilter is run across several writes with one filter per case, so held bytes and the
 * current colour carry over. console_attributes is checked to keep the background bits.
 */
#include "console/windows_console_codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

// Feeds each piece as one console read, then takes everything that is
// ready; an end-of-input mark shows as "<EOF>".
std::string decode(const std::vector<std::u16string>& reads,
                   size_t capacity = 64) {
  // One decoder serves all reads, because a pending CR, a line being dropped and the mark offsets
  // all carry over from one read to the next.
  ConsoleInputDecoder decoder;
  std::string taken;
  std::vector<char> buffer(capacity);
  for (const std::u16string& units : reads) {
    decoder.feed(units);
    // The loop tests whether the optional holds a value, not the count, so a 0 count for a mark is
    // still taken and shown. Only nullopt ends the drain.
    while (std::optional<size_t> count =
               decoder.take(buffer.data(), buffer.size())) {
      taken += *count == 0 ? std::string("<EOF>")
                           : std::string(buffer.data(), *count);
    }
  }
  return taken;
}

// In "a\r\x1A\r\n" the pending CR meets Ctrl+Z, which is not LF, so the CR goes to ready_ first.
// The mark then stands at offset 2, and the following CR LF is dropped as the rest of that line.
TEST(WindowsConsoleCodec, ConsoleInputBecomesWhatALinuxTerminalGives) {
  const struct {
    const char* name;
    std::vector<std::u16string> reads;
    std::string taken;
  } cases[] = {
      {"CR LF becomes LF", {u"1\r\n"}, "1\n"},
      {"lines of a value", {u"a\r\n", u"b\r\n"}, "a\nb\n"},
      {"CR LF split between reads", {u"a\r", u"\nb\r\n"}, "a\nb\n"},
      {"lone CR stays", {u"a\rb\r\n"}, "a\rb\n"},
      {"CR CR LF keeps the first CR", {u"a\r\r\n"}, "a\r\n"},
      {"pair split between reads", {u"x\xD842", u"\xDFB7\r\n"}, "x𠮷\n"},
      {"Japanese", {u"\u5C71\u7530\u3000\u592A\u90CE\r\n"}, "山田　太郎\n"},
      {"Ctrl+Z at the start of a line ends the value",
       {u"a\r\n", u"\x1A\r\n", u"1\r\n"},
       "a\n<EOF>1\n"},
      {"Ctrl+Z at once", {u"\x1A\r\n"}, "<EOF>"},
      {"the rest of the Ctrl+Z line is dropped",
       {u"\x1A"
        u"abc\r\n",
        u"next\r\n"},
       "<EOF>next\n"},
      {"a dropped line that spans reads",
       {u"\x1A"
        u"ab",
        u"cd\r", u"\nnext\r\n"},
       "<EOF>next\n"},
      {"Ctrl+Z after text ends the value with the text",
       {u"ab\x1A\r\n", u"1\r\n"},
       "ab<EOF>1\n"},
      {"the rest of the line after Ctrl+Z is dropped",
       {u"a\r\n",
        u"bc\x1A"
        u"de\r\n",
        u"1\r\n"},
       "a\nbc<EOF>1\n"},
      {"Ctrl+Z after a lone CR keeps the CR", {u"a\r\x1A\r\n"}, "a\r<EOF>"},
      {"marks and text in one read, in order",
       {u"a\r\n\x1A\r\nb\r\n\x1A\r\n\x1A\r\n"},
       "a\n<EOF>b\n<EOF><EOF>"},
      {"Ctrl+Z at the start of the next line after a mark",
       {u"\x1A\r\n\x1A\r\n"},
       "<EOF><EOF>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a capacity of 64 every row fits in one take; the run with capacity 1 forces a take per
    // byte, so the offsets of the marks must shift correctly after each take.
    EXPECT_EQ(c.taken, decode(c.reads));
    // The same in reads of one byte: a mark is never taken early or late.
    EXPECT_EQ(c.taken, decode(c.reads, 1));
  }
}

TEST(WindowsConsoleCodec, NothingReadyUntilTheConsoleHasMore) {
  ConsoleInputDecoder decoder;
  char buffer[8];
  EXPECT_EQ(std::nullopt, decoder.take(buffer, sizeof buffer));
  decoder.feed(u"ab\r");  // the CR waits to see whether LF follows
  // Only "ab" is ready: the CR sits in pending_cr_ and not in ready_.
  EXPECT_EQ(std::optional<size_t>(2), decoder.take(buffer, sizeof buffer));
  // The held CR alone gives nothing to take, so the caller must read the console again.
  EXPECT_EQ(std::nullopt, decoder.take(buffer, sizeof buffer));
  decoder.feed(u"\n");
  // The LF completes CR LF, and only the LF is written to ready_.
  EXPECT_EQ(std::optional<size_t>(1), decoder.take(buffer, sizeof buffer));
  EXPECT_EQ('\n', buffer[0]);
}

// A new encoder per case: the held bytes of a cut character carry over only between the writes of
// one case. Each maximal broken piece gives one U+FFFD, so the UTF-8 form of a surrogate yields
// three.
TEST(WindowsConsoleCodec, Utf8BecomesUtf16ForTheConsole) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::u16string units;
  } cases[] = {
      {"ASCII and colour codes",
       {"\x1b[91mNG\x1b[0m\n"},
       u"\x1b[91mNG\x1b[0m\n"},
      {"Japanese", {"山田\n"}, u"\u5C71\u7530\n"},
      {"four bytes become a pair", {"𠮷"}, u"\xD842\xDFB7"},
      {"three bytes split after one", {"\xE5", "\xB1\xB1"}, u"\u5C71"},
      {"three bytes split after two", {"a\xE5\xB1", "\xB1z"}, u"a\u5C71z"},
      {"four bytes in three writes",
       {"\xF0\xA0", "\xAE", "\xB7"},
       u"\xD842\xDFB7"},
      {"stray continuation byte", {"a\x80z"}, u"a\uFFFDz"},
      {"broken sequence, then ASCII", {"\xE5\xB1z"}, u"\uFFFDz"},
      {"overlong slash", {"\xC0\xAF"}, u"\uFFFD\uFFFD"},
      {"surrogate in UTF-8", {"\xED\xA0\x80"}, u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", {"\xF4\x90\x80\x80"}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleOutputEncoder encoder;
    std::u16string units;
    for (const std::string& bytes : c.writes) {
      units += encoder.encode(bytes);
    }
    EXPECT_EQ(c.units, units);
  }
}

TEST(WindowsConsoleCodec, UnfinishedCharacterWaitsForTheNextWrite) {
  ConsoleOutputEncoder encoder;
  // "\xE6\x9D" is the start of a three-byte character, so it is held back and only "a" comes out.
  EXPECT_EQ(u"a", encoder.encode("a\xE6\x9D"));
  // The two held bytes and "\xB1" make one character, which is written before "b".
  EXPECT_EQ(u"\u6771b", encoder.encode("\xB1"
                                       "b"));
}

TEST(WindowsConsoleCodec, PiecesNeverSplitASurrogatePair) {
  const struct {
    const char* name;
    std::u16string units;
    size_t limit;
    size_t piece;
  } cases[] = {
      {"shorter than the limit", u"abc", 4, 3},
      {"cut between characters", u"abcd", 2, 2},
      {"a pair across the cut goes whole to the next piece", u"a\xD83D\xDE00",
       2, 1},
      {"a pair before the cut", u"\xD83D\xDE00z", 2, 2},
      {"a lone high surrogate at the very end", u"ab\xD83D", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.piece, console_piece_size(c.units, c.limit));
  }
  // Written out in pieces of 8192, 😀 at every position stays whole.
  std::u16string units(8191, u'x');
  // On the first pass the pair sits at units 8191 and 8192, right across the cut, so the first
  // piece has 8191 units. Each later pass adds another pair further along.
  for (int i = 0; i < 3; ++i) {
    units += u"\xD83D\xDE00";
    std::u16string_view rest = units;
    while (!rest.empty()) {
      const size_t piece = console_piece_size(rest, 8192);
      // A piece of 0 would never shorten `rest` and the loop would not end.
      ASSERT_GT(piece, 0u);
      // A piece may end in a high surrogate only when it is the last unit of `rest`, as with the
      // lone high surrogate above.
      EXPECT_FALSE(rest[piece - 1] >= 0xD800 && rest[piece - 1] <= 0xDBFF &&
                   piece < rest.size());
      rest.remove_prefix(piece);
    }
  }
}

// The colour codes for a console that takes no escape codes: colours for
// RED, GREEN and RESET, and nothing of any other sequence on the screen.
TEST(WindowsConsoleCodec, ColorCodesBecomeColorsAndOtherSequencesVanish) {
  using enum TextColor;
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::vector<ColoredText> pieces;
  } cases[] = {
      {"plain text", {"abc\n"}, {{kAtStart, "abc\n"}}},
      {"a red message",
       {"\x1b[91m無効\x1b[0m\n"},
       {{kRed, "無効"}, {kAtStart, "\n"}}},
      {"a green mark in a value",
       {"x\x1b[92mAB\x1b[0my"},
       {{kAtStart, "x"}, {kGreen, "AB"}, {kAtStart, "y"}}},
      {"a code at the end of a write takes effect at once",
       {"a\x1b[91m", "b\x1b[0m"},
       {{kAtStart, "a"}, {kRed, ""}, {kRed, "b"}, {kAtStart, ""}}},
      {"codes next to each other",
       {"\x1b[92m\x1b[92mabc\x1b[0m\x1b[0m"},
       {{kGreen, "abc"}, {kAtStart, ""}}},
      {"a code cut between writes",
       {"a\x1b", "[9", "1mb"},
       {{kAtStart, "a"}, {kRed, "b"}}},
      {"other sequences are dropped",
       {"a\x1b[2Kb\x1b[1;31mc\x1b]d\x1b"},
       {{kAtStart, "abcd"}}},
      {"an unfinished sequence is not shown", {"a\x1b[1"}, {{kAtStart, "a"}}},
      {"a CSI cut short by a control character",
       {"\x1b[1\nx"},
       {{kAtStart, "\nx"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter per case, so a cut sequence and the colour in force carry over only between the
    // writes of that case.
    ColorCodeFilter filter;
    std::vector<ColoredText> pieces;
    for (const std::string& bytes : c.writes) {
      // The pieces of each write are joined in order. So "a\x1b[91m" then "b" gives a red piece
      // with no text before the red "b", because the colour takes effect at the end of the first
      // write.
      for (ColoredText& piece : filter.filter(bytes)) {
        pieces.push_back(std::move(piece));
      }
    }
    EXPECT_EQ(c.pieces, pieces);
  }
}

TEST(WindowsConsoleCodec, ColorsAsConsoleAttributes) {
  // Light grey on blue, as a user may have set the console.
  const uint16_t at_start = 0x0017;
  // The foreground bits 0x000F are cleared, which keeps the blue background 0x0010. Then red with
  // intensity, 0x000C, is set: 0x0010 | 0x000C = 0x001C.
  EXPECT_EQ(0x001C, console_attributes(TextColor::kRed, at_start));
  // 0x0010 | 0x000A (green with intensity) = 0x001A.
  EXPECT_EQ(0x001A, console_attributes(TextColor::kGreen, at_start));
  EXPECT_EQ(at_start, console_attributes(TextColor::kAtStart, at_start));
  // The usual grey on black.
  EXPECT_EQ(0x000C, console_attributes(TextColor::kRed, 0x0007));
  // With a black background nothing is left after the foreground bits are cleared, so the result
  // is the colour bits alone.
  EXPECT_EQ(0x000A, console_attributes(TextColor::kGreen, 0x0007));
}

}  // namespace
}  // namespace tabrin
