/*
 * Tests for add_data, each run on a scripted pipe session and checked on the printed text, the
 * table afterwards and the ScreenEnd returned. A line holding only \x04 closes one value, so each
 * title takes its lines up to that mark, and then the add question takes a one-line answer. The
 * cases cover rows appended in order, answers other than "2" that keep going, the block that shows
 * the last row before adding, input ending at the question, and a row refused when memory runs out
 * while its value is typed.
 */
#include "screens/add_screen.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/expected_texts.h"
#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

// What one run printed and how the screen ended, so each test can check both.
struct Outcome {
  std::string printed;
  ScreenEnd end;
};

// The session is built from the whole script, and its printed text is read only after add_data
// returns.
Outcome run_add(const std::string& script, const Row& header, RowList& data) {
  PipeSession session(script);
  const ScreenEnd end = add_data(session.console, header, data);
  return {session.printed(), end};
}

TEST(AddScreen, AppendsEveryRowInOrder) {
  const Row header{"名前", "メモ"};
  RowList data{Row{"山田", "a\nb"}};
  // Row one gets 佐藤 and a two-line value, then "1"; row two ends both values at once, so it is
  // appended as two empty cells before "2" leaves.
  const Outcome run =
      run_add("佐藤\n\x04\n二行\nの値\n\x04\n1\n\x04\n\x04\n2\n", header, data);
  const std::string fields = field_prompts({"名前", "メモ"});
  // The second last-row block shows 佐藤, the row just appended, and not 山田.
  EXPECT_EQ(ADD_START + last_row_block("名前 = 山田\nメモ = a\nb\n") + fields +
                ADD_QUESTION + NEXT_ADDED_ROW +
                last_row_block("名前 = 佐藤\nメモ = 二行\nの値\n") + fields +
                ADD_QUESTION + "\n",
            run.printed);
  EXPECT_EQ(
      (RowList{Row{"山田", "a\nb"}, Row{"佐藤", "二行\nの値"}, Row{"", ""}}),
      data);
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

// " 2" with its space, and "no", are not "2", so each is taken as a wish to add one more row.
TEST(AddScreen, AnyOtherAnswerAlsoKeepsTheRowAndGoesOn) {
  const Row header{"a"};
  RowList data;
  const Outcome run =
      run_add("x\n\x04\n 2\ny\n\x04\nno\nz\n\x04\n2\n", header, data);
  EXPECT_EQ((RowList{Row{"x"}, Row{"y"}, Row{"z"}}), data);
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

// Only the titles decide the last-row block: a missing table, an empty last row or a short last
// row show empty values, and a long row's extra cells are not shown.
TEST(AddScreen, LastRowBlockWithoutAFullLastRow) {
  const Row header{"a", "b"};
  const struct {
    const char* name;
    RowList data;
    std::string lines;
  } cases[] = {
      {"no data rows", {}, "a = \nb = \n"},
      {"a row with no cells", {Row{"1", "2"}, Row{}}, "a = \nb = \n"},
      {"a short row", {Row{"1"}}, "a = 1\nb = \n"},
      {"a long row shows one cell per title",
       {Row{"1", "2", "3"}},
       "a = 1\nb = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowList data = c.data;
    const Outcome run = run_add("x\n\x04\ny\n\x04\n2\n", header, data);
    EXPECT_EQ(ADD_START + last_row_block(c.lines) + field_prompts({"a", "b"}) +
                  ADD_QUESTION + "\n",
              run.printed);
    // Whatever the table held before, the new row x, y ends up last.
    EXPECT_EQ((Row{"x", "y"}), data.at(data.size() - 1));
  }
}

// The script gives the one value with no end mark and no answer to the question, so the run
// reports kInputEnded and not kLeft.
TEST(AddScreen, EndOfInputAtTheQuestionIsReported) {
  const Row header{"a"};
  RowList data;
  EXPECT_EQ(ScreenEnd::kInputEnded, run_add("x\n", header, data).end);
}

// Memory running out while a value is typed: the row is refused, the rest
// of the value dropped, the table as it was, and the screen left.
TEST(AddScreen, RefusesARowMemoryRunsOutFor) {
  // The scripted input runs out of memory while 佐藤's value is being typed, after the prompt of its
  // only title.
  const Row header{"名前"};
  RowList data{Row{"山田"}};
  ScriptedInput in({"佐藤\n", "x\n\x04\n1\n"}, false);
  in.out_of_memory_at_read = 2;
  StringOutput out;
  Console console(in, out);
  EXPECT_EQ(ScreenEnd::kLeft, add_data(console, header, data));
  console.flush();
  EXPECT_EQ(red("データを追加します。") + last_row_block("名前 = 山田\n") +
                "1 . 名前 : \n" +
                red("メモリが足りないため、この行は追加できませんでした。"),
            out.text);
  // The refused row is not appended, and 山田 stays the only row.
  EXPECT_EQ((RowList{Row{"山田"}}), data);
  // What was left of the refused value ("x" and its end mark) is dropped, so the next answer the
  // console reads is "1".
  EXPECT_EQ("1", console.read_answer("", {}));
}

}  // namespace
}  // namespace tabrin
