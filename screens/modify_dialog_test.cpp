#include "screens/modify_dialog.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/expected_texts.h"
#include "tests/support/scripted_console.h"
#ifndef _WIN32
#include "tests/support/huge_text.h"
#endif

namespace tabrin {
namespace {

struct Outcome {
  std::string printed;
  ScreenEnd end;
};

// The dialog on `row`, the one row of a table; `row` is the row after it.
ScreenEnd run_on_row(Console& console, const Row& header, Row& row) {
  RowList data;
  data.push_back(std::move(row));
  const RowId id = data.id_at(0).value();
  const ScreenEnd end = modify_fields(console, header, data, id, header.size(),
                                      ComesNext::kNewSearch);
  row = std::move(data.own(id));
  return end;
}

Outcome run_dialog(const std::string& script, const Row& header, Row& row) {
  PipeSession session(script);
  const ScreenEnd end = run_on_row(session.console, header, row);
  return {session.printed(), end};
}

TEST(ModifyDialog, ChangesChosenCellsAtOnce) {
  const Row header{"名前", "メモ", "番号"};
  Row row{"山田", "古い\n値", "1"};
  const Outcome run =
      run_dialog("2\n一行目\n二行目\n\x04\n1\n\x04\n3\nx\n\x04\n3\ny\n\x04\n\n",
                 header, row);
  EXPECT_EQ(DIALOG_INTRO + ITEM_PROMPT + "\nメモ = 古い\n値\n" + NEW_VALUE +
                ITEM_PROMPT + "\n名前 = 山田\n" + NEW_VALUE + ITEM_PROMPT +
                "\n番号 = 1\n" + NEW_VALUE + ITEM_PROMPT + "\n番号 = x\n" +
                NEW_VALUE + ITEM_PROMPT + "\n",
            run.printed);
  EXPECT_EQ((Row{"", "一行目\n二行目", "y"}), row);
  EXPECT_EQ(ScreenEnd::kLeft, run.end);
}

TEST(ModifyDialog, ItemNumbers) {
  const Row header{"a", "b"};
  const struct {
    const char* name;
    std::string answer;
    std::string after_prompt;  // before the next item prompt
    Row row;
  } cases[] = {
      {"0 asks again", "0", "", Row{"x", "y"}},
      {"negative asks again", "-1", "", Row{"x", "y"}},
      {"too large asks again", "3", "", Row{"x", "y"}},
      {"a hundred digits ask again", std::string(100, '9'), "", Row{"x", "y"}},
      {"spaces around 2", " 2 ", "\nb = y\n" + NEW_VALUE, Row{"x", "v"}},
      {"full-width 2", "２", "\nb = y\n" + NEW_VALUE, Row{"x", "v"}},
      {"+02", "+02", "\nb = y\n" + NEW_VALUE, Row{"x", "v"}},
      {"blank only is not a number", " ", INVALID_ANSWER, Row{"x", "y"}},
      {"text is not a number", "b", INVALID_ANSWER, Row{"x", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row row{"x", "y"};
    const Outcome run = run_dialog(c.answer + "\nv\n\x04\n\n", header, row);
    const bool takes_value =
        c.after_prompt.find(NEW_VALUE) != std::string::npos;
    // A refused answer leaves "v" and the mark as the next two answers.
    std::string expected =
        DIALOG_INTRO + ITEM_PROMPT + c.after_prompt + ITEM_PROMPT;
    if (!takes_value) {
      expected += INVALID_ANSWER + ITEM_PROMPT + INVALID_ANSWER + ITEM_PROMPT;
    }
    EXPECT_EQ(expected + "\n", run.printed);
    EXPECT_EQ(c.row, row);
  }
}

TEST(ModifyDialog, EmptyAnswerAtOnceChangesNothing) {
  const Row header{"a"};
  Row row{"x"};
  EXPECT_EQ(DIALOG_INTRO + ITEM_PROMPT + "\n",
            run_dialog("\n", header, row).printed);
  EXPECT_EQ(Row{"x"}, row);
}

TEST(ModifyDialog, ShortRowGrowsUpToTheChosenItem) {
  const Row header{"a", "b", "c"};
  Row row{"x"};
  const Outcome run = run_dialog("3\nz\n\x04\n\n", header, row);
  EXPECT_EQ(
      DIALOG_INTRO + ITEM_PROMPT + "\nc = \n" + NEW_VALUE + ITEM_PROMPT + "\n",
      run.printed);
  EXPECT_EQ((Row{"x", "", "z"}), row);
}

TEST(ModifyDialog, EndOfInputAtTheItemPromptIsReported) {
  const Row header{"a"};
  Row row{"x"};
  // The value takes the rest of the input, then the prompt finds it ended.
  EXPECT_EQ(ScreenEnd::kInputEnded, run_dialog("1\nlast", header, row).end);
  EXPECT_EQ(Row{"last"}, row);
}

// A change refused: memory ran out while the value was typed (the rest of
// the value is dropped with it), or the row could not hold it. The cell
// keeps its value and the dialog asks for the next item.
TEST(ModifyDialog, RefusesAChangeMemoryRunsOutFor) {
  const Row header{"名前"};
  Row row{"山田"};
  ScriptedInput in({"1\n", "first\n", "rest\n\x04\n\n"}, false);
  in.out_of_memory_at_read = 3;
  StringOutput out;
  Console console(in, out);
  EXPECT_EQ(ScreenEnd::kLeft, run_on_row(console, header, row));
  console.flush();
  EXPECT_EQ(DIALOG_INTRO + ITEM_PROMPT + "\n名前 = 山田\n" + NEW_VALUE +
                red("メモリが足りないため、この変更は反映できませんでした。") +
                ITEM_PROMPT + "\n",
            out.text);
  EXPECT_EQ((Row{"山田"}), row);
}

#ifndef _WIN32
TEST(ModifyDialog, RefusesAChangeTheRowCannotHold) {
  Row row = nearly_full_row();
  ASSERT_EQ(2u, row.size());
  const Row header{"a", "b"};
  const Outcome run = run_dialog("2\nabc\n\x04\n\n", header, row);
  EXPECT_EQ(
      DIALOG_INTRO + ITEM_PROMPT + "\nb = \n" + NEW_VALUE +
          red("1 行のデータが 4 GiB を超えるため、この変更は反映できません。") +
          ITEM_PROMPT + "\n",
      run.printed);
  EXPECT_EQ(2u, row.size());
  EXPECT_EQ(UINT32_MAX - 2, row[0].size());
  EXPECT_EQ("", row[1]);
}
#endif

}  // namespace
}  // namespace tabrin
