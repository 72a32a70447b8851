#include "app/main_menu.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/guide_address.h"
#include "app/messages.h"
#include "table/csv_file.h"
#include "tests/support/expected_help_text.h"
#include "tests/support/expected_texts.h"
#include "tests/support/failure_printing.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/scripted_console.h"
#include "tests/support/spreadsheet_lock_files.h"
#include "tests/support/undecodable_files.h"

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

// A folder name can turn text around (U+202E): the guide's address that
// names it is shown inert on a terminal, and as it is over a pipe.
TEST(MainMenu, HelpShowsTheGuidesFolderInertOnATerminal) {
  const GuidePlace place = configured_guide_place();
  if (place.from_program.empty()) {
    GTEST_SKIP() << "this build names a fixed address";
  }
  const std::string folder = "/opt/\u202Eexe.csv";
  std::string guide;
  guide_address(folder + "/bin/tabrin", place, [&](const std::string& path) {
    guide = path;
    return true;
  });
  FakeFileSystem fs;
  fs.files[guide] = "";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    ScriptedSession session({}, terminal);
    EXPECT_EQ(0, run_tabrin({}, session.console, fs, folder + "/bin/tabrin"));
    const std::string printed = session.printed();
    EXPECT_EQ(terminal,
              printed.find("/opt/<U+202E>exe.csv/") != std::string::npos);
    EXPECT_EQ(!terminal, printed.find(folder + "/") != std::string::npos);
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
  const std::string backup = FakeFileSystem::backup_of("t.csv");
  // A folder that takes no new file takes no backup either.
  const std::string cached_backup =
      FakeFileSystem().cached_side_file_of("t.csv", SideFileKind::kBackup);
  const std::string new_version =
      FakeFileSystem::side_file_of("t.csv", SideFileKind::kNewVersion);
  // A backup being written where no file can be made without a name.
  const std::string unfinished_backup =
      FakeFileSystem().cached_side_file_of("t.csv", SideFileKind::kUnfinished);
  // clang-format off
  const auto damaged = [](const std::string& kept) {
    return red("t.csv に保存できませんでした: " + DISK_FULL +
               "。ファイルが壊れているおそれがあります。保存前の内容は " + kept + " に残してあります。");
  };
  const std::string no_backup = red("t.csv に保存できませんでした: バックアップを作れませんでした（.: " + PERMISSION_DENIED + "、/cache/tabrin: " + DISK_FULL + "）。ファイルは保存前の内容のままです。");
  const std::string not_flushed = red("t.csv に保存できませんでした: " + DISK_FULL + "。ファイルには新しい内容を書き込みましたが、停電などがあると保存前の内容に戻るおそれがあります。");
  const std::string backup_left = red("保存前の内容のバックアップ " + cached_backup + " を削除できませんでした: " + DISK_FULL + "。不要なら削除してください。");
  const std::string new_version_left = red("保存しようとした内容の一時ファイル " + new_version + " を削除できませんでした: " + DISK_FULL + "。不要なら削除してください。");
  const std::string unfinished_backup_left = red("作りかけのバックアップ " + unfinished_backup + " を削除できませんでした: " + DISK_FULL + "。内容が欠けているおそれがあり、保存前の内容としては使えません。削除してかまいません。");
  // clang-format on
  enum class Way { kReplace, kFolderRefuses, kCannotCarry, kRenameRefused };
  const struct {
    const char* name;
    Way way;
    std::set<SaveStep> fail_at;
    std::string file;                              // the file afterwards
    std::string message;                           // empty: saved
    std::map<std::string, std::string> left = {};  // beside the file
    bool no_unnamed_files = false;
  } cases[] = {
      {"replaced", Way::kReplace, {}, new_bytes, ""},
      {"looking at the file before it is replaced",
       Way::kReplace,
       {SaveStep::kCheck},
       old_bytes,
       unchanged},
      {"flushing the folder",
       Way::kReplace,
       {SaveStep::kFlushFolder},
       new_bytes,
       not_flushed},
      {"renaming it, and removing it too",
       Way::kReplace,
       {SaveStep::kRename, SaveStep::kRemoveNew},
       old_bytes,
       unchanged + new_version_left,
       {{new_version, new_bytes}}},
      {"overwritten, the backup not removed",
       Way::kFolderRefuses,
       {SaveStep::kRemoveBackup},
       new_bytes,
       backup_left,
       {{cached_backup, old_bytes}}},
      {"overwriting, restored, the backup not removed",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite, SaveStep::kRemoveBackup},
       old_bytes,
       unchanged + backup_left,
       {{cached_backup, old_bytes}}},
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
      {"backing it up, anywhere",
       Way::kFolderRefuses,
       {SaveStep::kBackup},
       old_bytes,
       no_backup},
      // Made without a name, the backup whose write failed is gone.
      {"backing it up, and removing it too",
       Way::kFolderRefuses,
       {SaveStep::kBackup, SaveStep::kRemoveBackup},
       old_bytes,
       no_backup},
      // Under an unfinished save's name, it is never called the content
      // before the save.
      {"backing it up under an unfinished save's name, and removing it too",
       Way::kFolderRefuses,
       {SaveStep::kBackup, SaveStep::kRemoveBackup},
       old_bytes,
       no_backup + unfinished_backup_left,
       {{unfinished_backup, "a\n"}},
       true},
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
       damaged(cached_backup),
       {{cached_backup, old_bytes}}},
      {"cutting and flushing, and restoring too",
       Way::kCannotCarry,
       {SaveStep::kFinish, SaveStep::kRestore},
       new_bytes,
       damaged(backup),
       {{backup, old_bytes}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = old_bytes;
    fs.folder_refuses_new_files = c.way == Way::kFolderRefuses;
    fs.cannot_carry = c.way == Way::kCannotCarry;
    fs.rename_refused = c.way == Way::kRenameRefused;
    fs.no_unnamed_files = c.no_unnamed_files;
    fs.fail_at = c.fail_at;
    fs.fail_after_bytes = 2;
    const Outcome r = run(fs, {"t.csv"}, "3\n4\n");
    // A save that failed shows the menu again; one that left a file
    // behind names it, and still ends when it saved.
    const bool saved = c.message.empty() || c.message == backup_left;
    const std::string after_save = saved ? c.message + SAVED_AND_ENDED
                                         : c.message + main_menu({"a"}) +
                                               AFTER_ANSWER +
                                               ENDED_WITHOUT_SAVING;
    EXPECT_EQ(main_menu({"a"}) + AFTER_ANSWER + after_save, r.printed);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.file, fs.files["t.csv"]);
    // Left beside the file: the backup when it holds what the file lost,
    // and what a save could not remove.
    std::map<std::string, std::string> left = fs.files;
    left.erase("t.csv");
    EXPECT_EQ(c.left, left);
  }
}

// The fake's t.csv loaded as the program loads it, and the main menu run
// on it as often as a test likes: one session of the program, whose saves
// remember what they found, with another program acting in between.
class LoadedTable {
 public:
  explicit LoadedTable(FakeFileSystem& fs) : fs_(fs) {
    const Status opened = fs.open_table_file("t.csv", &file_);
    EXPECT_TRUE(opened.ok()) << opened;
    LoadFailure failure;
    EXPECT_TRUE(load_table(*file_, &table_, &failure)) << failure.reason;
    file_->close();
  }

  Outcome menu(const std::string& script) {
    PipeSession session(script);
    const int status =
        run_main_menu(session.console, fs_, *file_, "t.csv", table_);
    return {session.printed(), status};
  }

 private:
  FakeFileSystem& fs_;
  std::unique_ptr<TableFile> file_;
  Table table_;
};

// Another program changed the file after the load: 3 warns and saves
// nothing, the next 3 saves over the change as the warning found it; a
// change after the warning is warned about again.
TEST(MainMenu, ThreeSavesOverAnotherProgramsChangeOnlyWhenAnsweredAgain) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\nx\n";
  LoadedTable loaded(fs);
  fs.change_in_place("t.csv", "a\nx\ny\n");
  const std::string menu = main_menu({"a"}) + AFTER_ANSWER;
  Outcome r = loaded.menu("3\n4\n");
  EXPECT_EQ(menu + changed_message("t.csv") + menu + ENDED_WITHOUT_SAVING,
            r.printed);
  EXPECT_EQ("a\nx\ny\n", fs.files["t.csv"]);

  fs.replace_by_rename("t.csv", "a\nz\n");
  r = loaded.menu("3\n3\n");
  EXPECT_EQ(menu + changed_message("t.csv") + menu + SAVED_AND_ENDED,
            r.printed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("a\r\nx\r\n", fs.files["t.csv"]);
}

// The add screen's save never writes over another program's change: the
// rows stay in the table, unsaved, and the next 3 saves them over it.
TEST(MainMenu, TheAddScreensSaveLeavesAnotherProgramsChangeToThree) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  LoadedTable loaded(fs);
  fs.change_in_place("t.csv", "a\r\nother\r\n");
  const Outcome r = loaded.menu("2\nnew\n\x04\n2\n2\nmore\n\x04\n2\n3\n");
  EXPECT_EQ(std::string::npos, r.printed.find("にデータを追加しました"));
  const std::string warned_then_menu =
      rows_not_saved_message("t.csv") + main_menu({"a"});
  const size_t first = r.printed.find(warned_then_menu);
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, r.printed.find(warned_then_menu, first + 1));
  EXPECT_TRUE(
      r.printed.ends_with(warned_then_menu + AFTER_ANSWER + SAVED_AND_ENDED));
  EXPECT_EQ("a\r\nnew\r\nmore\r\n", fs.files["t.csv"]);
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
  using namespace std::string_literals;
  const UndecodableFile mixed = utf8_then_shift_jis_on_line_15();
  const UndecodableFile shift_jis = shift_jis_broken_on_line_900();
  const std::string save_as_csv_utf8 = "「CSV UTF-8 (コンマ区切り)」";
  const struct {
    const char* name;
    std::string content;
    bool fail_reads;
    std::string message;
  } cases[] = {
      {"empty file", "", false, no_title_message("t.csv")},
      {"read error", "a\n", true,
       red("t.csv を読み込めません: " + PERMISSION_DENIED)},
      {"UTF-8 up to line 15", mixed.bytes, false,
       unreadable_message("t.csv", "UTF-8", 15,
                          static_cast<int>(mixed.bad_byte_pos) + 1)},
      {"Shift_JIS with a broken byte on line 900", shift_jis.bytes, false,
       unreadable_message("t.csv", "Shift_JIS", 900,
                          static_cast<int>(shift_jis.bad_byte_pos) + 1)},
      {"code page 932 gets furthest", "\x87\x40\x80", false,
       unreadable_message("t.csv", "コードページ 932（Windows の Shift_JIS）",
                          1, 3)},
      {"an .xlsx workbook, or any ZIP",
       "PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0\xFF"s, false,
       unreadable_message(
           "t.csv", "UTF-8", 1, 15,
           "このファイルは ZIP 形式（Excel の .xlsx などのブック）"
           "です。表計算ソフトで開き、CSV として保存してくださ"
           "い（Excel では" +
               save_as_csv_utf8 + "）。")},
      {"UTF-16 LE with its mark", "\xFF\xFE\x6A\x75\xF7\x53\r\0\n\0"s, false,
       unreadable_message("t.csv", "UTF-8", 1, 1,
                          "このファイルは UTF-16 のテキスト（Excel の「Unicode "
                          "テキスト」）です。Excel などで開き、" +
                              save_as_csv_utf8 + "で保存してください。")},
      // CR LF, LF and the lone CR of the length 0x0D end lines.
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\xFF"s, false,
       unreadable_message("t.csv", "Shift_JIS", 4, 17,
                          "このファイルは CSV ではなく、PNG 画像です。")},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n\xFF"s, false,
       unreadable_message("t.csv", "Shift_JIS", 3, 16,
                          "このファイルは CSV ではなく、PDF ファイルです。")},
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

// A path in a message, the file's own, its backup's or the guide's, shows
// its control characters and the bytes that are not UTF-8 inert on a
// terminal; over a pipe it is written as given.
TEST(MainMenu, PathsAreInertOnATerminalAndAsGivenOverAPipe) {
  const std::string path = "t\x1b]0;T\x07\t\x93\x63.csv";
  for (const bool is_terminal : {false, true}) {
    SCOPED_TRACE(is_terminal ? "terminal" : "pipe");
    const std::string named = is_terminal ? "t^[]0;T^G^I\\x93c.csv" : path;
    // Each piece one read; "" the end-of-input key, a mark line over a
    // pipe.
    const auto run_on = [&](FakeFileSystem& fs,
                            std::vector<std::string> pieces) {
      for (std::string& piece : pieces) {
        if (piece.empty() && !is_terminal) {
          piece = "\x04\n";
        }
      }
      ScriptedSession session(std::move(pieces), is_terminal);
      run_tabrin({path}, session.console, fs, "");
      return session.printed();
    };
    FakeFileSystem fs;
    EXPECT_EQ(named + " は存在しません。\n", run_on(fs, {}));
    fs.files[path] = "\x80";
    EXPECT_EQ(unreadable_message(named, "UTF-8", 1, 1), run_on(fs, {}));
    fs.files[path] = "a\n";
    EXPECT_NE(std::string::npos, run_on(fs, {"2\n", "v\n", "", "2\n", "4\n"})
                                     .find("\n" + added_message(named)));
    ScriptedSession help({}, is_terminal);
    print_help(help.console, "file:///opt/a\u202Eb/README.ja.md");
    EXPECT_NE(std::string::npos,
              help.printed().find(std::string("詳しくは file:///opt/a") +
                                  (is_terminal ? "<U+202E>" : "\u202E") +
                                  "b/README.ja.md\n"));
    fs.cannot_carry = true;  // overwritten, the backup beside the file
    fs.fail_at = {SaveStep::kOverwrite, SaveStep::kRestore};
    EXPECT_NE(
        std::string::npos,
        run_on(fs, {"3\n", "4\n"})
            .find(red(named + " に保存できませんでした: " + DISK_FULL +
                      "。ファイルが壊れているおそれがあります。保存前"
                      "の内容は " +
                      named +
                      FakeFileSystem::backup_of(path).substr(path.size()) +
                      " に残してあります。")));
  }
}

// How each run ends decides whether a console window of tabrin's own
// waits for Enter.
TEST(MainMenu, TellsHowTheRunEnded) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    ProgramEnd end;
    int status;
  } cases[] = {
      {"help", {}, "", ProgramEnd::kHelp, 0},
      {"missing file", {"none.csv"}, "", ProgramEnd::kMissingFile, 0},
      {"load failure", {"bad.csv"}, "", ProgramEnd::kLoadFailed, 1},
      {"answer 3", {"t.csv"}, "1\nx\ny\n3\n3\n", ProgramEnd::kSaved, 0},
      {"answer 4", {"t.csv"}, "4\n", ProgramEnd::kLeftWithoutSaving, 0},
      {"input ended at the menu", {"t.csv"}, "", ProgramEnd::kInputEnded, 1},
      {"input ended in a screen", {"t.csv"}, "2\n", ProgramEnd::kInputEnded, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "a\n";
    fs.files["bad.csv"] = "\x80";
    PipeSession session(c.script);
    ProgramEnd end = ProgramEnd::kOutOfMemory;
    EXPECT_EQ(c.status,
              run_tabrin(c.args, session.console, fs, "", nullptr, &end));
    EXPECT_EQ(c.end, end);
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

// Where the fake writes the first recovery file of t.csv, at its clock.
std::string fake_recovery_path() {
  const FakeFileSystem fs;
  return side_file_name(SideFileKind::kRecovery, side_file_stem("t.csv"),
                        recovery_unique(utc_time(fs.clock_ns), 1));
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
  std::string ten_keys_at_question;  // after the add screen's question
  for (int i = 0; i < 9; ++i) {
    ten_keys_at_question += ADD_END_KEY_NOTICE + ADD_QUESTION;
  }
  ten_keys_at_question += END_KEY_LINE_END;
  const std::string recovered = recovery_kept(fake_recovery_path());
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
      {"a row whose values are all ended, then ten end keys",
       {"2\n", "r\n", "", "", "", "", "", "", "", "", "", "", ""},
       true,
       kNone,
       ADD_QUESTION + ten_keys_at_question + recovered + INPUT_ENDED,
       "a\r\np\r\nq\r\nr\r\n"},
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
    const auto recovery = fs.files.find(fake_recovery_path());
    if (c.recovery.empty()) {
      EXPECT_EQ(fs.files.end(), recovery);
    } else {
      ASSERT_NE(fs.files.end(), recovery);
      EXPECT_EQ(c.recovery, recovery->second);
    }
  }
}

// The recovery file's message names the folder where it is now, as the
// folder opened at the load tells, even after it was renamed; where the
// system cannot tell, the folder as it was at the load, and that it may
// have moved.
TEST(MainMenu, TheRecoveryMessageNamesWhereTheFolderIsNow) {
  const std::string name = fake_recovery_path();
  const struct {
    const char* name;
    bool untold;
    std::string message;
  } cases[] = {
      {"renamed since the load", false, recovery_kept("e/" + name)},
      {"the system cannot tell", true,
       red("保存していない変更を d/" + name +
           " に残しました。これは読み込んだときの表のフォルダの場所です。フォ"
           "ルダがその後移動されていれば、移動先のフォルダにあります。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["d/t.csv"] = TABLE_WITH_P;
    fs.folders_moved["d"] = "e";
    fs.folders_untold = c.untold;
    ScriptedSession session({DELETE_P}, true);
    session.in.stop_after_pieces = InputStop::kEndRequested;
    EXPECT_EQ(1, run_tabrin({"d/t.csv"}, session.console, fs, ""));
    EXPECT_TRUE(session.printed().ends_with(MENU_PROMPT + c.message))
        << session.printed();
  }
}

// Where no place takes the recovery file, the message names every place
// tried, the table's folder and the cache folder, each with its reason.
TEST(MainMenu, SaysWhenUnsavedChangesCannotBeKept) {
  const struct {
    const char* name;
    bool cache_refused;
    std::string reasons;
  } cases[] = {
      {"no room in either folder", false,
       ".: " + DISK_FULL + "、/cache/tabrin: " + DISK_FULL},
      {"the cache folder refused", true,
       ".: " + DISK_FULL + "、/cache/tabrin: " + PERMISSION_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = TABLE_WITH_P;
    fs.fail_recovery = true;
    fs.cache_refused = c.cache_refused;
    ScriptedSession session({DELETE_P}, true);
    session.in.stop_after_pieces = InputStop::kEndRequested;
    EXPECT_EQ(1, run_tabrin({"t.csv"}, session.console, fs, ""));
    EXPECT_TRUE(session.printed().ends_with(
        MENU_PROMPT +
        red("保存していない変更を残せませんでした: " + c.reasons + "。")))
        << session.printed();
    EXPECT_EQ((std::map<std::string, std::string>{{"t.csv", TABLE_WITH_P}}),
              fs.files);
  }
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
      MENU_PROMPT + recovery_kept(fake_recovery_path()) +
      red("処理を続けられないため終了します: std::bad_alloc")))
      << out.text;
  EXPECT_EQ(TABLE_WITH_P, fs.files["t.csv"]);
  EXPECT_EQ(SAVED_WITHOUT_P, fs.files[fake_recovery_path()]);
}

// After the file check and before the load, even when the file no longer
// loads: the files an interrupted run left, in one notice, and a file
// another tabrin is writing now, which is no leftover.
TEST(MainMenu, NamesWhatEarlierRunsLeftBeforeTheLoad) {
  const int64_t written_at = 1797225000;
  // The recovery file's content goes back into the table by a copy.
#ifdef _WIN32
  const std::string PUT_BACK_COMMAND =
      "copy /Y \"t.csv.tabrin-recovery-20261214-103000\" \"t.csv\"";
#else
  const std::string PUT_BACK_COMMAND =
      "cp -- 't.csv.tabrin-recovery-20261214-103000' 't.csv'";
#endif
  // clang-format off
  const std::string notice =
      red("t.csv.tabrin-backup-Busy01 は、いま別の tabrin が書き込んでいるところです。") +
      red("以前の tabrin の実行が途中で終わり、次のファイルが残っています。\n"
          "  .t.csv.tabrin-new-Xy34Zw（置き換えられないままになった、完全な新しい内容）\n"
          "  .t.csv.tabrin-partial-Qr56St（途中で終わった保存の内容（欠けているおそれがあります））\n"
          "  t.csv.tabrin-backup-Ab12Cd（中断された保存の前の内容）\n"
          "  t.csv.tabrin-recovery-20261214-103000（保存されなかった変更、" + local_minute(written_at) + " の時点）\n"
          "    表に書き戻すには（表の所有者と権限はそのまま）: " + PUT_BACK_COMMAND + "\n"
          "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。");
  // clang-format on
  for (const char* table : {"a\n", ""}) {
    SCOPED_TRACE(table);
    FakeFileSystem fs;
    fs.files["t.csv"] = table;
    for (const char* left :
         {"t.csv.tabrin-backup-Ab12Cd", ".t.csv.tabrin-new-Xy34Zw",
          "t.csv.tabrin-backup-Busy01", ".t.csv.tabrin-partial-Qr56St",
          "t.csv.tabrin-recovery-20261214-103000"}) {
      fs.files[left] = "a\r\n";
    }
    fs.locked.insert("t.csv.tabrin-backup-Busy01");
    fs.meta["t.csv.tabrin-recovery-20261214-103000"].modified_ns =
        written_at * 1'000'000'000;
    const Outcome r = run(fs, {"t.csv"}, "4\n");
    const std::string after =
        std::string(table).empty()
            ? no_title_message("t.csv")
            : main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING;
    EXPECT_EQ(notice + after, r.printed);
  }
}

// Files beside the table that the user may not read (another user's) are
// named all the same, each saying it could not be read; a lock file then
// names no user.
TEST(MainMenu, NamesFilesBesideTheTableThatCannotBeRead) {
  const int64_t made_at = 1797225000;
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\n";
  for (const char* other : {"t.csv.tabrin-recovery-20261214-103000",
                            ".t.csv.tabrin-new-Xy34Zw", ".~lock.t.csv#"}) {
    fs.files[other] = ",山田,host,14.12.2026 10:30,file:///home/u/.config;";
    fs.meta[other].modified_ns = made_at * 1'000'000'000;
    fs.unreadable.insert(other);
  }
  const Outcome r = run(fs, {"t.csv"}, "4\n");
  // clang-format off
  EXPECT_EQ(
      red("以前の tabrin の実行が途中で終わり、次のファイルが残っています。\n"
          "  .t.csv.tabrin-new-Xy34Zw（置き換えられないままになった、完全な新しい内容、読み取れません）\n"
          "  t.csv.tabrin-recovery-20261214-103000（保存されなかった変更、" + local_minute(made_at) + " の時点、読み取れません）\n"
          "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。") +
      red("t.csv はほかのプログラムで開かれているかもしれません。ロックファイル .~lock.t.csv#（読み取れないため使用者は不明、" + local_minute(made_at) + "）があります。" + LOCK_NEXT_AT_START) +
      main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
      r.printed);
  // clang-format on
}

// A spreadsheet program's lock file beside the table: named after the file
// check and again before every save. Names from it are shown inert on a
// terminal.
TEST(MainMenu, NamesWhoMayHaveTheFileOpen) {
  const int64_t locked_at = 1797225000;
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  fs.files[".~lock.t.csv#"] =
      ",山田\x1b]0\\;x\x07,host,14.12.2026 10:30,file:///home/u/.config;";
  fs.files["~$t.csv"] = excel_owner_file("", "");
  for (const char* lock : {".~lock.t.csv#", "~$t.csv"}) {
    fs.meta[lock].modified_ns = locked_at * 1'000'000'000;
  }
  TerminalSession session({"2\nr\n", "", "2\n3\n"});
  EXPECT_EQ(0, run_tabrin({"t.csv"}, session.console, fs, ""));
  // clang-format off
  const auto locks = [&](const std::string& next) {
    return red("t.csv はほかのプログラムで開かれているかもしれません。ロックファイル .~lock.t.csv#（山田^[]0;x^G、" + local_minute(locked_at) + "）があります。" + next) +
           red("t.csv はほかのプログラムで開かれているかもしれません。ロックファイル ~$t.csv（" + local_minute(locked_at) + "）があります。" + next);
  };
  // clang-format on
  const std::string menu = main_menu({"a"});
  const std::string added = ADD_START + last_row_block("a = \n") +
                            field_prompts({"a"}) + ADD_QUESTION + "\n";
  EXPECT_EQ(locks(LOCK_NEXT_AT_START) + menu + AFTER_ANSWER + added +
                locks(LOCK_NEXT_AT_SAVE) + added_message("t.csv") + menu +
                AFTER_ANSWER + locks(LOCK_NEXT_AT_SAVE) + SAVED_AND_ENDED,
            session.printed());
  EXPECT_EQ("a\r\nr\r\n", fs.files["t.csv"]);
}

// A file another program holds, a save stopped by it and a load that
// cannot open it: who may hold it, where a lock file names someone, and
// what to do: close it there, then save again or start again.
TEST(MainMenu, AFileHeldByAnotherProgramSaysWhoHoldsItAndWhatToDo) {
  const int64_t locked_at = 1797225000;
  const Failure sharing = {FailureCause::kInUse, "Sharing violation"};
  const std::string in_use =
      "ファイルが他のプログラムで使用中です（Sharing violation）";
  // clang-format off
  const std::string notice = "t.csv はほかのプログラムで開かれているかもしれません。ロックファイル ~$t.csv（山田 太郎、" + local_minute(locked_at) + "）があります。";
  const std::string holder = "山田 太郎 さんが開いているかもしれません（ロックファイル ~$t.csv）。";
  const std::string save_again = "そのプログラムでファイルを閉じてから、メインメニューで 3 を入力して保存し直してください。";
  const std::string start_again = "そのプログラムでファイルを閉じてから、tabrin をもう一度起動してください。";
  // clang-format on
  for (const bool lock_file : {true, false}) {
    SCOPED_TRACE(lock_file ? "a lock file names the user" : "no lock file");
    const std::string locks_at_start =
        lock_file ? red(notice + LOCK_NEXT_AT_START) : "";
    const std::string locks_at_save =
        lock_file ? red(notice + LOCK_NEXT_AT_SAVE) : "";
    const std::string who = lock_file ? holder : "";
    FakeFileSystem fs;
    fs.files["t.csv"] = "a\r\n";
    if (lock_file) {
      fs.files["~$t.csv"] = excel_owner_file("?", "山田 太郎");
      fs.meta["~$t.csv"].modified_ns = locked_at * 1'000'000'000;
    }
    fs.may_overwrite(false);
    fs.fail_at = {SaveStep::kRename};
    fs.fail_with = sharing;
    const Outcome saved = run(fs, {"t.csv"}, "3\n4\n");
    EXPECT_EQ(
        locks_at_start + main_menu({"a"}) + AFTER_ANSWER + locks_at_save +
            red("t.csv に保存できませんでした: " + in_use +
                "。ファイルは保存前の内容のままです。" + who + save_again) +
            main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
        saved.printed);
    EXPECT_EQ("a\r\n", fs.files["t.csv"]);

    fs.open_table_fails = sharing;
    const Outcome loaded = run(fs, {"t.csv"}, "3\n");
    EXPECT_EQ(locks_at_start + red("t.csv を読み込めません: " + in_use + "。" +
                                   who + start_again),
              loaded.printed);
    EXPECT_EQ(1, loaded.status);
  }
}

// Each way a replace may stop part-way, and a backup that another program
// keeps in sight: the message says where the old content is now.
TEST(MainMenu, AReplaceStoppedPartWaySaysWhereTheContentIs) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  fs.files["~$t.csv"] = excel_owner_file("?", "山田");
  const std::string backup = "t.csv.tabrin-backup-Ab12Cd";
  const auto failed = [](FailureCause cause, FileAfterFailure file) {
    SaveOutcome saved;
    saved.failure = {cause, "text"};
    saved.file = file;
    return saved;
  };
  SaveOutcome only_in_backup = failed(FailureCause::kOldUnderBackupName,
                                      FileAfterFailure::kOnlyInBackup);
  only_in_backup.backup_path = backup;
  // clang-format off
  const struct {
    const char* name;
    SaveOutcome saved;
    std::string message;
  } cases[] = {
      {"the old file could not be moved away",
       failed(FailureCause::kReplacedNotRemoved, FileAfterFailure::kAsBefore),
       "t.csv に保存できませんでした: 元のファイルを移動できず、新しい内容のファイルと置き換えられませんでした（text）。ファイルは保存前の内容のままです。"
       "山田 さんが開いているかもしれません（ロックファイル ~$t.csv）。そのプログラムでファイルを閉じてから、メインメニューで 3 を入力して保存し直してください。"},
      {"the new file could not take the name",
       failed(FailureCause::kReplacementNotMoved, FileAfterFailure::kAsBefore),
       "t.csv に保存できませんでした: 新しい内容のファイルの名前を元の名前に変えられませんでした（text）。ファイルは保存前の内容のままです。"},
      {"stopped part-way, the old file put back",
       failed(FailureCause::kOldUnderBackupName, FileAfterFailure::kAsBefore),
       "t.csv に保存できませんでした: ファイルの置き換えが途中で止まりました（text）。ファイルは保存前の内容のままです。"},
      {"stopped part-way, the name left empty", only_in_backup,
       "t.csv に保存できませんでした: ファイルの置き換えが途中で止まりました（text）。元の名前にはいまファイルがありません。保存前の内容は " + backup + " に移っています。"},
  };
  // clang-format on
  PipeSession session("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message,
              save_failure_message(session.console, fs, "t.csv", c.saved));
  }
  EXPECT_EQ("保存前の内容のバックアップ " + backup +
                " は、ほかのプログラムが開いているため、そのプログラムがファイ"
                "ルを閉じるまで残ります。",
            left_file_message(session.console, {.kind = SideFileKind::kBackup,
                                                .path = backup,
                                                .failure = Failure(),
                                                .is_backup = false,
                                                .until_closed = true}));
}

}  // namespace
}  // namespace tabrin
