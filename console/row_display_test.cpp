#include "console/row_display.h"

#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/colors.h"
#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

// Readable expectations: [ and ] stand for GREEN and RESET.
std::string marks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[') {
      out += bcolors::GREEN;
    } else if (c == ']') {
      out += bcolors::RESET;
    } else {
      out += c;
    }
  }
  return out;
}

// Marks with keyword 1 alone.
TEST(ColorizeText, MarksTheFirstOccurrenceIgnoringCase) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view keyword;
    std::string_view marked;  // in the notation of marks()
  } cases[] = {
      {"keeps the text's own case", "xABCx", "abc", "x[ABC]x"},
      {"only the first occurrence", "abcabc", "ABC", "[abc]abc"},
      {"no occurrence", "xyz", "abc", "xyz"},
      {"whole text", "Σ", "σ", "[Σ]"},
      {"full-width letters", "ＡＢＣ", "ｂ", "Ａ[Ｂ]Ｃ"},
      {"a character outside the BMP before it", "𠮷野家ABC", "abc",
       "𠮷野家[ABC]"},
      {"dotted I in the text", "İİx", "x", "İİ[x]"},
      {"dotted I as the keyword marks the one character", "aİb", "İ", "a[İ]b"},
      {"part of a dotted I marks all of it", "aİb", "i", "a[İ]b"},
      {"positions after a dotted I", "xİSTANBUL", "stan", "xİ[STAN]BUL"},
      {"dotted I in text and keyword", "İSTANBUL", "İst", "[İST]ANBUL"},
  };
  const KeywordMatcher none("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeywordMatcher keyword(c.keyword);
    EXPECT_EQ(marks(c.marked), colorize_text(c.text, keyword, none));
  }
}

TEST(ColorizeText, SecondKeywordIsMarkedInTheFirstOnesResult) {
  const struct {
    const char* name;
    std::string_view value;
    std::string_view keyword1;
    std::string_view keyword2;
    std::string_view marked;
  } cases[] = {
      {"both marked", "abcdef", "ab", "ef", "[ab]cd[ef]"},
      {"second before the first", "y x", "x", "y", "[y] [x]"},
      {"cut in two by the first mark", "abcd", "bc", "ab", "a[bc]d"},
      {"the same keyword twice", "abc abc", "abc", "abc", "[[abc]] abc"},
      {"neither", "plain", "x", "y", "plain"},
      {"empty keywords mark nothing", "abc", "", "", "abc"},
      {"only the second", "abc", "", "b", "a[b]c"},
      {"second only in the codes stays plain", "zx", "x", "9", "z[x]"},
      {"second in codes and later in the value", "x m", "x", "m", "[x] [m]"},
      {"2m of the code skipped for the value's own", "x 2m", "x", "2m",
       "[x] [2m]"},
      {"inside the first mark counts", "abcd", "abcd", "bc", "[a[bc]d]"},
      {"second ends where the first begins", "ab", "b", "a", "[a][b]"},
      // A capital sigma beside a colour code takes the form it has there:
      // the code ends in the letter "m" and starts with no letter.
      {"sigma before the first mark ends a word", "ΟΔΟΣΑ", "α", "ΟΔΟΣ",
       "[ΟΔΟΣ][Α]"},
      {"sigma after the first mark follows a letter", "1Σ", "1", "ς", "[1][Σ]"},
      {"sigma in the value alone does not end a word", "ΟΔΟΣΑ", "", "ΟΔΟΣ",
       "ΟΔΟΣΑ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeywordMatcher keyword1(c.keyword1);
    const KeywordMatcher keyword2(c.keyword2);
    EXPECT_EQ(marks(c.marked), colorize_text(c.value, keyword1, keyword2));
  }
}

// A long value is lowered a part at a time: an occurrence, a character or
// the context of a capital sigma across the end of a part is found as in
// a short one.
TEST(ColorizeText, LongValuesAreMarkedAsShortOnes) {
  const KeywordMatcher keyword("あaς");
  const KeywordMatcher none("");
  for (size_t at = 65528; at <= 65540; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'y');
    EXPECT_EQ(before + marks("[あAΣ] z"),
              colorize_text(before + "あAΣ z", keyword, none));
  }
  const std::string far(300000, 'q');
  EXPECT_EQ(
      far + marks("[あAΣ] ") + far + marks("[Z]"),
      colorize_text(far + "あAΣ " + far + "Z", keyword, KeywordMatcher("z")));
  EXPECT_EQ(far + "あAΣx", colorize_text(far + "あAΣx", keyword, none));
}

TEST(ShowRow, OneNumberedLinePerCell) {
  const struct {
    const char* name;
    Row header;
    Row row;
    std::string printed;
  } cases[] = {
      {"titles are never marked", Row{"abc", "名前"}, Row{"abc", "x"},
       "1. abc = " + marks("[abc]") + "\n2. 名前 = x\n"},
      {"a value of two lines", Row{"a"}, Row{"1行目\n2行目"},
       "1. a = 1行目\n2行目\n"},
      {"fewer cells than titles", Row{"a", "b"}, Row{"x"}, "1. a = x\n"},
      {"no cells", Row{"a"}, Row{}, ""},
      {"more cells than titles", Row{"a"}, Row{"x", "y"},
       "1. a = x\n2.  = y\n"},
      {"match only across cells shows no marks", Row{"a", "b"}, Row{"xa", "bx"},
       "1. a = xa\n2. b = bx\n"},
  };
  const KeywordMatcher keyword1("abc");
  const KeywordMatcher keyword2("a b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeSession session("");
    const Row before = c.row;
    show_row(session.console, c.header, c.row, keyword1, keyword2);
    EXPECT_EQ(c.printed, session.printed());
    EXPECT_EQ(before, c.row);
  }
}

// The listing shows each row as show_row does, whether it is given as a
// row or as its record without quotes, in the order things are given.
TEST(RowLister, ShowsRowsAsShowRowDoes) {
  const Row header{"ID", "名前", "a title longer than thirty-two bytes"};
  const std::string records[] = {
      "1,山\x1b[2J田,x",
      "",
      ",,",
      "2,abc,y,extra,cells",
      "only one",
      "3,ABC,z",
      "4,,",
      std::string(300000, 'q') + ",long",
      "5,a,b",
      "6,x,abc",
      "7,Σ,abcd",
  };
  for (const bool on_terminal : {false, true}) {
    for (const std::string_view keyword : {"", "abc"}) {
      SCOPED_TRACE(std::string(keyword) +
                   (on_terminal ? " on a terminal" : ""));
      const KeywordMatcher keyword1(keyword);
      const KeywordMatcher keyword2("");
      ScriptedSession expected({}, on_terminal);
      ScriptedSession listed({}, on_terminal);
      {
        RowLister lister(listed.console, header, keyword1, keyword2);
        for (size_t i = 0; i < std::size(records); ++i) {
          // A record's cells: the text between its commas; none for an
          // empty record.
          std::vector<std::string_view> cells;
          if (!records[i].empty()) {
            std::string_view rest = records[i];
            for (size_t comma = rest.find(','); comma != std::string_view::npos;
                 comma = rest.find(',')) {
              cells.push_back(rest.substr(0, comma));
              rest.remove_prefix(comma + 1);
            }
            cells.push_back(rest);
          }
          const Row row(cells);
          show_row(expected.console, header, row, keyword1, keyword2);
          expected.console << "--\n";
          // Every other record with nothing readable past its end.
          const std::string_view record = records[i];
          if (i % 2 == 0) {
            lister.show_record(record, record.data() + record.size());
          } else {
            const std::string padded = records[i] + std::string(64, '!');
            lister.show_record(
                std::string_view(padded).substr(0, record.size()),
                padded.data() + padded.size());
          }
          lister.text("--\n");
          lister.show(row);
          show_row(expected.console, header, row, keyword1, keyword2);
          lister.text("1. ID = repeated\n");
          expected.console << "1. ID = repeated\n";
        }
        // Dropped while the lister goes: the rest is handed on then.
      }
      EXPECT_EQ(expected.printed(), listed.printed());
    }
  }
}

// A listing in parts, put together by two threads over a pipe, is the
// listing one lister makes, byte for byte, however many parts there are
// and however large a part grows (one here is larger than a lister's
// buffer).
TEST(ListInParts, GivesTheListingOfOneLister) {
  const Row header{"ID", "名前"};
  std::vector<std::string> records;
  for (int i = 0; i < 40; ++i) {
    records.push_back(std::to_string(i) + ",山田" + std::string(i % 7, 'x'));
  }
  records[13] = "13," + std::string(600000, 'w');
  const auto show = [&](RowLister& lister, size_t begin, size_t end) {
    for (size_t i = begin; i < end && i < records.size(); ++i) {
      const std::string_view record = records[i];
      lister.show_record(record, record.data() + record.size());
      lister.text("--\n");
    }
  };
  for (const bool on_terminal : {false, true}) {
    for (const std::string_view keyword : {"", "田"}) {
      const KeywordMatcher keyword1(keyword);
      const KeywordMatcher keyword2("");
      ScriptedSession whole({}, on_terminal);
      {
        RowLister lister(whole.console, header, keyword1, keyword2);
        show(lister, 0, records.size());
      }
      for (const size_t per_part : {1, 3, 13, 40}) {
        SCOPED_TRACE(std::string(keyword) + ", " + std::to_string(per_part) +
                     " a part" + (on_terminal ? ", on a terminal" : ""));
        ScriptedSession listed({}, on_terminal);
        list_in_parts(listed.console, header, keyword1, keyword2,
                      (records.size() + per_part - 1) / per_part,
                      [&](RowLister& lister, size_t part) {
                        show(lister, part * per_part, (part + 1) * per_part);
                      });
        EXPECT_EQ(listed.printed(), whole.printed());
      }
    }
  }
}

// A part that fails, on either thread, ends the listing with its failure
// once both threads have stopped.
TEST(ListInParts, AFailedPartEndsTheListing) {
  const Row header{"ID"};
  const KeywordMatcher none("");
  for (const size_t failing : {0, 1, 4, 5}) {
    SCOPED_TRACE(failing);
    ScriptedSession listed({}, false);
    EXPECT_THROW(list_in_parts(listed.console, header, none, none, 8,
                               [&](RowLister& lister, size_t part) {
                                 if (part == failing) {
                                   throw std::runtime_error("part");
                                 }
                                 lister.text(std::to_string(part));
                               }),
                 std::runtime_error);
    // What came before the failed part went out in order.
    const std::string printed = listed.printed();
    EXPECT_EQ(printed, std::string("01234567").substr(0, printed.size()));
  }
}

// On a terminal the value's own text is shown, control characters made
// visible, with the marks as real colour codes; over a pipe every byte
// goes out as stored. The marks are found in the real text.
TEST(ShowRow, ControlCharactersAreShownOnATerminalAroundTheMarks) {
  const struct {
    const char* name;
    std::string_view cell;
    std::string_view keyword1;
    std::string_view keyword2;
    std::string terminal;  // the line after "1. t = "
  } cases[] = {
      {"a keyword after an escape sequence", "\x1b[2Kkey", "KEY", "",
       std::string("^[[2K").append(marks("[key]"))},
      {"a keyword holding a control character",
       "a\x07"
       "b",
       "\x07", "", marks("a[^G]b")},
      {"both keywords around a bidi override", "x\u202ey", "x", "y",
       marks("[x]<U+202E>[y]")},
      {"CR LF cut by a mark stays a line end", "a\r\nb", "\nb", "",
       marks("a\r[\nb]")},
      {"lone CR before a mark", "a\rb", "b", "", marks("a^M[b]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeywordMatcher keyword1(c.keyword1);
    const KeywordMatcher keyword2(c.keyword2);
    const Row header{"t\x1b]0;x\x07"};
    const Row row{c.cell};
    TerminalSession terminal({});
    show_row(terminal.console, header, row, keyword1, keyword2);
    EXPECT_EQ("1. t^[]0;x^G = " + c.terminal + "\n", terminal.printed());
    PipeSession pipe("");
    show_row(pipe.console, header, row, keyword1, keyword2);
    EXPECT_EQ("1. " + std::string(header[0]) + " = " +
                  colorize_text(c.cell, keyword1, keyword2) + "\n",
              pipe.printed());
  }
}

TEST(ShowTitles, NumbersEachTitle) {
  PipeSession session("");
  show_titles(session.console, Row{"名前", "メモ"}, ". ");
  show_titles(session.console, Row{}, " = ");
  EXPECT_EQ("1. 名前\n2. メモ\n\n\n", session.printed());
}

}  // namespace
}  // namespace tabrin
