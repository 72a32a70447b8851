// The built tabrin run as a user runs it: on scratch copies of the fixtures,
// its input over a pipe or typed into a pseudo-terminal. Every test compares
// the exact bytes printed, the exit status and the exact bytes of the file
// afterwards.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"
#include "tests/support/expected_help_text.h"

namespace tabrin {
namespace {

// Runs tabrin in `dir` with its input over a pipe.
RunResult run(const ScratchDir& dir, const std::vector<std::string>& args,
              std::string_view input, RunOptions options = {}) {
  options.working_dir = dir.path();
  return run_piped(args, input, options);
}

// What every run must give whatever it tested: it ran to its end within the
// deadline, and wrote nothing to standard error.
void expect_clean(const RunResult& result) {
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES("", result.err);
}

// A fixture that loads, the titles the main menu lists for it, and the
// bytes a save writes back.
struct LoadableFixture {
  const char* name;
  std::vector<std::string> titles;
  std::string saved;
};

const std::vector<LoadableFixture>& loadable_fixtures() {
  static const std::vector<LoadableFixture> fixtures = {
      // CR LF inside a quoted cell stays CR LF.
      {"members_utf8.csv", MEMBERS_TITLES,
       "会員番号,氏名,メール\r\n"
       "1001,山田太郎,yamada@example.com\r\n"
       "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n"},
      // The byte-order mark is the first character of the first title, so
      // its quotes are plain characters; saved, the title is quoted.
      {"bom_quoted_title.csv",
       {"\uFEFF\"会員番号\"", "氏名"},
       "\"\uFEFF\"\"会員番号\"\"\",氏名\r\n"
       "1001,\"山田, 太郎\"\r\n"},
      // Shift_JIS: half-width katakana, the byte 0x5C as a backslash, and
      // the two-byte codes 0x815F, 0x8160 and 0x817C.
      {"sjis_kanji_katakana.csv",
       {"氏名", "ﾌﾘｶﾞﾅ", "メモ"},
       "氏名,ﾌﾘｶﾞﾅ,メモ\r\n"
       "山田太郎,ﾔﾏﾀﾞ ﾀﾛｳ,C:\\tabrin\\data\r\n"
       "佐藤花子,ｻﾄｳ ﾊﾅｺ,\"全角\uFF3Cと\u301Cと\u2212\r\n二行目\"\r\n"},
      // Code page 932 only: ① ㈱, IBM and NEC-selected 髙, a user-defined
      // code, and 0x8160 read as U+FF5E.
      {"cp932_nec_ibm.csv",
       {"\u2460", "\u3231", "\u9AD9", "\uFF5E"},
       "\u2460,\u3231,\u9AD9,\uFF5E\r\n"
       "\u9AD9,\uE000,,\r\n"},
      // LF record ends and no final line end become CR LF; the LF inside
      // the quoted cell stays LF.
      {"lf_no_final_line_end.csv",
       {"番号", "メモ"},
       "番号,メモ\r\n"
       "1,\"一行目\n二行目\"\r\n"
       "2,末尾に改行なし\r\n"},
      {"title_only.csv", {"会員番号", "氏名"}, "会員番号,氏名\r\n"},
  };
  return fixtures;
}

TEST(Help, PrintsTheHelpTextAndTouchesNoFile) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> prefix;
  } cases[] = {
      {"no argument", {}, {}},
      {"two arguments", {"members_utf8.csv", "members_utf8.csv"}, {}},
      {"--HeLp", {"--HeLp"}, {}},
      {"--help", {"--help"}, {}},
      {"--HELP", {"--HELP"}, {}},
      {"started under another name",
       {},
       // Under a launcher (Wine) "$0" is the launcher and "$1" the program.
       runs_under_launcher()
           ? std::vector<std::string>{"/bin/sh", "-c",
                                      "ln -s \"$1\" renamed.exe && shift && "
                                      "exec \"$0\" ./renamed.exe \"$@\""}
           : std::vector<
                 std::string>{"/bin/sh", "-c",
                              "ln -s \"$0\" renamed && exec ./renamed \"$@\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_fixture(dir, "members_utf8.csv");
    RunOptions options;
    options.prefix = c.prefix;
    RunResult result = run(dir, c.args, "3\n", options);
    expect_clean(result);
    EXPECT_BYTES(HELP_TEXT, result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES(fixture_bytes("members_utf8.csv"),
                 read_file(dir.file("members_utf8.csv")));
  }
}

TEST(FileCheck, NamesAPathThatIsNoRegularFile) {
  const char* const paths[] = {"no_such.csv", "folder", "folder/",
                               "./nowhere/members_utf8.csv"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    ScratchDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    RunResult result = run(dir, {path}, "3\n");
    expect_clean(result);
    EXPECT_BYTES(std::string(path) + " は存在しません。\n", result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_EQ(std::vector<std::string>{"folder"}, dir.entries());
  }
}

TEST(Load, RefusesAFileItCannotRead) {
  const struct {
    const char* fixture;
    std::string out;
  } cases[] = {
      // A lone 0x80 after "氏名," in Shift_JIS: byte numbers count bytes.
      {"undecodable_0x80.csv",
       unreadable_message("undecodable_0x80.csv", "Shift_JIS", 1, 6)},
      // Every reading stops at the same byte: the first is named.
      {"undecodable_0xfd.csv",
       unreadable_message("undecodable_0xfd.csv", "UTF-8", 2, 12)},
      {"lead_byte_at_end.csv",
       unreadable_message("lead_byte_at_end.csv", "UTF-8", 2, 12)},
      {"empty.csv", no_title_message("empty.csv")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    ScratchDir dir;
    copy_fixture(dir, c.fixture);
    RunResult result = run(dir, {c.fixture}, "3\n");
    expect_clean(result);
    EXPECT_BYTES(c.out, result.out);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_BYTES(fixture_bytes(c.fixture), read_file(dir.file(c.fixture)));
    EXPECT_EQ(std::vector<std::string>{c.fixture}, dir.entries());
  }
}

TEST(MainMenu, AsksAgainAfterAnInvalidAnswer) {
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {
      {"leading space", " 1"},      {"trailing space", "4 "},
      {"CR before the LF", "3\r"},  {"full-width digit", "３"},
      {"number out of range", "5"}, {"word", "quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_fixture(dir, "members_utf8.csv");
    RunResult result =
        run(dir, {"members_utf8.csv"}, std::string(c.answer) + "\n4\n");
    expect_clean(result);
    EXPECT_BYTES(main_menu(MEMBERS_TITLES) + AFTER_ANSWER + INVALID_ANSWER +
                     main_menu(MEMBERS_TITLES) + AFTER_ANSWER +
                     ENDED_WITHOUT_SAVING,
                 result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES(fixture_bytes("members_utf8.csv"),
                 read_file(dir.file("members_utf8.csv")));
  }
}

TEST(MainMenu, OneOrEmptyOpensTheSearchScreen) {
  // Two keywords, then operator 3, which leaves the search screen at once.
  const std::string search_until_left = search_titles(MEMBERS_TITLES) +
                                        KEYWORD1_PROMPT + KEYWORD2_PROMPT +
                                        "\n" + OPERATOR_PROMPT;
  for (const char* answer : {"1", ""}) {
    SCOPED_TRACE(std::string("answer \"") + answer + "\"");
    ScratchDir dir;
    copy_fixture(dir, "members_utf8.csv");
    RunResult result = run(dir, {"members_utf8.csv"},
                           std::string(answer) + "\n山田\n佐藤\n3\n4\n");
    expect_clean(result);
    EXPECT_BYTES(main_menu(MEMBERS_TITLES) + AFTER_ANSWER + search_until_left +
                     main_menu(MEMBERS_TITLES) + AFTER_ANSWER +
                     ENDED_WITHOUT_SAVING,
                 result.out);
    EXPECT_EQ(0, result.exit_status);
  }
}

TEST(MainMenu, ThreeSavesTheTableAsUtf8WithCrLf) {
  for (const LoadableFixture& f : loadable_fixtures()) {
    SCOPED_TRACE(f.name);
    ScratchDir dir;
    copy_fixture(dir, f.name);
    // A save replaces the file but keeps its permission bits.
    ASSERT_EQ(0, chmod(dir.file(f.name).c_str(), 0640));
    RunResult result = run(dir, {f.name}, "3\n");
    expect_clean(result);
    EXPECT_BYTES(main_menu(f.titles) + AFTER_ANSWER + SAVED_AND_ENDED,
                 result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES(f.saved, read_file(dir.file(f.name)));
    // Permission bits are the Linux build's concern: Windows keeps access
    // rights in ACLs, which Wine does not map back to these bits.
    if (!runs_under_launcher()) {
      struct stat status = {};
      ASSERT_EQ(0, stat(dir.file(f.name).c_str(), &status));
      EXPECT_EQ(0640u, status.st_mode & 07777u);
    }
    EXPECT_EQ(std::vector<std::string>{f.name}, dir.entries());
  }
}

// A Japanese file name reaches the program whole (on Windows, through the
// wide command line) and is saved under the same name.
TEST(MainMenu, JapaneseFileNameLoadsAndSaves) {
  const std::string name = "会員名簿.csv";
  ScratchDir dir;
  write_file(dir.file(name), fixture_bytes("members_utf8.csv"));
  RunResult result = run(dir, {name}, "3\n");
  expect_clean(result);
  EXPECT_BYTES(main_menu(MEMBERS_TITLES) + AFTER_ANSWER + SAVED_AND_ENDED,
               result.out);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_BYTES(loadable_fixtures()[0].saved, read_file(dir.file(name)));
  EXPECT_EQ(std::vector<std::string>{name}, dir.entries());
}

TEST(MainMenu, FourLeavesTheFileByteForByte) {
  for (const LoadableFixture& f : loadable_fixtures()) {
    SCOPED_TRACE(f.name);
    ScratchDir dir;
    copy_fixture(dir, f.name);
    RunResult result = run(dir, {f.name}, "4\n");
    expect_clean(result);
    EXPECT_BYTES(main_menu(f.titles) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
                 result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES(fixture_bytes(f.name), read_file(dir.file(f.name)));
    EXPECT_EQ(std::vector<std::string>{f.name}, dir.entries());
  }
}

TEST(MainMenu, EndOfInputEndsWithoutSaving) {
  const struct {
    const char* name;
    const char* input;
    std::string out;
  } cases[] = {
      {"no input at all", "", main_menu(MEMBERS_TITLES) + INPUT_ENDED},
      {"after an invalid answer", "x\n",
       main_menu(MEMBERS_TITLES) + AFTER_ANSWER + INVALID_ANSWER +
           main_menu(MEMBERS_TITLES) + INPUT_ENDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_fixture(dir, "members_utf8.csv");
    RunResult result = run(dir, {"members_utf8.csv"}, c.input);
    expect_clean(result);
    EXPECT_BYTES(c.out, result.out);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_BYTES(fixture_bytes("members_utf8.csv"),
                 read_file(dir.file("members_utf8.csv")));
  }
}

TEST(MainMenu, FailedSaveKeepsTheOldFileAndShowsTheMenuAgain) {
  if (runs_under_launcher()) {
    GTEST_SKIP() << "the file-size limit and its reason, \"File too large\", "
                    "are Linux's; the unit tests refuse a read-only file on "
                    "Windows";
  }
  // Under a file-size limit smaller than the table, writing the new file
  // fails with EFBIG, for root too.
  const char* const name = "members_over_1kib.csv";
  const std::vector<std::string> titles = {"会員番号", "氏名", "メール",
                                           "備考"};
  ScratchDir dir;
  copy_fixture(dir, name);
  RunOptions options;
  options.prefix = file_size_limit_prefix();
  RunResult result = run(dir, {name}, "3\n4\n", options);
  expect_clean(result);
  EXPECT_BYTES(main_menu(titles) + AFTER_ANSWER +
                   save_failed_message(
                       name, "ファイルが大きすぎます（File too large）") +
                   main_menu(titles) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
               result.out);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_BYTES(fixture_bytes(name), read_file(dir.file(name)));
  EXPECT_EQ(std::vector<std::string>{name}, dir.entries());
}

TEST(Terminal, InvalidAnswersThenThreeSaves) {
  ScratchDir dir;
  copy_fixture(dir, "lf_no_final_line_end.csv");
  RunOptions options;
  options.working_dir = dir.path();
  RunResult result = run_in_pty(
      {"lf_no_final_line_end.csv"},
      {{MENU_PROMPT, " 1\n"}, {MENU_PROMPT, "x\n"}, {MENU_PROMPT, "3\n"}},
      options);
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  const std::vector<std::string> titles = {"番号", "メモ"};
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES(main_menu(titles) + AFTER_ANSWER + INVALID_ANSWER +
                   main_menu(titles) + AFTER_ANSWER + INVALID_ANSWER +
                   main_menu(titles) + AFTER_ANSWER + SAVED_AND_ENDED,
               result.out);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_BYTES(
      "番号,メモ\r\n"
      "1,\"一行目\n二行目\"\r\n"
      "2,末尾に改行なし\r\n",
      read_file(dir.file("lf_no_final_line_end.csv")));
}

}  // namespace
}  // namespace tabrin
