/*
 * Tests for the search screen and for delete_first_equal_row, with search_and_modify run on
 * scripted input. Each expected text is put together from the shared text pieces, the title list
 * and green keyword marks, and compared with all that was printed, along with the table
 * afterwards. The scripts walk the keyword prompts, the operator prompt, the row prompt and its
 * answers (step on, stop, delete, modify, list all) and input ending at each prompt.
 */
#include "screens/search_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/row_display.h"
#include "table/csv_format.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

// The title list that opens every search cycle.
std::string titles(const Row& header) {
  // Built by the same search_titles that opens every search cycle.
  return search_titles(Titles(header.begin(), header.end()));
}

struct Outcome {
  std::string printed;
  ScreenEnd end;
};

Outcome run_search(const std::string& script, const Row& header,
                   RowList& data) {
  PipeSession session(script);
  const ScreenEnd end = search_and_modify(session.console, header, data);
  return {session.printed(), end};
}

TEST(DeleteFirstEqualRow, RemovesAnEarlierCopyFirst) {
  RowList data{Row{"p"}, Row{"q"}, Row{"p"}};
  // A copy of the third row, equal to the first, not a view of it.
  const Row copy = data.at(2).value();
  // The first p goes and the third, which was copied, stays.
  delete_first_equal_row(data, copy);
  EXPECT_EQ((RowList{Row{"q"}, Row{"p"}}), data);
  const Row absent{"absent"};
  // A row with no equal leaves the table as it was.
  delete_first_equal_row(data, absent);
  EXPECT_EQ(2u, data.size());
}

TEST(SearchScreen, StepsThroughMatchesWithMarks) {
  const Row header{"名前", "メモ"};
  RowList data{Row{"xABCx", "abc"}, Row{"none", "z"}, Row{"ABC", "2行\n目"}};
  // Empty and "1" both step on; the next search leaves on its first row.
  const Outcome run = run_search("abc\n\n\n1\nabc\n\n5\n", header, data);
  const std::string first_row = "1. 名前 = x" + green("ABC") + "x\n" +
                                "2. メモ = " + green("abc") + "\n" + "\n" +
                                ROW_PROMPT;
  EXPECT_EQ(titles(header) + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
                first_row + SEPARATOR_BLOCK + "1. 名前 = " + green("ABC") +
                "\n" + "2. メモ = 2行\n目\n" + "\n" + ROW_PROMPT +
                SEPARATOR_BLOCK + SEARCH_DONE + titles(header) +
                KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" + first_row + "\n",
            run.printed);
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

TEST(SearchScreen, OperatorPrompt) {
  const Row header{"a"};
  RowList data{Row{"x y"}};
  const struct {
    const char* name;
    std::string answer;
    std::string after_prompt;
  } cases[] = {
      {"3 leaves at once", "3\n", ""},
      {"full-width 3 leaves too", "３\n", ""},
      {"4 finds nothing", "4\n", "\n" + NO_MATCH},
      {"not a number", "and\n", INVALID_ANSWER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = titles(header) + KEYWORD1_PROMPT +
                              KEYWORD2_PROMPT + "\n" + OPERATOR_PROMPT;
    std::string expected = first + c.after_prompt;
    if (!c.after_prompt.empty()) {
      expected += first;
    }
    // Keywords x and y both match "x y". After a refused operator the script runs one more cycle,
    // whose 3 leaves.
    const Outcome run =
        run_search("x\ny\n" + c.answer + "x\ny\n3\n", header, data);
    EXPECT_EQ(expected, run.printed);
    EXPECT_EQ(ScreenEnd::kLeft, run.end);
  }
}

TEST(SearchScreen, BlankKeywordListsEveryRowWithoutMoreQuestions) {
  const Row header{"a"};
  RowList data{Row{"1"}, Row{"2"}};
  // U+3000 and a tab around nothing: the keyword is empty.
  const Outcome run = run_search("\xE3\x80\x80\t\n5\n", header, data);
  EXPECT_EQ(titles(header) + KEYWORD1_PROMPT + "\n" + "1. a = 1\n\n" +
                ROW_PROMPT + "\n",
            run.printed);
}

TEST(SearchScreen, NoDataRowsNeverMatch) {
  const Row header{"a"};
  RowList data;
  // No rows match even the blank keyword; the next cycle leaves at the operator prompt.
  const Outcome run = run_search("\nx\ny\n3\n", header, data);
  EXPECT_EQ(titles(header) + KEYWORD1_PROMPT + "\n" + NO_MATCH +
                titles(header) + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
                OPERATOR_PROMPT,
            run.printed);
}

TEST(SearchScreen, InvalidRowAnswerEndsTheList) {
  const Row header{"a"};
  RowList data{Row{"1"}, Row{"2"}};
  // Cycle one stops on "５", cycle two on " 5", and cycle three steps with "1" and leaves with "5"
  // on the second row.
  const Outcome run = run_search("\n５\n\n 5\n\n1\n5\n", header, data);
  const std::string first_row = "1. a = 1\n\n" + ROW_PROMPT;
  EXPECT_EQ(titles(header) + KEYWORD1_PROMPT + "\n" + first_row + LIST_STOPPED +
                SEARCH_DONE + titles(header) + KEYWORD1_PROMPT + "\n" +
                first_row + LIST_STOPPED + SEARCH_DONE + titles(header) +
                KEYWORD1_PROMPT + "\n" + first_row + SEPARATOR_BLOCK +
                "1. a = 2\n\n" + ROW_PROMPT + "\n",
            run.printed);
}

TEST(SearchScreen, DeletionRemovesTheFirstEqualRow) {
  const Row header{"a"};
  RowList data{Row{"p"}, Row{"q"}, Row{"p"}};
  // Show only the copy of p (the third row): step past p and q first.
  const Outcome run = run_search("\n1\n1\n4\n5\n", header, data);
  EXPECT_NE(std::string::npos, run.printed.find("1. a = p\n\n" + ROW_PROMPT +
                                                DELETED + SEARCH_DONE));
  EXPECT_EQ((RowList{Row{"q"}, Row{"p"}}), data);
}

TEST(SearchScreen, FullListingStillShowsDeletedAndChangedRows) {
  const Row header{"a", "b"};
  RowList data{Row{"k1", "x"}, Row{"k2", "y"}, Row{"k3", "z"}};
  // Delete the first match, change the second (item 2), list all at the
  // third.
  const Outcome run =
      run_search("k\n\n4\n3\n2\nnew\n\x04\n\n2\n", header, data);
  // The listing still shows k1, deleted, and k2 with its new value.
  const std::string listing = SEPARATOR_BLOCK + "1. a = " + green("k") +
                              "1\n2. b = x\n" + SEPARATOR_BLOCK +
                              "1. a = " + green("k") + "2\n2. b = new\n" +
                              SEPARATOR_BLOCK + "1. a = " + green("k") +
                              "3\n2. b = z\n" + SEPARATOR_BLOCK + LISTING_DONE;
  EXPECT_TRUE(run.printed.ends_with(ROW_PROMPT + listing)) << run.printed;
  EXPECT_EQ((RowList{Row{"k2", "new"}, Row{"k3", "z"}}), data);
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

// A long listing comes out whole and in order, loaded rows (with quotes or
// without, changed or not, with cells across 64-byte blocks, with more
// cells than titles) and added ones alike.
TEST(SearchScreen, LongListingIsInOrder) {
  const Row header{"a", "b", "c"};
  std::string text = "a,b,c\r\n";
  // 40000 rows: every seventh is quoted with a line break in its cell and an escaped quote, every
  // fifth of the others pads its second cell with up to 149 x, and every eleventh of the rest has
  // more cells than titles.
  for (int i = 0; i < 40000; ++i) {
    const std::string number = std::to_string(i);
    if (i % 7 == 0) {
      text.append("\"k").append(number).append("\r\n\",\"q\"\"\"\r\n");
    } else if (i % 5 == 0) {
      text.append("k").append(number).append(",");
      text.append(static_cast<size_t>(i % 150), 'x').append(",w\n");
    } else if (i % 11 == 0) {
      text.append("k").append(number).append(",v,w,extra\n");
    } else {
      text.append("k").append(number).append(",v\n");
    }
  }
  Table table;
  ASSERT_TRUE(parse_csv(text, &table).ok());
  RowList& data = table.data;
  // Row 5000 is changed after loading and one row is added at the end, so both kinds appear in the
  // listing.
  ASSERT_TRUE(data.own(data.id_at(5000).value()).set(1, "changed"));
  data.push_back(Row{"added"});
  std::string expected = ROW_PROMPT + SEPARATOR_BLOCK;
  {
    // The expected listing shows every row with no marks, the way a blank keyword lists them.
    PipeSession listing("");
    const KeywordMatcher none("");
    for (const RowView row : data) {
      show_row(listing.console, header, row, none, none);
      listing.console << SEPARATOR_BLOCK;
    }
    expected += listing.printed() + LISTING_DONE;
  }
  // A blank keyword and then "2" at the first row list all 40001 rows.
  const Outcome run = run_search("\n2\n", header, data);
  EXPECT_TRUE(run.printed.ends_with(expected));
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

TEST(SearchScreen, EndOfInputAtAnyPromptIsReported) {
  const Row header{"a"};
  // Each script ends at a different prompt: the first keyword, the second keyword, the operator,
  // the row prompt, and the modify dialog's item prompt.
  for (const std::string script : {"", "x\n", "x\ny\n", "\n", "\n3\n"}) {
    SCOPED_TRACE(script);
    RowList data{Row{"x y"}};
    EXPECT_EQ(ScreenEnd::kInputEnded, run_search(script, header, data).end);
  }
}

}  // namespace
}  // namespace tabrin
