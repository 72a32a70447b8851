// tabrin.exe at a real Windows console: Wine binds a program started in a
// pseudo-terminal to a console of its own (conhost in Unix mode), so the
// program reads with ReadConsoleW and writes with WriteConsoleW as on
// Windows. The same session is typed into the Linux build, with Ctrl+D
// where Windows takes Ctrl+Z, and the two saved files must be the same
// bytes.
//
// Wine's console draws the output on the terminal in its own way: it
// echoes what is typed, hides and shows the cursor, writes trailing blanks
// as cursor moves and CR LF for LF. So what is compared is what means
// something: each prompt in its order (a step waits for it in the drawn
// text), the colour codes around the highlighted keyword and the red
// notice, the notice's words, and the saved bytes. The drawn screen is not
// compared byte for byte.
//
// Built only for a run of tabrin.exe under a launcher (the windows-e2e
// preset), which also builds the Linux tabrin (TABRIN_NATIVE_EXE).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"
#include "tests/support/expected_help_text.h"

namespace tabrin {
namespace {

// members_wards.csv.
const Titles WARDS_TITLES = {"会員番号", "氏名", "住所"};

// The keys that end a value: on its own line, and after text on a line.
struct EndKeys {
  std::string on_own_line;
  std::string after_text;
};

// The session, typed with `keys`: a slip of the end key at the main menu,
// a search for 中区, the name changed to two lines, the address changed
// and ended right after its text, a row added with 𠮷, and a save. On
// Windows, where Wine gives the program a console of its own, Enter then
// closes the window.
std::vector<PtyStep> session(const EndKeys& keys, bool on_windows) {
  const Titles& t = WARDS_TITLES;
  const std::string& end = keys.on_own_line;
  std::vector<PtyStep> steps = {{MENU_PROMPT, end},
                                {MENU_PROMPT, "1\r"},
                                {KEYWORD1_PROMPT, "中区\r"},
                                {KEYWORD2_PROMPT, "\r"},
                                {ROW_PROMPT, "3\r"},
                                {ITEM_PROMPT_LINE, "2\r"},
                                {NEW_VALUE, "😀 ｶﾀｶﾅ\r髙① ～\r" + end},
                                {ITEM_PROMPT_LINE, "3\r"},
                                {NEW_VALUE, "横浜市中区本町" + keys.after_text},
                                {ITEM_PROMPT_LINE, "\r"},
                                {KEYWORD1_PROMPT, "x\r"},
                                {KEYWORD2_PROMPT, "y\r"},
                                {OPERATOR_PROMPT, "3\r"},
                                {MENU_PROMPT, "2\r"},
                                {field_prompt(1, t[0]), "1003\r" + end},
                                {field_prompt(2, t[1]), "𠮷田一郎\r" + end},
                                {field_prompt(3, t[2]), "札幌市中央区\r" + end},
                                {ADD_QUESTION, "2\r"},
                                {MENU_PROMPT, "3\r"}};
  if (on_windows) {
    steps.push_back({SAVED_AND_ENDED + PRESS_ENTER_TO_CLOSE, "\r"});
  }
  return steps;
}

struct SessionRun {
  RunResult result;
  std::string file;
};

SessionRun run_session(const EndKeys& keys, bool on_windows,
                       RunOptions options) {
  ScratchDir dir;
  copy_fixture(dir, "members_wards.csv");
  options.working_dir = dir.path();
  // Wine takes about a second to start.
  options.deadline_seconds = 30;
  // Wide enough that the console wraps no line of the session.
  options.terminal_columns = 160;
  SessionRun run;
  run.result =
      run_in_pty({"members_wards.csv"}, session(keys, on_windows), options);
  run.file = read_file(dir.file("members_wards.csv"));
  return run;
}

TEST(WindowsConsole, SessionSavesWhatTheLinuxBuildSaves) {
  // On Linux, Ctrl+D after text only passes the text on: a second press
  // ends the value.
  RunOptions linux_options;
  linux_options.program = TABRIN_NATIVE_EXE;
  const SessionRun on_linux =
      run_session({"\x04", "\x04\x04"}, false, linux_options);
  ASSERT_FALSE(on_linux.result.no_pty) << on_linux.result.problem;
  EXPECT_BYTES("", on_linux.result.problem);
  EXPECT_EQ(0, on_linux.result.exit_status);
  EXPECT_BYTES(
      "会員番号,氏名,住所\r\n"
      "1001,\"😀 ｶﾀｶﾅ\n髙① ～\",横浜市中区本町\r\n"
      "1002,佐藤花子,東京都港区芝公園4\r\n"
      "1003,𠮷田一郎,札幌市中央区\r\n",
      on_linux.file);

  // Wine's console leaves the terminal's signal keys on: Ctrl+Z would stop
  // Wine (SIGTSTP) and Ctrl+C interrupt it (SIGINT) in the terminal
  // driver, before the console could read them as keys. Switched off, they
  // reach the console, as on Windows.
  RunOptions wine_options;
  wine_options.prefix = {"/bin/sh", "-c",
                         "stty susp undef intr undef && exec \"$0\" \"$@\""};
  wine_options.drawn_by_console = true;
  const SessionRun on_windows =
      run_session({"\x1a\r", "\x1a\r"}, true, wine_options);
  EXPECT_BYTES("", on_windows.result.problem);
  EXPECT_EQ(0, on_windows.result.exit_status);
  EXPECT_BYTES(on_linux.file, on_windows.file);

  // The colour codes reach the screen: the keyword in green, the notice in
  // red, and the notice names Windows' key.
  const std::string& screen = on_windows.result.out;
  EXPECT_NE(std::string::npos, screen.find(GREEN + "中区" + RESET))
      << printable(screen);
  EXPECT_NE(std::string::npos, screen.find(RED + CTRL_Z_AT_PROMPT))
      << printable(screen);
  EXPECT_NE(std::string::npos,
            drawn_text(screen).find("\n" + CTRL_Z_AT_PROMPT + "\n" +
                                    drawn_text(MENU_PROMPT)))
      << printable(drawn_text(screen));
}

// Wine gives a program started in a pseudo-terminal a console of its own,
// as Windows does for one started from Explorer: GetConsoleProcessList
// counts 1 there, and tabrin waits for Enter before it ends. Started
// through cmd the console has more processes, and with input redirected it
// is not the console that is read: no wait then.
TEST(WindowsConsole, WaitsForEnterOnlyInAConsoleOfItsOwn) {
  const struct {
    const char* name;
    std::vector<std::string> prefix;
    bool waits;
  } cases[] = {
      {"a console of its own", {}, true},
      {"started through cmd",
       {"/bin/sh", "-c", "p=$1; shift; exec \"$0\" cmd /c \"Z:$p\" \"$@\""},
       false},
      {"input redirected",
       {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    RunOptions options;
    options.working_dir = dir.path();
    options.deadline_seconds = 30;
    options.drawn_by_console = true;
    options.prefix = c.prefix;
    std::vector<PtyStep> steps;
    if (c.waits) {
      steps.push_back({HELP_TEXT + PRESS_ENTER_TO_CLOSE, "\r"});
    }
    const RunResult result = run_in_pty({}, steps, options);
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(0, result.exit_status);
    const std::string drawn = drawn_text(result.out);
    EXPECT_NE(std::string::npos, drawn.find(drawn_text(HELP_TEXT)))
        << printable(drawn);
    EXPECT_EQ(c.waits, drawn.find(PRESS_ENTER_TO_CLOSE) != std::string::npos)
        << printable(drawn);
  }
}

}  // namespace
}  // namespace tabrin
