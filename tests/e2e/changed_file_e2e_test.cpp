// Another program changes the table's file while tabrin has it loaded, as
// a colleague, Excel or a sync client would: tabrin never writes over the
// change unasked. Each case runs over pipes and in a terminal (tabrin.exe
// under Wine over pipes), the other program acting once tabrin waits at the
// main menu.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"

namespace tabrin {
namespace {

const std::vector<std::string> TITLES = {"会員番号", "氏名", "メール"};
const std::string OLD_BYTES =
    "会員番号,氏名,メール\n1001,山田太郎,yamada@example.com\n";
const std::string NEW_BYTES =
    "会員番号,氏名,メール\r\n1001,山田太郎,yamada@example.com\r\n";
const std::string OTHERS_BYTES = OLD_BYTES + "1002,佐藤花子,sato@example.com\n";

const std::string MENU = main_menu(TITLES) + AFTER_ANSWER;
const std::string WARNED = changed_message("list.csv");

mode_t mode_of(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(0, stat(path.c_str(), &status)) << path;
  return status.st_mode & 07777;
}

bool has_attribute(const std::string& path) {
  return getxattr(path.c_str(), "user.origin", nullptr, 0) >= 0;
}

// Runs tabrin on list.csv in `dir` with the steps, over pipes or in a
// terminal; false when no terminal can be had.
bool run_steps(const ScratchDir& dir, bool in_terminal,
               const std::vector<PtyStep>& steps, RunResult* result) {
  RunOptions options;
  options.working_dir = dir.path();
  *result = in_terminal ? run_in_pty({"list.csv"}, steps, options)
                        : run_piped_in_steps({"list.csv"}, steps, options);
  return !result->no_pty;
}

// Over pipes and in a terminal; tabrin.exe under Wine over pipes only.
std::vector<bool> in_terminal_or_not() {
  if (runs_under_launcher()) {
    return {false};
  }
  return {false, true};
}

// What another program does to list.csv, and whether it is a change that
// the first 3 must not write over. After the warning, the next 3 saves over
// the file as it is then: its mode and attributes, not the loaded file's.
TEST(ChangedByAnotherProgram, OnlyAChangeOfTheBytesIsWarnedAbout) {
  const struct {
    const char* name;
    std::function<void(const ScratchDir&)> act;
    bool changed;
    mode_t mode_after;
    bool attribute_after;
  } cases[] = {
      {"a row added in place",
       [](const ScratchDir& dir) {
         std::ofstream(dir.file("list.csv"), std::ios::app)
             << "1002,佐藤花子,sato@example.com\n";
       },
       true, 0640, true},
      {"replaced by a rename, another mode, no attribute",
       [](const ScratchDir& dir) {
         write_file(dir.file("excel.tmp"), OTHERS_BYTES);
         ASSERT_EQ(0, chmod(dir.file("excel.tmp").c_str(), 0600));
         ASSERT_EQ(0, rename(dir.file("excel.tmp").c_str(),
                             dir.file("list.csv").c_str()));
       },
       true, 0600, false},
      {"replaced by a rename with the same bytes",
       [](const ScratchDir& dir) {
         write_file(dir.file("sync.tmp"), OLD_BYTES);
         ASSERT_EQ(0, chmod(dir.file("sync.tmp").c_str(), 0640));
         ASSERT_EQ(0, rename(dir.file("sync.tmp").c_str(),
                             dir.file("list.csv").c_str()));
       },
       false, 0640, false},
      {"deleted",
       [](const ScratchDir& dir) {
         ASSERT_EQ(0, unlink(dir.file("list.csv").c_str()));
       },
       false, 0640, false},
      {"only touched",
       [](const ScratchDir& dir) {
         ASSERT_EQ(0, utimes(dir.file("list.csv").c_str(), nullptr));
       },
       false, 0640, true},
      {"only its mode changed",
       [](const ScratchDir& dir) {
         ASSERT_EQ(0, chmod(dir.file("list.csv").c_str(), 0604));
       },
       false, 0604, true},
  };
  for (const bool in_terminal : in_terminal_or_not()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (in_terminal ? ", in a terminal" : ", over pipes"));
      ScratchDir dir;
      write_file(dir.file("list.csv"), OLD_BYTES);
      ASSERT_EQ(0, chmod(dir.file("list.csv").c_str(), 0640));
      const bool can_have_attribute =
          setxattr(dir.file("list.csv").c_str(), "user.origin", "excel", 5,
                   0) == 0;
      std::vector<PtyStep> steps = {{MENU_PROMPT, "3\n", [&] { c.act(dir); }}};
      if (c.changed) {
        steps.push_back({MENU_PROMPT, "3\n"});
      }
      RunResult result;
      if (!run_steps(dir, in_terminal, steps, &result)) {
        GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
      }
      EXPECT_BYTES("", result.problem);
      EXPECT_BYTES("", result.err);
      EXPECT_BYTES(MENU + (c.changed ? WARNED + MENU : "") + SAVED_AND_ENDED,
                   result.out);
      EXPECT_EQ(0, result.exit_status);
      EXPECT_BYTES(NEW_BYTES, read_file(dir.file("list.csv")));
      // Modes and attributes are the Linux build's to keep.
      if (runs_under_launcher()) {
        continue;
      }
      EXPECT_EQ(c.mode_after, mode_of(dir.file("list.csv")));
      if (can_have_attribute) {
        EXPECT_EQ(c.attribute_after, has_attribute(dir.file("list.csv")));
      }
      EXPECT_EQ(std::vector<std::string>{"list.csv"}, dir.entries());
    }
  }
}

// The warning, a second change, 3: warned again, nothing written; the
// next 3 saves. Then the add screen's save, after another change: the
// rows stay unsaved, nothing is said to be added, and 3 saves them over
// the change.
TEST(ChangedByAnotherProgram, WarnedAgainAfterASecondChangeAndTheAddScreen) {
  for (const bool in_terminal : in_terminal_or_not()) {
    SCOPED_TRACE(in_terminal ? "in a terminal" : "over pipes");
    ScratchDir dir;
    write_file(dir.file("list.csv"), OLD_BYTES);
    const auto change_to = [&](const std::string& bytes) {
      return [&dir, bytes] { write_file(dir.file("list.csv"), bytes); };
    };
    const std::string added_row = "1003,鈴木一郎,suzuki@example.com";
    // The end-of-input key in a terminal; a line of it alone over pipes.
    const std::string end_of_value = in_terminal ? "\x04" : "\x04\n";
    const std::vector<PtyStep> steps = {
        {MENU_PROMPT, "3\n", change_to(OTHERS_BYTES)},
        {MENU_PROMPT, "3\n", change_to(OTHERS_BYTES + "1004,x,y\n")},
        {MENU_PROMPT, "2\n", change_to(OLD_BYTES)},
        {field_prompt(1, "会員番号"), "1003\n" + end_of_value},
        {field_prompt(2, "氏名"), "鈴木一郎\n" + end_of_value},
        {field_prompt(3, "メール"), "suzuki@example.com\n" + end_of_value},
        {ADD_QUESTION, "2\n", change_to(OTHERS_BYTES)},
        {MENU_PROMPT, "3\n"},
    };
    RunResult result;
    if (!run_steps(dir, in_terminal, steps, &result)) {
      GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
    }
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_TRUE(result.out.starts_with(MENU + WARNED + MENU + WARNED + MENU))
        << printable(result.out);
    EXPECT_EQ(std::string::npos, result.out.find("にデータを追加しました"));
    EXPECT_TRUE(result.out.ends_with(rows_not_saved_message("list.csv") + MENU +
                                     SAVED_AND_ENDED))
        << printable(result.out);
    EXPECT_BYTES(NEW_BYTES + added_row + "\r\n",
                 read_file(dir.file("list.csv")));
    EXPECT_EQ(std::vector<std::string>{"list.csv"}, dir.entries());
  }
}

}  // namespace
}  // namespace tabrin
