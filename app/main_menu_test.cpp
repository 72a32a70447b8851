#include "app/main_menu.h"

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
  const int status = run_tabrin(args, session.console, fs);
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
  fs.fail_saves = true;
  const Outcome r = run(fs, {"t.csv"}, "3\n4\n");
  EXPECT_EQ(main_menu({"a"}) + AFTER_ANSWER +
                save_failed_message("t.csv", "No space left on device") +
                main_menu({"a"}) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
            r.printed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("a\nx\n", fs.files["t.csv"]);
}

TEST(MainMenu, AddScreenSavesWhenItReturns) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a\r\n";
  const Outcome r = run(fs, {"t.csv"}, "2\nnew\n\x04\n2\n4\n");
  EXPECT_NE(std::string::npos, r.printed.find(added_message("t.csv")));
  EXPECT_EQ("a\r\nnew\r\n", fs.files["t.csv"]);
  EXPECT_EQ(0, r.status);

  fs.fail_saves = true;
  const Outcome failed = run(fs, {"t.csv"}, "2\nmore\n\x04\n2\n4\n");
  EXPECT_EQ(std::string::npos, failed.printed.find("にデータを追加しました"));
  EXPECT_NE(std::string::npos, failed.printed.find("に保存できませんでした"));
  EXPECT_EQ("a\r\nnew\r\n", fs.files["t.csv"]);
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
       red("t.csv を読み込めません: Permission denied")},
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

}  // namespace
}  // namespace tabrin
