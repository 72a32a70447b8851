#include "app/main_menu.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/expected_texts.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

struct Outcome {
  std::string printed;
  int status;
};

Outcome run(FakeFileSystem& fs, const std::vector<std::string>& args,
            const std::string& script) {
  PipeSession session(script);
  const int status = run_tabrin(args, session.console, fs, "");
  return {session.printed(), status};
}

TEST(MainMenu, HelpForAnyOtherArgumentCountOrAHelpRequest) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {}, {"a.csv", "b.csv"}, {"--help"}, {"--HeLp"}, {"--HELP"}};
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(args.size());
    FakeFileSystem fs;
    fs.files["--help"] = "a\r\n";
    const Outcome r = run(fs, args, "");
    EXPECT_EQ(HELP_TEXT, r.printed);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0, fs.reads);
  }
}

TEST(MainMenu, MissingFile) {
  FakeFileSystem fs;
  const Outcome r = run(fs, {"無い.csv"}, "");
  EXPECT_EQ("無い.csv は存在しません。\n", r.printed);
  EXPECT_EQ(0, r.status);
}

TEST(MainMenu, InvalidAnswersAskAgainAndFourLeavesTheFileAlone) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "名前,住所\nx,y";
  const Outcome r = run(fs, {"t.csv"}, " 1\n1\r\n9\n4\n");
  const std::string m = main_menu({"名前", "住所"});
  EXPECT_EQ(m + AFTER_ANSWER + INVALID_ANSWER + m + AFTER_ANSWER +
                INVALID_ANSWER + m + AFTER_ANSWER + INVALID_ANSWER + m +
                AFTER_ANSWER + ENDED_WITHOUT_SAVING,
            r.printed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0, fs.saves);
  EXPECT_EQ("名前,住所\nx,y", fs.files["t.csv"]);
}

TEST(MainMenu, ThreeSavesAsUtf8WithCrLfAndEnds) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a,b\n\"x\ny\",\n";
  const Outcome r = run(fs, {"t.csv"}, "3\n");
  EXPECT_EQ(main_menu({"a", "b"}) + AFTER_ANSWER + SAVED_AND_ENDED, r.printed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("a,b\r\n\"x\ny\",\r\n", fs.files["t.csv"]);
}

TEST(MainMenu, FailedSaveKeepsTheFileAndTheMenu) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\nx\n";
  fs.fail_at = {SaveStep::kWrite};
  const Outcome r = run(fs, {"t.csv"}, "3\n4\n");
  EXPECT_EQ(main_menu({"a"}) + AFTER_ANSWER +
                save_failed_message("t.csv", DISK_FULL) + main_menu({"a"}) +
                AFTER_ANSWER + ENDED_WITHOUT_SAVING,
            r.printed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("a\nx\n", fs.files["t.csv"]);
}

// A save that fails at any step of either way: the file's bytes and the
// message afterwards. Answer 3 saves, then 4 leaves.
TEST(MainMenu, SaveFailingAtEachStepSaysWhatBecameOfTheFile) {
  const std::string old_bytes = "a\nx\n";
  const std::string new_bytes = "a\r\nx\r\n";
  const std::string unchanged = save_failed_message("t.csv", DISK_FULL);
  // clang-format off
  const std::string damaged = red("t.csv に保存できませんでした: " + DISK_FULL +
                                  "。ファイルが壊れているおそれがあります。保存前の内容は t.csv.tabrin-backup に残してあります。");
  // clang-format on
  enum class Way { kReplace, kFolderRefuses, kCannotCarry, kRenameRefused };
  const struct {
    const char* name;
    Way way;
    std::set<SaveStep> fail_at;
    std::string file;     // the file afterwards
    std::string message;  // empty: saved
  } cases[] = {
      {"replaced", Way::kReplace, {}, new_bytes, ""},
      {"creating the new file",
       Way::kReplace,
       {SaveStep::kCreate},
       old_bytes,
       unchanged},
      {"writing it", Way::kReplace, {SaveStep::kWrite}, old_bytes, unchanged},
      {"flushing it", Way::kReplace, {SaveStep::kFlush}, old_bytes, unchanged},
      {"renaming it", Way::kReplace, {SaveStep::kRename}, old_bytes, unchanged},
      {"overwritten: the folder takes no new file",
       Way::kFolderRefuses,
       {},
       new_bytes,
       ""},
      {"overwritten: owner or access rights cannot be carried",
       Way::kCannotCarry,
       {},
       new_bytes,
       ""},
      {"overwritten: the rename is refused",
       Way::kRenameRefused,
       {},
       new_bytes,
       ""},
      // The rename is refused after the new file was written: the overwrite
      // then fails too, and the file is still as it was.
      {"opening the old file",
       Way::kRenameRefused,
       {SaveStep::kOpenOld},
       old_bytes,
       unchanged},
      {"backing it up",
       Way::kFolderRefuses,
       {SaveStep::kBackup},
       old_bytes,
       unchanged},
      {"reserving room",
       Way::kFolderRefuses,
       {SaveStep::kReserve},
       old_bytes,
       unchanged},
      {"overwriting, then restored",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite},
       old_bytes,
       unchanged},
      {"cutting and flushing, then restored",
       Way::kFolderRefuses,
       {SaveStep::kFinish},
       old_bytes,
       unchanged},
      {"overwriting, and restoring too",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite, SaveStep::kRestore},
       "a\rx\n",
       damaged},
      {"cutting and flushing, and restoring too",
       Way::kCannotCarry,
       {SaveStep::kFinish, SaveStep::kRestore},
       new_bytes,
       damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = old_bytes;
    fs.folder_refuses_new_files = c.way == Way::kFolderRefuses;
    fs.cannot_carry = c.way == Way::kCannotCarry;
    fs.rename_refused = c.way == Way::kRenameRefused;
    fs.fail_at = c.fail_at;
    fs.fail_after_bytes = 2;
    const Outcome r = run(fs, {"t.csv"}, "3\n4\n");
    const std::string after_save =
        c.message.empty() ? "データを上書きして終了しました\n"
                          : c.message + main_menu({"a"}) +
                                "\n\nデータを変更せず、上書きせずに終了しまし"
                                "た。\n\n";
    EXPECT_EQ(main_menu({"a"}) + "\n" + after_save, r.printed);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.file, fs.files["t.csv"]);
    // The backup is left only when it holds what the file lost.
    std::map<std::string, std::string> left = fs.files;
    left.erase("t.csv");
    if (c.message == damaged) {
      EXPECT_EQ((std::map<std::string, std::string>{
                    {"t.csv.tabrin-backup", old_bytes}}),
                left);
    } else {
      EXPECT_TRUE(left.empty());
    }
  }
}

TEST(MainMenu, AddScreenSavesWhenItReturns) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  const Outcome r = run(fs, {"t.csv"}, "2\nnew\n\x04\n2\n4\n");
  EXPECT_NE(std::string::npos, r.printed.find(added_message("t.csv")));
  EXPECT_EQ("a\r\nnew\r\n", fs.files["t.csv"]);
  EXPECT_EQ(0, r.status);

  fs.fail_at = {SaveStep::kWrite};
  const Outcome failed = run(fs, {"t.csv"}, "2\nmore\n\x04\n2\n4\n");
  EXPECT_EQ(std::string::npos, failed.printed.find("にデータを追加しました"));
  EXPECT_NE(std::string::npos, failed.printed.find("に保存できませんでした"));
  EXPECT_EQ("a\r\nnew\r\n", fs.files["t.csv"]);
}

// The add screen refused its only row (memory ran out): nothing to save,
// and nothing said to be added.
TEST(MainMenu, NoSaveWhenTheAddScreenAddedNothing) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\n";
  ScriptedInput in({"2\n", "new\n", "rest\n\x04\n4\n"}, false);
  in.out_of_memory_at_read = 3;
  StringOutput out;
  Console console(in, out);
  EXPECT_EQ(0, run_tabrin({"t.csv"}, console, fs, ""));
  console.flush();
  EXPECT_NE(std::string::npos,
            out.text.find(
                red("メモリが足りないため、この行は追加できませんでした。") +
                main_menu({"a"})));
  EXPECT_EQ(std::string::npos, out.text.find("にデータを追加しました"));
  EXPECT_EQ(0, fs.saves);
  EXPECT_EQ("a\n", fs.files["t.csv"]);
}

TEST(MainMenu, SearchChangesReachTheFileOnlyWhenSaved) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\np\nq\n";
  // Delete p on the search screen, then quit without saving.
  run(fs, {"t.csv"}, "1\np\n\n4\nx\ny\n3\n4\n");
  EXPECT_EQ("a\np\nq\n", fs.files["t.csv"]);
  // The same, then save.
  run(fs, {"t.csv"}, "\np\n\n4\nx\ny\n3\n3\n");
  EXPECT_EQ("a\r\nq\r\n", fs.files["t.csv"]);
}

TEST(MainMenu, EndOfInputAtAnyScreenEndsWithoutSaving) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\n";
  for (const std::string script : {"", "1\n", "1\n\n", "2\n"}) {
    SCOPED_TRACE(script);
    const Outcome r = run(fs, {"t.csv"}, script);
    EXPECT_TRUE(r.printed.ends_with(INPUT_ENDED)) << r.printed;
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0, fs.saves);
  }
}

TEST(MainMenu, LoadFailures) {
  const struct {
    const char* name;
    std::string content;
    bool fail_reads;
    std::string message;
  } cases[] = {
      {"empty file", "", false, no_title_message("t.csv")},
      {"not readable as any encoding", "ab\x80", false,
       unreadable_message("t.csv", 2)},
      {"read error", "a\n", true,
       red("t.csv を読み込めません: " + PERMISSION_DENIED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = c.content;
    fs.fail_reads = c.fail_reads;
    const Outcome r = run(fs, {"t.csv"}, "3\n");
    EXPECT_EQ(c.message, r.printed);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0, fs.saves);
  }
}

TEST(MainMenu, ShiftJisFileIsSavedAsUtf8) {
  FakeFileSystem fs;
  // 名前 and half-width katakana ｱ in Shift_JIS, with a backslash.
  fs.files["t.csv"] = "\x96\xBC\x91\x4F\r\n\xB1\\\r\n";
  const Outcome r = run(fs, {"t.csv"}, "3\n");
  EXPECT_EQ(main_menu({"名前"}) + AFTER_ANSWER + SAVED_AND_ENDED, r.printed);
  EXPECT_EQ("名前\r\nｱ\\\r\n", fs.files["t.csv"]);
}

// The minute `seconds` falls in on the user's clock, as notices show it.
std::string local_minute(int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M",
                                         std::localtime(&time)));
}

// Deletes the row p on the search screen, then leaves it.
const char* const DELETE_P = "1\np\n\n4\nx\ny\n3\n";
const char* const TABLE_WITH_P = "a\np\nq\n";
const char* const SAVED_WITHOUT_P = "a\r\nq\r\n";

std::string recovery_kept(std::string_view path) {
  return red("保存していない変更を " + std::string(path) + " に残しました。");
}

// A session that ends without the user's choice, at a prompt of any
// screen, keeps what was not saved in a recovery file, byte for byte as a
// save would write it, and never touches the table. At a request to end
// nothing is printed before it is written, nor after the line naming it.
TEST(MainMenu, LostInputKeepsUnsavedChangesInARecoveryFile) {
  std::string ten_keys;  // after the main menu's prompt
  for (int i = 0; i < 9; ++i) {
    ten_keys += END_KEY_NOTICE + MENU_PROMPT;
  }
  ten_keys += END_KEY_LINE_END;
  const std::string recovered = recovery_kept("t.csv.tabrin-recovery");
  using enum InputStop;
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // what each read hands over
    bool is_terminal;
    InputStop stop;        // once the pieces are read
    std::string ending;    // what the run prints at its end
    std::string recovery;  // its content; none when empty
    std::set<SaveStep> fail_at = {};
    std::string table = TABLE_WITH_P;  // the table afterwards
  } cases[] = {
      {"ten end keys at a terminal",
       {DELETE_P, "", "", "", "", "", "", "", "", "", ""},
       true,
       kNone,
       ten_keys + recovered + INPUT_ENDED,
       SAVED_WITHOUT_P},
      {"a terminal that hung up",
       {DELETE_P},
       true,
       kTerminalGone,
       MENU_PROMPT + recovered + INPUT_ENDED,
       SAVED_WITHOUT_P},
      {"a request to end at a terminal",
       {DELETE_P},
       true,
       kEndRequested,
       MENU_PROMPT + recovered,
       SAVED_WITHOUT_P},
      {"a request to end over a pipe",
       {DELETE_P},
       false,
       kEndRequested,
       MENU_PROMPT + recovered,
       SAVED_WITHOUT_P},
      {"a request to end at the search screen",
       {"1\n", "p\n", "\n", "4\n"},
       false,
       kEndRequested,
       ROW_PROMPT + recovered,
       SAVED_WITHOUT_P},
      {"a value still being typed is not kept",
       {DELETE_P, "1\n", "q\n", "\n", "3\n", "1\n", "新しい値\n"},
       false,
       kEndRequested,
       NEW_VALUE + recovered,
       SAVED_WITHOUT_P},
      {"a row still being typed is not kept",
       {DELETE_P, "2\n", "r\n"},
       true,
       kTerminalGone,
       field_prompt(1, "a") + recovered + INPUT_ENDED,
       SAVED_WITHOUT_P},
      {"after a save that failed",
       {DELETE_P, "3\n"},
       false,
       kEndRequested,
       MENU_PROMPT + recovered,
       SAVED_WITHOUT_P,
       {SaveStep::kWrite}},
      {"nothing unsaved: nothing is written",
       {"1\n", "p\n", "\n", "5\n"},
       true,
       kEndRequested,
       ROW_PROMPT,
       ""},
      {"nothing unsaved after the add screen's save",
       {"2\nr\n\x04\n2\n"},
       false,
       kEndRequested,
       MENU_PROMPT,
       "",
       {},
       "a\r\np\r\nq\r\nr\r\n"},
      {"the end of a pipe is the script's: nothing is written",
       {DELETE_P},
       false,
       kNone,
       MENU_PROMPT + INPUT_ENDED,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = TABLE_WITH_P;
    fs.fail_at = c.fail_at;
    ScriptedSession session(c.pieces, c.is_terminal);
    session.in.stop_after_pieces = c.stop;
    EXPECT_EQ(1, run_tabrin({"t.csv"}, session.console, fs, ""));
    const std::string printed = session.printed();
    EXPECT_TRUE(printed.ends_with(c.ending)) << printed;
    EXPECT_EQ(c.table, fs.files["t.csv"]);
    const auto recovery = fs.files.find("t.csv.tabrin-recovery");
    if (c.recovery.empty()) {
      EXPECT_EQ(fs.files.end(), recovery);
    } else {
      ASSERT_NE(fs.files.end(), recovery);
      EXPECT_EQ(c.recovery, recovery->second);
    }
  }
}

TEST(MainMenu, SaysWhenUnsavedChangesCannotBeKept) {
  FakeFileSystem fs;
  fs.files["t.csv"] = TABLE_WITH_P;
  fs.fail_recovery = true;
  ScriptedSession session({DELETE_P}, true);
  session.in.stop_after_pieces = InputStop::kEndRequested;
  EXPECT_EQ(1, run_tabrin({"t.csv"}, session.console, fs, ""));
  EXPECT_TRUE(session.printed().ends_with(
      MENU_PROMPT +
      red("保存していない変更を残せませんでした: " + DISK_FULL + "。")))
      << session.printed();
  EXPECT_EQ((std::map<std::string, std::string>{{"t.csv", TABLE_WITH_P}}),
            fs.files);
}

// Memory runs out where the program cannot go on (here at the main menu's
// prompt): what was not saved is kept first.
TEST(MainMenu, RunningOutOfMemoryKeepsUnsavedChangesFirst) {
  FakeFileSystem fs;
  fs.files["t.csv"] = TABLE_WITH_P;
  ScriptedInput in({"1\n", "p\n", "\n", "4\n", "x\n", "y\n", "3\n", "4\n"},
                   false);
  in.out_of_memory_at_read = 8;
  StringOutput out;
  Console console(in, out);
  EXPECT_EQ(1, run_tabrin({"t.csv"}, console, fs, ""));
  console.flush();
  EXPECT_TRUE(out.text.ends_with(
      MENU_PROMPT + recovery_kept("t.csv.tabrin-recovery") +
      red("処理を続けられないため終了します: std::bad_alloc")))
      << out.text;
  EXPECT_EQ(TABLE_WITH_P, fs.files["t.csv"]);
  EXPECT_EQ(SAVED_WITHOUT_P, fs.files["t.csv.tabrin-recovery"]);
}

// After the file check and before the load, even when the file no longer
// loads: the files an interrupted run left, in one notice, and a file
// another tabrin is writing now, which is no leftover.
TEST(MainMenu, NamesWhatEarlierRunsLeftBeforeTheLoad) {
  const int64_t written_at = 1797225000;
  // clang-format off
  const std::string notice =
      red("t.csv.tabrin-backup-Busy01 は、いま別の tabrin が書き込んでいるところです。") +
      red("以前の tabrin の実行が途中で終わり、次のファイルが残っています。\n"
          "  t.csv.tabrin-backup-Ab12Cd（中断された保存の前の内容）\n"
          "  .t.csv.tabrin-new-Xy34Zw（置き換えられないままになった、完全な新しい内容）\n"
          "  .t.csv.tabrin-partial-Qr56St（途中で終わった保存の内容（欠けているおそれがあります））\n"
          "  t.csv.tabrin-recovery-20261214-103000（保存されなかった変更、" + local_minute(written_at) + " の時点）\n"
          "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。");
  // clang-format on
  for (const char* table : {"a\n", ""}) {
    SCOPED_TRACE(table);
    FakeFileSystem fs;
    fs.files["t.csv"] = table;
    fs.leftovers = {
        {SideFileKind::kBackup, "t.csv.tabrin-backup-Ab12Cd", 0, false},
        {SideFileKind::kNewVersion, ".t.csv.tabrin-new-Xy34Zw", 0, false},
        {SideFileKind::kBackup, "t.csv.tabrin-backup-Busy01", 0, true},
        {SideFileKind::kUnfinished, ".t.csv.tabrin-partial-Qr56St", 0, false},
        {SideFileKind::kRecovery, "t.csv.tabrin-recovery-20261214-103000",
         written_at, false},
    };
    const Outcome r = run(fs, {"t.csv"}, "4\n");
    const std::string after =
        std::string(table).empty()
            ? no_title_message("t.csv")
            : main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING;
    EXPECT_EQ(notice + after, r.printed);
  }
}

// A spreadsheet program's lock file beside the table: named after the file
// check and again before every save. Names from it are shown inert on a
// terminal.
TEST(MainMenu, NamesWhoMayHaveTheFileOpen) {
  const int64_t locked_at = 1797225000;
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  fs.locks = {{".~lock.t.csv#", "山田\x1b]0;x\x07", locked_at},
              {"~$t.csv", "", locked_at}};
  TerminalSession session({"2\nr\n", "", "2\n3\n"});
  EXPECT_EQ(0, run_tabrin({"t.csv"}, session.console, fs, ""));
  // clang-format off
  const std::string locks =
      red("t.csv はほかのプログラムで開かれているかもしれません。ロックファイル .~lock.t.csv#（山田^[]0;x^G、" + local_minute(locked_at) + "）があります。") +
      red("t.csv はほかのプログラムで開かれているかもしれません。ロックファイル ~$t.csv（" + local_minute(locked_at) + "）があります。");
  // clang-format on
  const std::string menu = main_menu({"a"});
  const std::string added = ADD_START + last_row_block("a = \n") +
                            field_prompts({"a"}) + ADD_QUESTION + "\n";
  EXPECT_EQ(locks + menu + AFTER_ANSWER + added + locks +
                added_message("t.csv") + menu + AFTER_ANSWER + locks +
                SAVED_AND_ENDED,
            session.printed());
  EXPECT_EQ("a\r\nr\r\n", fs.files["t.csv"]);
}

}  // namespace
}  // namespace tabrin
