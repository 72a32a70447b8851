// tabrin.exe under Wine against a table that another program holds open,
// as Excel holds the file it edits: tests/win32/hold_file.exe opens it
// with each share mode and runs tabrin.exe while it holds it. The message,
// the file's bytes and what is left beside it afterwards are checked.
//
// Built only for a run of tabrin.exe under a launcher (the windows-e2e
// preset), which also builds hold_file.exe (TABRIN_HOLD_FILE_EXE).
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"

namespace tabrin {
namespace {

const std::string OLD_BYTES = "a\nx\n";
const std::string NEW_BYTES = "a\r\nx\r\n";

// Runs tabrin.exe on t.csv in `dir` while hold_file.exe holds it with
// `sharing`, typing `input`.
RunResult run_held(const ScratchDir& dir, const std::string& sharing,
                   std::string_view input) {
  RunOptions options;
  options.working_dir = dir.path();
  options.program = TABRIN_WINE;
  // Wine takes about a second to start each program.
  options.deadline_seconds = 60;
  return run_piped(
      {TABRIN_HOLD_FILE_EXE, sharing, "t.csv", TABRIN_WINDOWS_EXE, "t.csv"},
      input, options);
}

// The names in `dir` other than t.csv.
std::set<std::string> beside(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "t.csv") {
      names.insert(name);
    }
  }
  return names;
}

// Where Wine shows the file `name` of `dir`: on its drive Z:, which is
// the Unix root.
std::string wine_path(const ScratchDir& dir, std::string_view name) {
  std::string path = "Z:" + dir.file(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The system's words between the cause and the rest, which Wine chooses.
std::string between(const std::string& text, std::string_view before,
                    std::string_view after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) {
    return "";
  }
  const size_t end = text.find(after, start + before.size());
  return end == std::string::npos
             ? ""
             : text.substr(start + before.size(), end - start - before.size());
}

const std::string IN_USE = "ファイルが他のプログラムで使用中です（";

// Shared with no one: the table cannot even be read, and the message says
// to close it there and start again.
TEST(HeldByAnotherProgram, SharedWithNoOneTheLoadSaysToCloseItFirst) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), OLD_BYTES);
  const RunResult r = run_held(dir, "none", "3\n");
  EXPECT_BYTES("", r.problem);
  const std::string system_text = between(r.out, IN_USE, "）");
  EXPECT_FALSE(system_text.empty()) << printable(r.out);
  EXPECT_BYTES(red("t.csv を読み込めません: " + IN_USE + system_text +
                   "）。そのプログラムでファイルを閉じてから、tabrin "
                   "をもう一度起動してください。"),
               r.out);
  EXPECT_EQ(1, r.exit_status);
  EXPECT_BYTES(OLD_BYTES, read_file(dir.file("t.csv")));
  EXPECT_TRUE(beside(dir).empty());
}

// Shared for reading only, as Excel does: the load goes through, the save
// is refused before anything is written, and the message names the user
// of the spreadsheet's lock file and says to close the file there and save
// again.
TEST(HeldByAnotherProgram, SharedForReadingTheSaveNamesWhoHoldsIt) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), OLD_BYTES);
  // LibreOffice's lock file: the user, the host, the time, the profile.
  write_file(dir.file(".~lock.t.csv#"),
             ",山田,host,14.12.2026 10:30,file:///C:/Users/yamada;");
  const RunResult r = run_held(dir, "read", "3\n4\n");
  EXPECT_BYTES("", r.problem);
  const std::string system_text = between(r.out, IN_USE, "）");
  EXPECT_FALSE(system_text.empty()) << printable(r.out);
  const std::string failed =
      red("t.csv に保存できませんでした: " + IN_USE + system_text +
          "）。ファイルは保存前の内容のままです。山田 "
          "さんが開いているかもしれません（ロックファイル " +
          wine_path(dir, ".~lock.t.csv#") +
          "）。そのプログラムでファイルを閉じてから、メインメニューで 3 "
          "を入力して保存し直してください。");
  EXPECT_NE(std::string::npos, r.out.find(failed)) << printable(r.out);
  EXPECT_TRUE(r.out.ends_with(failed + main_menu({"a"}) + AFTER_ANSWER +
                              ENDED_WITHOUT_SAVING))
      << printable(r.out);
  EXPECT_EQ(0, r.exit_status);
  EXPECT_BYTES(OLD_BYTES, read_file(dir.file("t.csv")));
  EXPECT_EQ(std::set<std::string>{".~lock.t.csv#"}, beside(dir));
}

// Shared for reading and writing but not deleting: the file may be
// written but not replaced. Wine's ReplaceFileW says so with a sharing
// violation (Windows may say ERROR_UNABLE_TO_REMOVE_REPLACED, which the
// unit tests cover): the save fails with the file as it was, nothing left
// beside it, and the message says to close the file and save again.
TEST(HeldByAnotherProgram, SharedForReadingAndWritingTheFileStaysAsItWas) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), OLD_BYTES);
  const RunResult r = run_held(dir, "read-write", "3\n4\n");
  EXPECT_BYTES("", r.problem);
  const std::string system_text = between(r.out, IN_USE, "）");
  EXPECT_FALSE(system_text.empty()) << printable(r.out);
  EXPECT_BYTES(main_menu({"a"}) + AFTER_ANSWER +
                   red("t.csv に保存できませんでした: " + IN_USE + system_text +
                       "）。ファイルは保存前の内容のままです。そのプログラムで"
                       "ファイルを閉じてから、メインメニューで 3 "
                       "を入力して保存し直してください。") +
                   main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
               r.out);
  EXPECT_EQ(0, r.exit_status);
  EXPECT_BYTES(OLD_BYTES, read_file(dir.file("t.csv")));
  EXPECT_TRUE(beside(dir).empty());
}

// Shared for deletion too: the file is replaced, and the old one, which
// the holder still has open, stays in sight under the backup's name until
// the holder closes it. The message names it; afterwards it is gone.
TEST(HeldByAnotherProgram, SharedForDeletionTooTheBackupStaysUntilClosed) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), OLD_BYTES);
  const RunResult r = run_held(dir, "read-write-delete", "3\n");
  EXPECT_BYTES("", r.problem);
  const std::string backup = between(
      r.out, "保存前の内容のバックアップ ",
      " は、ほかのプログラムが開いているため、そのプログラムがファイルを閉じる"
      "まで残ります。");
  EXPECT_NE(std::string::npos, backup.find("t.csv.tabrin-backup-"))
      << printable(r.out);
  EXPECT_TRUE(r.out.ends_with(SAVED_AND_ENDED)) << printable(r.out);
  EXPECT_EQ(0, r.exit_status);
  EXPECT_BYTES(NEW_BYTES, read_file(dir.file("t.csv")));
  EXPECT_TRUE(beside(dir).empty());
}

}  // namespace
}  // namespace tabrin
