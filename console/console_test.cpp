#include "console/console.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/colors.h"
#include "console/visible_text.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

TEST(Colors, AreTheAnsiCodes) {
  EXPECT_EQ("\x1b[92m", bcolors::GREEN);
  EXPECT_EQ("\x1b[91m", bcolors::RED);
  EXPECT_EQ("\x1b[0m", bcolors::RESET);
}

TEST(Console, RedTextEndsWithResetThenLineFeed) {
  PipeSession session("");
  print_red(session.console, "無効");
  print_red(session.console, "\nです\n");
  EXPECT_EQ("\x1b[91m無効\x1b[0m\n\x1b[91m\nです\n\x1b[0m\n",
            session.printed());
}

TEST(Console, AnswersAreLinesWithOnlyTheLineFeedRemoved) {
  PipeSession session("1\n 1\r\n\nlast");
  Console& console = session.console;
  EXPECT_EQ("1", console.read_answer("a> ", {}));
  EXPECT_EQ(" 1\r", console.read_answer("b> ", {}));
  EXPECT_EQ("", console.read_answer("c> ", {}));
  EXPECT_EQ("last", console.read_answer("d> ", {}));
  EXPECT_EQ(std::nullopt, console.read_answer("e> ", {}));
  EXPECT_EQ(std::nullopt, console.read_answer("f> ", {}));
  EXPECT_EQ("a> b> c> d> e> f> ", session.printed());
}

TEST(Console, BrokenUtf8InAnswersBecomesReplacementCharacters) {
  PipeSession session(
      "a\xff"
      "b\xe3\x81\n");
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b\xEF\xBF\xBD\xEF\xBF\xBD",
      session.console.read_answer("", {}));
}

TEST(Console, OutputGoesOutBeforeEveryReadAndNotBefore) {
  ScriptedInput in({"x\n"}, false);
  StringOutput out;
  Console console(in, out);
  for (int i = 0; i < 1000; ++i) {
    console << "line " << i << "\n";
  }
  EXPECT_EQ(0, out.writes);
  console.read_answer("? ", {});
  EXPECT_EQ(1, out.writes);
  EXPECT_TRUE(out.text.ends_with("line 999\n? "));
}

TEST(Console, PipeValueEndsAtAMarkLineAndInputGoesOn) {
  const struct {
    const char* name;
    std::string script;
    std::string value;
    std::optional<std::string> next_answer;
  } cases[] = {
      {"Ctrl+D line", "a\nb\n\x04\nnext\n", "a\nb\n", "next"},
      {"Ctrl+Z line with CR LF", "a\r\n\x1a\r\nnext\r\n", "a\r\n", "next\r"},
      {"mark at once", "\x04\nnext\n", "", "next"},
      {"mark with other text is text", "a\x04\n\x04 \n\x04\nn\n",
       "a\x04\n\x04 \n", "n"},
      {"real end ends the value", "a\nb", "a\nb", std::nullopt},
      {"mark without its line feed at the end", "a\n\x1a", "a\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeSession session(c.script);
    EXPECT_EQ(c.value, session.console.read_to_end_mark());
    EXPECT_EQ(c.next_answer, session.console.read_answer("", {}));
  }
}

TEST(Console, TerminalValueEndsAtTheEndOfInputKeyAndInputGoesOn) {
  // abc Ctrl+D Ctrl+D: the first press passes "abc" on, the second ends.
  ScriptedInput in({"1\n", "a\n", "b\n", "", "abc", "", "2\n"}, true);
  StringOutput out;
  Console console(in, out);
  EXPECT_EQ("1", console.read_answer("> ", {}));
  EXPECT_EQ("a\nb\n", console.read_to_end_mark());
  EXPECT_EQ("abc", console.read_to_end_mark());
  EXPECT_EQ("2", console.read_answer("> ", {}));
  EXPECT_EQ(std::nullopt, console.read_answer("> ", {}));
}

// Memory running out part-way through a value: the rest of the value, up to
// its mark, is dropped with it, and the next answer is what follows.
TEST(Console, ValueThatMemoryRunsOutForIsDroppedWhole) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool is_terminal;
  } cases[] = {
      {"pipe", {"1\n", "part\n", "more\n\x04\nnext\n"}, false},
      {"terminal", {"1\n", "part\n", "more\n", "", "next\n"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput in(c.pieces, c.is_terminal);
    in.out_of_memory_at_read = 3;  // after "part"
    StringOutput out;
    Console console(in, out);
    EXPECT_EQ("1", console.read_answer("> ", {}));
    EXPECT_THROW(console.read_to_end_mark(), std::bad_alloc);
    EXPECT_EQ("next", console.read_answer("> ", {}));
  }
}

// What a prompt says about the key, on two lines.
const EndKeyNotice AFTER_KEY = {"鍵の使い方。", "戻り方。\n終わり方。"};

// The prompt "> ", then for each end-of-input key the notice and the
// prompt again.
std::string prompt_after_keys(int keys) {
  std::string printed = "> ";
  for (int i = 0; i < keys; ++i) {
    printed +=
        END_KEY_LINE_END + red("鍵の使い方。戻り方。\n終わり方。") + "> ";
  }
  return printed;
}

// At a terminal the end-of-input key at a prompt of one line is a slip:
// a notice, and the same prompt again; ten in a row end input.
TEST(Console, TerminalEndOfInputKeyAtAPromptAsksAgain) {
  const std::vector<std::string> nine_keys(9, "");
  const auto then = [](std::vector<std::string> pieces,
                       const std::vector<std::string>& more) {
    pieces.insert(pieces.end(), more.begin(), more.end());
    return pieces;
  };
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::string> answer;
    std::string printed;
  } cases[] = {
      {"once", {"", "2\n"}, "2", prompt_after_keys(1)},
      {"text typed before it is no answer",
       {"ab", "", "c\n"},
       "c",
       prompt_after_keys(1)},
      {"nine in a row", then(nine_keys, {"9\n"}), "9", prompt_after_keys(9)},
      {"ten in a row end input", then(nine_keys, {"", "never read\n"}),
       std::nullopt, prompt_after_keys(9) + END_KEY_LINE_END},
      {"typing between them starts the count again",
       then(then(nine_keys, {"x"}), then(nine_keys, {"ok\n"})), "ok",
       prompt_after_keys(18)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession session(c.pieces);
    EXPECT_EQ(c.answer, session.console.read_answer("> ", AFTER_KEY));
    EXPECT_EQ(c.printed, session.printed());
  }
}

TEST(Console, TerminalThatEndedInputStaysEnded) {
  std::vector<std::string> pieces(10, "");
  pieces.push_back("1\n");
  TerminalSession session(pieces);
  EXPECT_EQ(std::nullopt, session.console.read_answer("> ", {}));
  EXPECT_TRUE(session.console.input_ended());
  EXPECT_TRUE(session.printed().ends_with(END_KEY_LINE_END));
  const std::string before = session.printed();
  EXPECT_EQ(std::nullopt, session.console.read_answer("> ", {}));
  EXPECT_EQ("", session.console.read_to_end_mark());
  EXPECT_EQ(before + "> ", session.printed());
}

TEST(Console, WaitForEnterTakesTheNextLineEndOrEndOfInput) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // after "1\nahead\n"
    int reads;                        // in all
  } cases[] = {
      {"Enter after typing: a line typed ahead does not count",
       {"x", "y\n", "later\n"},
       3},
      {"the end-of-input key", {"", "later\n"}, 2},
      {"no more input", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = {"1\nahead\n"};
    pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
    TerminalSession session(pieces);
    EXPECT_EQ("1", session.console.read_answer("> ", {}));
    session.console.wait_for_enter("Enter");
    EXPECT_EQ("> Enter", session.printed());
    EXPECT_EQ(c.reads, session.in.reads());
  }
}

TEST(Console, InertTextIsShownOnATerminalAndStoredOverAPipe) {
  const std::string cell = "a\x1b[2Kb\r\nc\r";
  PipeSession pipe("");
  pipe.console << inert(cell) << "|" << bcolors::GREEN;
  EXPECT_EQ(cell + "|" + GREEN, pipe.printed());
  TerminalSession terminal({});
  terminal.console << inert(cell) << "|" << bcolors::GREEN << inert("\r", true)
                   << "\n";
  EXPECT_EQ("a^[[2Kb\r\nc^M|" + GREEN + "\r\n", terminal.printed());
}

// A cell of any size goes to a terminal without a copy of it: in pieces
// the console's buffer holds, each shown as the whole would be, whatever
// a piece boundary cuts (a character, CR LF).
TEST(Console, InertTextOfAnySizeGoesOutInPieces) {
  std::string cell;
  while (cell.size() < (1 << 20)) {
    cell += "あ\r\n\x1b\u202Eb\r";
  }
  std::string shown;
  append_visible_text(cell, &shown);
  TerminalSession terminal({});
  terminal.console << inert(cell);
  EXPECT_TRUE(terminal.printed() == shown);
  EXPECT_LE(terminal.out.largest_write, size_t{1} << 16);
}

// Input that stops for good without anyone choosing it: a terminal that is
// gone ends input at once, with no notice; a request to end also takes no
// line cut short as an answer, and nothing is written after it until the
// program speaks again.
TEST(Console, InputThatStopsEndsItAtOnce) {
  TerminalSession gone({"typed"});
  gone.in.stop_after_pieces = InputStop::kTerminalGone;
  EXPECT_EQ(std::nullopt, gone.console.read_answer("> ", {}));
  EXPECT_TRUE(gone.console.input_lost());
  EXPECT_EQ("> ", gone.printed());

  PipeSession requested("3");
  requested.in.stop_after_pieces = InputStop::kEndRequested;
  EXPECT_EQ(std::nullopt, requested.console.read_answer("> ", {}));
  EXPECT_TRUE(requested.console.input_lost());
  EXPECT_TRUE(requested.console.end_requested());
  requested.console << "dropped";
  requested.console.flush();
  requested.console.resume_output();
  requested.console << "said";
  EXPECT_EQ("> said", requested.printed());

  PipeSession ended("3");
  EXPECT_EQ("3", ended.console.read_answer("> ", {}));
  EXPECT_EQ(std::nullopt, ended.console.read_answer("> ", {}));
  EXPECT_FALSE(ended.console.input_lost());
}

}  // namespace
}  // namespace tabrin
