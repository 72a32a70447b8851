// The search, change and add screens of the built tabrin, driven as a user
// drives them: answers over a pipe (a line holding only U+0004 or U+001A
// ends a value there) or typed into a pseudo-terminal (a real Ctrl+D). Each
// test compares the exact bytes printed, the exit status and the exact
// bytes of the file afterwards.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"

namespace tabrin {
namespace {

// keywords_in_two_cells.csv: 1,xAB,cdx / 2,ab,zz / 3,yy,CD.
const Titles KEYWORDS_TITLES = {"番号", "名前", "メモ"};
// earlier_duplicate_row.csv: p,同じ / q,別 / p,同じ.
const Titles DUPLICATE_TITLES = {"名前", "メモ"};
// short_last_row.csv: 1001,山田太郎,yamada@example.com / 1002,佐藤花子.
const Titles SHORT_TITLES = {"番号", "氏名", "メール"};
// title_only.csv: the title row and nothing else.
const Titles TITLE_ONLY_TITLES = {"会員番号", "氏名"};

// A search cycle with two keywords, up to the operator prompt.
std::string two_keywords(const Titles& titles) {
  return search_titles(titles) + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
         OPERATOR_PROMPT;
}

// Answers that leave the search screen from its first prompt, and what
// the screen prints for them.
const std::string LEAVE_SEARCH = "x\ny\n3\n";
std::string left_search(const Titles& titles) {
  return two_keywords(titles);
}

// A row as the search screen shows it, one numbered line per cell (marks
// already in `cells`).
std::string row_lines(const Titles& titles,
                      const std::vector<std::string>& cells) {
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    text += std::to_string(i + 1) + ". " + titles[i] + " = " + cells[i] + "\n";
  }
  return text;
}

// A row under the cursor: its lines, an empty line and the row prompt.
std::string shown_row(const Titles& titles,
                      const std::vector<std::string>& cells) {
  return row_lines(titles, cells) + "\n" + ROW_PROMPT;
}

// The table file of a run: a fixture's bytes under its name, or bytes of
// a test's own.
struct TableFileBytes {
  // Not explicit: a fixture's name will do wherever a file is asked for.
  TableFileBytes(const char* fixture)
      : name(fixture), bytes(fixture_bytes(fixture)) {}
  TableFileBytes(std::string file_name, std::string file_bytes)
      : name(std::move(file_name)), bytes(std::move(file_bytes)) {}
  std::string name;
  std::string bytes;
};

// Runs tabrin on `table` in a scratch directory with `input` over a pipe
// and checks everything the run left: no problem, nothing on standard
// error, the exact output, the exit status and the file's bytes
// afterwards. `options` may add a prefix.
void expect_piped_run(const TableFileBytes& table, std::string_view input,
                      const std::string& out, int exit_status,
                      const std::string& file, RunOptions options = {}) {
  ScratchDir dir;
  write_file(dir.file(table.name), table.bytes);
  options.working_dir = dir.path();
  const RunResult result = run_piped({table.name}, input, options);
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES("", result.err);
  EXPECT_BYTES(out, result.out);
  EXPECT_EQ(exit_status, result.exit_status);
  EXPECT_BYTES(file, read_file(dir.file(table.name)));
  EXPECT_EQ(std::vector<std::string>{table.name}, dir.entries());
}

// The same in a pseudo-terminal, typing each step's text once its prompt
// has appeared. Skips the test where no pseudo-terminal can be opened.
void expect_terminal_run(const TableFileBytes& table,
                         const std::vector<PtyStep>& steps,
                         const std::string& out, int exit_status,
                         const std::string& file, RunOptions options = {}) {
  ScratchDir dir;
  write_file(dir.file(table.name), table.bytes);
  options.working_dir = dir.path();
  const RunResult result = run_in_pty({table.name}, steps, options);
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES(out, result.out);
  EXPECT_EQ(exit_status, result.exit_status);
  EXPECT_BYTES(file, read_file(dir.file(table.name)));
  EXPECT_EQ(std::vector<std::string>{table.name}, dir.entries());
}

// What the search screen prints for the row 1,xAB,cdx with neither
// keyword, and the other rows likewise.
const std::vector<std::string> ROW1 = {"1", "xAB", "cdx"};
const std::vector<std::string> ROW2 = {"2", "ab", "zz"};
const std::vector<std::string> ROW3 = {"3", "yy", "CD"};

TEST(SearchScreenRun, FindsAndBrowsesRows) {
  const Titles& t = KEYWORDS_TITLES;
  const struct {
    const char* name;
    const char* fixture;
    Titles titles;
    std::string input;  // between the menu answer "1" and "4"
    std::string screen;
  } cases[] = {
      {"AND: ab in one cell, CD in the next, marked in green",
       "keywords_in_two_cells.csv", t, "ab\nCD\n1\n5\n",
       two_keywords(t) + "\n" +
           shown_row(t, {"1", "x" + green("AB"), green("cd") + "x"}) + "\n"},
      {"OR steps through three rows, then a new search",
       "keywords_in_two_cells.csv", t, "ab\ncd\n2\n\n1\n1\n" + LEAVE_SEARCH,
       two_keywords(t) + "\n" +
           shown_row(t, {"1", "x" + green("AB"), green("cd") + "x"}) +
           SEPARATOR_BLOCK + shown_row(t, {"2", green("ab"), "zz"}) +
           SEPARATOR_BLOCK + shown_row(t, {"3", "yy", green("CD")}) +
           SEPARATOR_BLOCK + SEARCH_DONE + left_search(t)},
      {"an empty keyword lists every row, answer 2 all of them",
       "keywords_in_two_cells.csv", t, "\n2\n",
       search_titles(t) + KEYWORD1_PROMPT + "\n" + shown_row(t, ROW1) +
           SEPARATOR_BLOCK + row_lines(t, ROW1) + SEPARATOR_BLOCK +
           row_lines(t, ROW2) + SEPARATOR_BLOCK + row_lines(t, ROW3) +
           SEPARATOR_BLOCK + LISTING_DONE},
      {"a keyword of U+3000 alone is empty: no second keyword",
       "keywords_in_two_cells.csv", t, "\u3000\n1\n1\n1\n" + LEAVE_SEARCH,
       search_titles(t) + KEYWORD1_PROMPT + "\n" + shown_row(t, ROW1) +
           SEPARATOR_BLOCK + shown_row(t, ROW2) + SEPARATOR_BLOCK +
           shown_row(t, ROW3) + SEPARATOR_BLOCK + SEARCH_DONE + left_search(t)},
      {"b space c matches across two cells, with no marks",
       "keywords_in_two_cells.csv", t, "b c\n\n1\n" + LEAVE_SEARCH,
       search_titles(t) + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
           shown_row(t, ROW1) + SEPARATOR_BLOCK + SEARCH_DONE + left_search(t)},
      {"operator 3 leaves at once", "keywords_in_two_cells.csv", t,
       "ab\ncd\n3\n", two_keywords(t)},
      {"full-width operator ３ leaves too", "keywords_in_two_cells.csv", t,
       "ab\ncd\n３\n", two_keywords(t)},
      {"operator 4 finds nothing", "keywords_in_two_cells.csv", t,
       "ab\ncd\n4\n" + LEAVE_SEARCH,
       two_keywords(t) + "\n" + NO_MATCH + left_search(t)},
      {"an operator that is no number asks again", "keywords_in_two_cells.csv",
       t, "ab\ncd\nand\n" + LEAVE_SEARCH,
       two_keywords(t) + INVALID_ANSWER + left_search(t)},
      {"full-width ５ at a row stops the list", "keywords_in_two_cells.csv", t,
       "ab\n\n５\n" + LEAVE_SEARCH,
       search_titles(t) + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
           shown_row(t, {"1", "x" + green("AB"), "cdx"}) + LIST_STOPPED +
           SEARCH_DONE + left_search(t)},
      {"no data rows: no match, even for the empty keyword", "title_only.csv",
       TITLE_ONLY_TITLES, "x\ny\n1\n\n" + LEAVE_SEARCH,
       two_keywords(TITLE_ONLY_TITLES) + "\n" + NO_MATCH +
           search_titles(TITLE_ONLY_TITLES) + KEYWORD1_PROMPT + "\n" +
           NO_MATCH + left_search(TITLE_ONLY_TITLES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_piped_run(c.fixture, "1\n" + c.input + "4\n",
                     main_menu(c.titles) + AFTER_ANSWER + c.screen +
                         main_menu(c.titles) + AFTER_ANSWER +
                         ENDED_WITHOUT_SAVING,
                     0, fixture_bytes(c.fixture));
  }
}

TEST(SearchScreenRun, DeletingACopyRemovesTheEarlierRow) {
  const Titles& t = DUPLICATE_TITLES;
  const std::vector<std::string> p = {"p", "同じ"};
  const std::vector<std::string> q = {"q", "別"};
  // Every row is listed; the third, a copy of the first, is deleted.
  expect_piped_run(
      "earlier_duplicate_row.csv", "1\n\n1\n1\n4\n" + LEAVE_SEARCH + "3\n",
      main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT + "\n" +
          shown_row(t, p) + SEPARATOR_BLOCK + shown_row(t, q) +
          SEPARATOR_BLOCK + shown_row(t, p) + DELETED + SEARCH_DONE +
          left_search(t) + main_menu(t) + AFTER_ANSWER + SAVED_AND_ENDED,
      0,
      "名前,メモ\r\n"
      "q,別\r\n"
      "p,同じ\r\n");
}

TEST(SearchScreenRun, FullListingAfterADeletionAndAChange) {
  const Titles& t = DUPLICATE_TITLES;
  const std::vector<std::string> p = {"p", "同じ"};
  const std::vector<std::string> q = {"q", "別"};
  // Delete the first row, change the second one's memo, then list all: the
  // deleted row is still listed and the changed one shows its new value.
  expect_piped_run(
      "earlier_duplicate_row.csv", "1\n\n4\n3\n2\n変更\n\x04\n\n2\n3\n",
      main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT + "\n" +
          shown_row(t, p) + DELETED + shown_row(t, q) + DIALOG_INTRO +
          ITEM_PROMPT + "\nメモ = 別\n" + NEW_VALUE + ITEM_PROMPT + "\n" +
          shown_row(t, p) + SEPARATOR_BLOCK + row_lines(t, p) +
          SEPARATOR_BLOCK + row_lines(t, {"q", "変更"}) + SEPARATOR_BLOCK +
          row_lines(t, p) + SEPARATOR_BLOCK + LISTING_DONE + main_menu(t) +
          AFTER_ANSWER + SAVED_AND_ENDED,
      0,
      "名前,メモ\r\n"
      "q,変更\r\n"
      "p,同じ\r\n");
}

// Search 山田 in short_last_row.csv and open the dialog on its one row.
const std::string OPEN_DIALOG_ON_YAMADA = "1\n山田\n\n3\n";

std::string dialog_on_yamada() {
  const Titles& t = SHORT_TITLES;
  return main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
         KEYWORD2_PROMPT + "\n" +
         shown_row(t, {"1001", green("山田") + "太郎", "yamada@example.com"}) +
         DIALOG_INTRO + ITEM_PROMPT;
}

// After the dialog on 山田 ends: the search cycle ends, the screen is left
// and the menu answer "3" saves.
std::string after_dialog_saved() {
  const Titles& t = SHORT_TITLES;
  return "\n" + SEARCH_DONE + left_search(t) + main_menu(t) + AFTER_ANSWER +
         SAVED_AND_ENDED;
}

TEST(ModifyDialogRun, ItemNumbers) {
  const std::string chosen_name = "\n氏名 = 山田太郎\n" + NEW_VALUE;
  const std::string changed =
      "番号,氏名,メール\r\n"
      "1001,新,yamada@example.com\r\n"
      "1002,佐藤花子\r\n";
  const std::string unchanged = fixture_bytes("short_last_row.csv");
  const struct {
    const char* name;
    std::string answer;
    std::string after_answer;  // up to the next item prompt
    std::string file;
  } cases[] = {
      {"0", "0", "", unchanged},
      {"negative", "-1", "", unchanged},
      {"one past the titles", "4", "", unchanged},
      {"thirty digits", std::string(30, '9'), "", unchanged},
      {"full-width ２", "２", chosen_name, changed},
      {"2 between spaces", " 2 ", chosen_name, changed},
      {"a word is no number", "二", INVALID_ANSWER, unchanged},
      {"blanks only are no number", " \u3000", INVALID_ANSWER, unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool takes_value = c.after_answer == chosen_name;
    expect_piped_run("short_last_row.csv",
                     OPEN_DIALOG_ON_YAMADA + c.answer + "\n" +
                         (takes_value ? "新\n\x04\n" : "") + "\n" +
                         LEAVE_SEARCH + "3\n",
                     dialog_on_yamada() + c.after_answer + ITEM_PROMPT +
                         after_dialog_saved(),
                     0, c.file);
  }
}

TEST(ModifyDialogRun, ChangesCellsOfAShortRowInPlace) {
  const Titles& t = SHORT_TITLES;
  // The row 1002,佐藤花子 has no mail cell: item 3 adds it. The name is
  // changed twice and the last value stands; the number becomes empty.
  // The values end with each form of the scripted end-of-input line.
  expect_piped_run("short_last_row.csv",
                   "1\n佐藤\n\n3\n"
                   "3\na@example.com\n\x04\n"
                   "2\n一\n\x1a\n"
                   "2\n二\n\x1a\r\n"
                   "1\n\x04\r\n"
                   "\n" +
                       LEAVE_SEARCH + "3\n",
                   main_menu(t) + AFTER_ANSWER + search_titles(t) +
                       KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
                       shown_row(t, {"1002", green("佐藤") + "花子"}) +
                       DIALOG_INTRO + ITEM_PROMPT + "\nメール = \n" +
                       NEW_VALUE + ITEM_PROMPT + "\n氏名 = 佐藤花子\n" +
                       NEW_VALUE + ITEM_PROMPT + "\n氏名 = 一\n" + NEW_VALUE +
                       ITEM_PROMPT + "\n番号 = 1002\n" + NEW_VALUE +
                       ITEM_PROMPT + after_dialog_saved(),
                   0,
                   "番号,氏名,メール\r\n"
                   "1001,山田太郎,yamada@example.com\r\n"
                   ",二,a@example.com\r\n");
}

TEST(ModifyDialogRun, TrailingLineEndsOfATypedValue) {
  // Each value goes to the mail cell of 山田's row; the save shows what
  // was kept. CR LF at the very end strips every CR and LF there; any
  // other end strips LFs only; inner line ends stay as typed.
  const struct {
    const char* name;
    std::string typed;  // the value's lines and the end-of-input line
    std::string cell;   // as the file holds it
  } cases[] = {
      {"CR LF lines, an empty line at the end",
       "一行目\r\n二行目\r\n\r\n\x1a\r\n", "\"一行目\r\n二行目\""},
      {"LF CR LF at the end", "a\n\r\n\x04\r\n", "a"},
      {"CR CR LF at the end", "a\r\r\n\x04\n", "a"},
      {"blanks at the end stay", "a\r\n  \r\n\x04\n", "\"a\r\n  \""},
      {"empty lines at the start stay", "\r\n\r\nb\r\n\x1a\n", "\"\r\n\r\nb\""},
      {"LF lines keep an inner CR", "a\rb\n\n\x04\n", "\"a\rb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_piped_run(
        "short_last_row.csv",
        OPEN_DIALOG_ON_YAMADA + "3\n" + c.typed + "\n" + LEAVE_SEARCH + "3\n",
        dialog_on_yamada() + "\nメール = yamada@example.com\n" + NEW_VALUE +
            ITEM_PROMPT + after_dialog_saved(),
        0,
        "番号,氏名,メール\r\n"
        "1001,山田太郎," +
            c.cell +
            "\r\n"
            "1002,佐藤花子\r\n");
  }
}

TEST(AddScreenRun, TwoRowsAreSavedWhenTheScreenReturns) {
  const Titles& t = MEMBERS_TITLES;
  // The last row's mail cell holds CR LF and is printed as it is. The
  // menu answer 4 afterwards does not undo the save.
  expect_piped_run(
      "members_utf8.csv",
      "2\n"
      "1003\n\x04\n鈴木\n一郎\n\x04\n\x04\n"
      "1\n"
      "1004\n\x04\n田中\n\x04\nt@example.com\n\x04\n"
      "2\n"
      "4\n",
      main_menu(t) + AFTER_ANSWER + ADD_START +
          last_row_block("会員番号 = 1002\n"
                         "氏名 = 佐藤花子\n"
                         "メール = sato@example.com\r\n（平日のみ）\n") +
          field_prompts(t) + ADD_QUESTION + NEXT_ADDED_ROW +
          last_row_block("会員番号 = 1003\n"
                         "氏名 = 鈴木\n一郎\n"
                         "メール = \n") +
          field_prompts(t) + ADD_QUESTION + "\n" +
          added_message("members_utf8.csv") + main_menu(t) + AFTER_ANSWER +
          ENDED_WITHOUT_SAVING,
      0,
      fixture_bytes("members_utf8.csv") +
          "1003,\"鈴木\n一郎\",\r\n"
          "1004,田中,t@example.com\r\n");
}

TEST(AddScreenRun, TitleOnlyFileAndAnswersOtherThanTwo) {
  const Titles& t = TITLE_ONLY_TITLES;
  // The first block has no row to show. " 2", "x" and an empty answer each
  // keep the row and ask for another.
  expect_piped_run("title_only.csv",
                   "2\n"
                   "a\n\x04\nb\n\x04\n 2\n"
                   "c\n\x04\n\x04\nx\n"
                   "d\n\x04\ne\n\x04\n\n"
                   "f\n\x04\ng\n\x04\n2\n"
                   "4\n",
                   main_menu(t) + AFTER_ANSWER + ADD_START +
                       last_row_block("会員番号 = \n氏名 = \n") +
                       field_prompts(t) + ADD_QUESTION + NEXT_ADDED_ROW +
                       last_row_block("会員番号 = a\n氏名 = b\n") +
                       field_prompts(t) + ADD_QUESTION + NEXT_ADDED_ROW +
                       last_row_block("会員番号 = c\n氏名 = \n") +
                       field_prompts(t) + ADD_QUESTION + NEXT_ADDED_ROW +
                       last_row_block("会員番号 = d\n氏名 = e\n") +
                       field_prompts(t) + ADD_QUESTION + "\n" +
                       added_message("title_only.csv") + main_menu(t) +
                       AFTER_ANSWER + ENDED_WITHOUT_SAVING,
                   0,
                   "会員番号,氏名\r\n"
                   "a,b\r\n"
                   "c,\r\n"
                   "d,e\r\n"
                   "f,g\r\n");
}

TEST(AddScreenRun, ShortLastRowShowsNothingForItsMissingCell) {
  const Titles& t = SHORT_TITLES;
  expect_piped_run(
      "short_last_row.csv",
      "2\n1003\n\x04\n鈴木\n\x04\ns@example.com\n\x04\n2\n3\n",
      main_menu(t) + AFTER_ANSWER + ADD_START +
          last_row_block("番号 = 1002\n氏名 = 佐藤花子\nメール = \n") +
          field_prompts(t) + ADD_QUESTION + "\n" +
          added_message("short_last_row.csv") + main_menu(t) + AFTER_ANSWER +
          SAVED_AND_ENDED,
      0, fixture_bytes("short_last_row.csv") + "1003,鈴木,s@example.com\r\n");
}

TEST(InputEnd, AtAnyScreenEndsWithoutSaving) {
  const Titles& t = SHORT_TITLES;
  const std::string add_screen_until_question =
      main_menu(t) + AFTER_ANSWER + ADD_START +
      last_row_block("番号 = 1002\n氏名 = 佐藤花子\nメール = \n") +
      field_prompts(t) + ADD_QUESTION;
  const struct {
    const char* name;
    std::string input;
    std::string out;  // up to the red message
  } cases[] = {
      {"at the first keyword", "1\n",
       main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT},
      {"at the operator prompt", "1\n山田\n佐藤\n",
       main_menu(t) + AFTER_ANSWER + two_keywords(t)},
      {"at the row prompt after a deletion", "1\n\n4\n",
       main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT + "\n" +
           shown_row(t, {"1001", "山田太郎", "yamada@example.com"}) + DELETED +
           shown_row(t, {"1002", "佐藤花子"})},
      {"at the item prompt", OPEN_DIALOG_ON_YAMADA, dialog_on_yamada()},
      {"inside a new value, then at the item prompt",
       OPEN_DIALOG_ON_YAMADA + "3\n新しい\n値",
       dialog_on_yamada() + "\nメール = yamada@example.com\n" + NEW_VALUE +
           ITEM_PROMPT},
      {"at the add screen's question", "2\na\n\x04\nb\n\x04\nc\n\x04\n",
       add_screen_until_question},
      {"inside an added value, then at the question", "2\n1003\n\x04\n途中",
       add_screen_until_question},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_piped_run("short_last_row.csv", c.input, c.out + INPUT_ENDED, 1,
                     fixture_bytes("short_last_row.csv"));
  }
}

// members_utf8.csv in a terminal: a search for 山田 alone, then `more`
// typed from the prompt on its one row on.
std::vector<PtyStep> after_searching_yamada(const std::vector<PtyStep>& more) {
  std::vector<PtyStep> steps = {{MENU_PROMPT, "1\n"},
                                {KEYWORD1_PROMPT, "山田\n"},
                                {KEYWORD2_PROMPT, "\n"}};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// What that search prints, up to the prompt on the row.
std::string yamada_searched() {
  const Titles& t = MEMBERS_TITLES;
  return main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
         KEYWORD2_PROMPT + "\n" +
         shown_row(t, {"1001", green("山田") + "太郎", "yamada@example.com"});
}

TEST(TerminalEditing, ChangesCellsEndedWithCtrlD) {
  const Titles& t = MEMBERS_TITLES;
  // Ctrl+D at a line start ends a value; typed after "abc" it only passes
  // "abc" on, and a second press ends the value; pressed at once it gives
  // an empty value. The menu answers after each value are read as usual.
  expect_terminal_run(
      "members_utf8.csv",
      after_searching_yamada({{ROW_PROMPT, "3\n"},
                              {ITEM_PROMPT_LINE, "3\n"},
                              {NEW_VALUE, "一行目\n二行目\n\x04"},
                              {ITEM_PROMPT_LINE, "2\n"},
                              {NEW_VALUE, "abc\x04\x04"},
                              {ITEM_PROMPT_LINE, "1\n"},
                              {NEW_VALUE, "\x04"},
                              {ITEM_PROMPT_LINE, "\n"},
                              {KEYWORD1_PROMPT, "x\n"},
                              {KEYWORD2_PROMPT, "y\n"},
                              {OPERATOR_PROMPT, "3\n"},
                              {MENU_PROMPT, "3\n"}}),
      yamada_searched() + DIALOG_INTRO + ITEM_PROMPT +
          "\nメール = yamada@example.com\n" + NEW_VALUE + ITEM_PROMPT +
          "\n氏名 = 山田太郎\n" + NEW_VALUE + ITEM_PROMPT +
          "\n会員番号 = 1001\n" + NEW_VALUE + ITEM_PROMPT + "\n" + SEARCH_DONE +
          left_search(t) + main_menu(t) + AFTER_ANSWER + SAVED_AND_ENDED,
      0,
      "会員番号,氏名,メール\r\n"
      ",abc,\"一行目\n二行目\"\r\n"
      "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n");
}

TEST(TerminalEditing, AddsRowsEndedWithCtrlD) {
  const Titles& t = TITLE_ONLY_TITLES;
  const std::string first_field = field_prompt(1, t[0]);
  const std::string second_field = field_prompt(2, t[1]);
  expect_terminal_run("title_only.csv",
                      {{MENU_PROMPT, "2\n"},
                       {first_field, "a\n\x04"},
                       {second_field, "b\nc\n\x04"},
                       {ADD_QUESTION, "1\n"},
                       {first_field, "d\x04\x04"},
                       {second_field, "\x04"},
                       {ADD_QUESTION, "2\n"},
                       {MENU_PROMPT, "3\n"}},
                      main_menu(t) + AFTER_ANSWER + ADD_START +
                          last_row_block("会員番号 = \n氏名 = \n") +
                          field_prompts(t) + ADD_QUESTION + NEXT_ADDED_ROW +
                          last_row_block("会員番号 = a\n氏名 = b\nc\n") +
                          field_prompts(t) + ADD_QUESTION + "\n" +
                          added_message("title_only.csv") + main_menu(t) +
                          AFTER_ANSWER + SAVED_AND_ENDED,
                      0,
                      "会員番号,氏名\r\n"
                      "a,\"b\nc\"\r\n"
                      "d,\r\n");
}

// Ctrl+D at a prompt of one line, in a terminal: a slip, not the end.
const std::string CTRL_D = "\x04";

TEST(TerminalEndKey, AtTheMenuAfterAnUnsavedChangeThenThreeSaves) {
  const Titles& t = MEMBERS_TITLES;
  // Delete 山田's row, leave the search screen, press Ctrl+D at the main
  // menu: the change is still there, and 3 saves it.
  expect_terminal_run("members_utf8.csv",
                      after_searching_yamada({{ROW_PROMPT, "4\n"},
                                              {KEYWORD1_PROMPT, "x\n"},
                                              {KEYWORD2_PROMPT, "y\n"},
                                              {OPERATOR_PROMPT, "3\n"},
                                              {MENU_PROMPT, CTRL_D},
                                              {MENU_PROMPT, "3\n"}}),
                      yamada_searched() + DELETED + SEARCH_DONE +
                          left_search(t) + main_menu(t) + END_KEY_NOTICE +
                          MENU_PROMPT + AFTER_ANSWER + SAVED_AND_ENDED,
                      0,
                      "会員番号,氏名,メール\r\n"
                      "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n");
}

TEST(TerminalEndKey, AtEveryPromptOfOneLineAsksTheSameAgain) {
  const Titles& t = MEMBERS_TITLES;
  // Ctrl+D once at each prompt of one line, then the answer meant: a
  // search for 山田 and 1001 (AND), a change of the name, a row added.
  const std::string field1 = field_prompt(1, t[0]);
  const std::string field2 = field_prompt(2, t[1]);
  const std::string field3 = field_prompt(3, t[2]);
  expect_terminal_run(
      "members_utf8.csv",
      {{MENU_PROMPT, CTRL_D},
       {MENU_PROMPT, "1\n"},
       {KEYWORD1_PROMPT, CTRL_D},
       {KEYWORD1_PROMPT, "山田\n"},
       {KEYWORD2_PROMPT, CTRL_D},
       {KEYWORD2_PROMPT, "1001\n"},
       {OPERATOR_PROMPT, CTRL_D},
       {OPERATOR_PROMPT, "1\n"},
       {ROW_PROMPT, CTRL_D},
       {ROW_PROMPT, "3\n"},
       {ITEM_PROMPT_LINE, CTRL_D},
       {ITEM_PROMPT_LINE, "2\n"},
       {NEW_VALUE, "山田一郎\n" + CTRL_D},
       {ITEM_PROMPT_LINE, "\n"},
       {KEYWORD1_PROMPT, "x\n"},
       {KEYWORD2_PROMPT, "y\n"},
       {OPERATOR_PROMPT, "3\n"},
       {MENU_PROMPT, "2\n"},
       {field1, "1003\n" + CTRL_D},
       {field2, "鈴木\n" + CTRL_D},
       {field3, CTRL_D},
       {ADD_QUESTION, CTRL_D},
       {ADD_QUESTION, "2\n"},
       {MENU_PROMPT, "4\n"}},
      main_menu(t) + END_KEY_NOTICE + MENU_PROMPT + AFTER_ANSWER +
          search_titles(t) + KEYWORD1_PROMPT + KEYWORD1_END_KEY_NOTICE +
          KEYWORD1_PROMPT + KEYWORD2_PROMPT + KEYWORD2_END_KEY_NOTICE +
          KEYWORD2_PROMPT + "\n" + OPERATOR_PROMPT + OPERATOR_END_KEY_NOTICE +
          OPERATOR_PROMPT + "\n" +
          shown_row(t, {green("1001"), green("山田") + "太郎",
                        "yamada@example.com"}) +
          ROW_END_KEY_NOTICE_LAST_ROW + ROW_PROMPT + DIALOG_INTRO +
          ITEM_PROMPT + ITEM_END_KEY_NOTICE_LAST_ROW + ITEM_PROMPT_LINE +
          "\n氏名 = 山田太郎\n" + NEW_VALUE + ITEM_PROMPT + "\n" + SEARCH_DONE +
          left_search(t) + main_menu(t) + AFTER_ANSWER + ADD_START +
          last_row_block("会員番号 = 1002\n"
                         "氏名 = 佐藤花子\n"
                         "メール = sato@example.com\r\n（平日のみ）\n") +
          field_prompts(t) + ADD_QUESTION + ADD_END_KEY_NOTICE + ADD_QUESTION +
          "\n" + added_message("members_utf8.csv") + main_menu(t) +
          AFTER_ANSWER + ENDED_WITHOUT_SAVING,
      0,
      "会員番号,氏名,メール\r\n"
      "1001,山田一郎,yamada@example.com\r\n"
      "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n"
      "1003,鈴木,\r\n");
}

// Each notice names a way from its prompt back to the main menu. Every
// case presses Ctrl+D at one prompt and then types exactly what its notice
// says, and must reach the main menu with the table as the way leaves it;
// the keyword prompts and the add screen also on a table with no rows.
TEST(TerminalEndKey, EachNoticeNamesTheWayBackToTheMainMenu) {
  const Titles& t = MEMBERS_TITLES;
  const Titles& empty_t = TITLE_ONLY_TITLES;
  const std::string members = fixture_bytes("members_utf8.csv");
  const std::string title_only = fixture_bytes("title_only.csv");
  const std::vector<std::string> yamada = {"1001", green("山田") + "太郎",
                                           "yamada@example.com"};
  const std::vector<std::string> row1 = {"1001", "山田太郎",
                                         "yamada@example.com"};
  const std::vector<std::string> row2 = {"1002", "佐藤花子",
                                         "sato@example.com\r\n（平日のみ）"};
  // The way the keyword prompts name, from the first keyword on.
  const std::vector<PtyStep> two_keywords_then_3 = {{KEYWORD1_PROMPT, "x\n"},
                                                    {KEYWORD2_PROMPT, "y\n"},
                                                    {OPERATOR_PROMPT, "3\n"}};
  const auto steps = [](std::vector<PtyStep> first,
                        const std::vector<PtyStep>& then) {
    first.insert(first.end(), then.begin(), then.end());
    first.push_back({MENU_PROMPT, "4\n"});
    return first;
  };
  const std::string ended = AFTER_ANSWER + ENDED_WITHOUT_SAVING;
  const struct {
    const char* name;
    const char* fixture;
    std::vector<PtyStep> steps;  // ending with 4 at the main menu
    std::string out;
    std::string file;
  } cases[] = {
      {"the first keyword", "members_utf8.csv",
       steps({{MENU_PROMPT, "1\n"}, {KEYWORD1_PROMPT, CTRL_D}},
             two_keywords_then_3),
       main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
           KEYWORD1_END_KEY_NOTICE + KEYWORD1_PROMPT + KEYWORD2_PROMPT + "\n" +
           OPERATOR_PROMPT + main_menu(t) + ended,
       members},
      {"the first keyword, no rows", "title_only.csv",
       steps({{MENU_PROMPT, "1\n"}, {KEYWORD1_PROMPT, CTRL_D}},
             two_keywords_then_3),
       main_menu(empty_t) + AFTER_ANSWER + search_titles(empty_t) +
           KEYWORD1_PROMPT + KEYWORD1_END_KEY_NOTICE + KEYWORD1_PROMPT +
           KEYWORD2_PROMPT + "\n" + OPERATOR_PROMPT + main_menu(empty_t) +
           ended,
       title_only},
      {"the second keyword, no rows", "title_only.csv",
       steps({{MENU_PROMPT, "1\n"},
              {KEYWORD1_PROMPT, "x\n"},
              {KEYWORD2_PROMPT, CTRL_D},
              {KEYWORD2_PROMPT, "y\n"},
              {OPERATOR_PROMPT, "3\n"}},
             {}),
       main_menu(empty_t) + AFTER_ANSWER + search_titles(empty_t) +
           KEYWORD1_PROMPT + KEYWORD2_PROMPT + KEYWORD2_END_KEY_NOTICE +
           KEYWORD2_PROMPT + "\n" + OPERATOR_PROMPT + main_menu(empty_t) +
           ended,
       title_only},
      {"the search method", "members_utf8.csv",
       steps({{MENU_PROMPT, "1\n"},
              {KEYWORD1_PROMPT, "山田\n"},
              {KEYWORD2_PROMPT, "z\n"},
              {OPERATOR_PROMPT, CTRL_D},
              {OPERATOR_PROMPT, "3\n"}},
             {}),
       main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
           KEYWORD2_PROMPT + "\n" + OPERATOR_PROMPT + OPERATOR_END_KEY_NOTICE +
           OPERATOR_PROMPT + main_menu(t) + ended,
       members},
      {"a row", "members_utf8.csv",
       steps(after_searching_yamada({{ROW_PROMPT, CTRL_D}}),
             {{ROW_PROMPT, "5\n"}}),
       yamada_searched() + ROW_END_KEY_NOTICE_LAST_ROW + ROW_PROMPT + "\n" +
           main_menu(t) + ended,
       members},
      {"a row and the item number, another row to come", "members_utf8.csv",
       steps({{MENU_PROMPT, "1\n"},
              {KEYWORD1_PROMPT, "\n"},
              {ROW_PROMPT, CTRL_D},
              {ROW_PROMPT, "3\n"},
              {ITEM_PROMPT_LINE, CTRL_D},
              {ITEM_PROMPT_LINE, "\n"},
              {"（平日のみ）\n\n" + ROW_PROMPT, "5\n"}},
             {}),
       main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT + "\n" +
           shown_row(t, row1) + ROW_END_KEY_NOTICE_NEXT_ROW + ROW_PROMPT +
           DIALOG_INTRO + ITEM_PROMPT + ITEM_END_KEY_NOTICE_NEXT_ROW +
           ITEM_PROMPT_LINE + "\n" + shown_row(t, row2) + "\n" + main_menu(t) +
           ended,
       members},
      {"the item number, the last row", "members_utf8.csv",
       steps(after_searching_yamada({{ROW_PROMPT, "3\n"},
                                     {ITEM_PROMPT_LINE, CTRL_D},
                                     {ITEM_PROMPT_LINE, "\n"}}),
             two_keywords_then_3),
       yamada_searched() + DIALOG_INTRO + ITEM_PROMPT +
           ITEM_END_KEY_NOTICE_LAST_ROW + ITEM_PROMPT_LINE + "\n" +
           SEARCH_DONE + left_search(t) + main_menu(t) + ended,
       members},
      {"the add screen's question, no rows: 2 saves at once", "title_only.csv",
       steps({{MENU_PROMPT, "2\n"},
              {field_prompt(1, empty_t[0]), "a\n" + CTRL_D},
              {field_prompt(2, empty_t[1]), CTRL_D},
              {ADD_QUESTION, CTRL_D},
              {ADD_QUESTION, "2\n"}},
             {}),
       main_menu(empty_t) + AFTER_ANSWER + ADD_START +
           last_row_block("会員番号 = \n氏名 = \n") + field_prompts(empty_t) +
           ADD_QUESTION + ADD_END_KEY_NOTICE + ADD_QUESTION + "\n" +
           added_message("title_only.csv") + main_menu(empty_t) + ended,
       "会員番号,氏名\r\na,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_terminal_run(c.fixture, c.steps, c.out, 0, c.file);
  }
}

TEST(TerminalEndKey, TenInARowEndLikeTheEndOfPipedInput) {
  const Titles& t = MEMBERS_TITLES;
  // With nothing changed, nine presses at keyword 1 each get the notice;
  // the tenth ends the run, with status 1. (With changes not yet saved,
  // they are kept first: tests/e2e/session_e2e_test.cpp.)
  std::vector<PtyStep> steps = after_searching_yamada({{ROW_PROMPT, "1\n"}});
  std::string out = yamada_searched() + SEPARATOR_BLOCK + SEARCH_DONE +
                    search_titles(t) + KEYWORD1_PROMPT;
  for (int i = 0; i < 10; ++i) {
    steps.push_back({KEYWORD1_PROMPT, CTRL_D});
    out += i < 9 ? KEYWORD1_END_KEY_NOTICE + KEYWORD1_PROMPT : END_KEY_LINE_END;
  }
  expect_terminal_run("members_utf8.csv", steps, out + INPUT_ENDED, 1,
                      fixture_bytes("members_utf8.csv"));
}

// A table of one row whose memo cell holds `cell`, every cell quoted.
TableFileBytes one_row_table(std::string_view cell) {
  return {"control.csv",
          "名前,メモ\r\n\"1\",\"" + std::string(cell) + "\"\r\n"};
}

// Each control character in a cell, with the keyword キー marked after it:
// in a terminal shown as text, over a pipe written as stored.
TEST(ControlCharacters, ShownInATerminalAndStoredOverAPipe) {
  const Titles t = {"名前", "メモ"};
  const struct {
    const char* name;
    std::string control;  // as the cell holds it
    std::string shown;    // as a terminal gets it
  } cases[] = {
      {"ESC alone",
       "\x1b"
       "c",
       "^[c"},
      {"OSC 52 setting the clipboard", "\x1b]52;c;cm0gLXJmIH4=\x07",
       "^[]52;c;cm0gLXJmIH4=^G"},
      {"CSI moving up and erasing", "\x1b[1A\x1b[2K", "^[[1A^[[2K"},
      {"U+009B, the one-character CSI",
       "\u009b"
       "2J",
       "<U+009B>2J"},
      {"U+202E reversing what follows",
       "\u202e"
       "gnp.exe",
       "<U+202E>gnp.exe"},
      {"DEL", "\x7f", "^?"},
      {"a lone CR", "a\rb", "a^Mb"},
      {"CR LF", "a\r\nb", "a\r\nb"},
      {"TAB", "a\tb", "a\tb"},
  };
  const std::string typed = "1\nキー\n\n2\n4\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TableFileBytes table = one_row_table(c.control + "キー");
    // Answer 2 lists the row again after showing it.
    const auto session = [&t](const std::string& cell) {
      return main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
             KEYWORD2_PROMPT + "\n" + shown_row(t, {"1", cell}) +
             SEPARATOR_BLOCK + row_lines(t, {"1", cell}) + SEPARATOR_BLOCK +
             LISTING_DONE + main_menu(t) + AFTER_ANSWER + ENDED_WITHOUT_SAVING;
    };
    expect_piped_run(table, typed, session(c.control + green("キー")), 0,
                     table.bytes);
    expect_terminal_run(table,
                        {{MENU_PROMPT, "1\n"},
                         {KEYWORD1_PROMPT, "キー\n"},
                         {KEYWORD2_PROMPT, "\n"},
                         {ROW_PROMPT, "2\n"},
                         {MENU_PROMPT, "4\n"}},
                        session(c.shown + green("キー")), 0, table.bytes);
  }
}

// Everywhere a title or a cell reaches the terminal, and a value typed
// with an escape character in it too.
TEST(ControlCharacters, ShownInATerminalWhereverTitlesAndCellsAppear) {
  const TableFileBytes table = {"control.csv",
                                "番号,メモ\x1b[2K\r\n"
                                "1,\"\x1b]0;偽\x07本文\"\r\n"};
  const Titles t = {"番号", "メモ^[[2K"};  // as shown
  const std::string typed_value = "新\x1b[5m値";
  expect_terminal_run(
      table,
      {{MENU_PROMPT, "1\n"},
       {KEYWORD1_PROMPT, "本文\n"},
       {KEYWORD2_PROMPT, "\n"},
       {ROW_PROMPT, "3\n"},
       {ITEM_PROMPT_LINE, "2\n"},
       {NEW_VALUE, typed_value + "\n" + CTRL_D},
       {ITEM_PROMPT_LINE, "\n"},
       {KEYWORD1_PROMPT, "\n"},
       {ROW_PROMPT, "2\n"},
       {MENU_PROMPT, "2\n"},
       {field_prompt(1, t[0]), "2\n" + CTRL_D},
       {field_prompt(2, t[1]), "x\n" + CTRL_D},
       {ADD_QUESTION, "2\n"},
       {MENU_PROMPT, "4\n"}},
      main_menu(t) + AFTER_ANSWER + search_titles(t) + KEYWORD1_PROMPT +
          KEYWORD2_PROMPT + "\n" +
          shown_row(t, {"1", "^[]0;偽^G" + green("本文")}) + DIALOG_INTRO +
          ITEM_PROMPT + "\nメモ^[[2K = ^[]0;偽^G本文\n" + NEW_VALUE +
          ITEM_PROMPT + "\n" + SEARCH_DONE + search_titles(t) +
          KEYWORD1_PROMPT + "\n" + shown_row(t, {"1", "新^[[5m値"}) +
          SEPARATOR_BLOCK + row_lines(t, {"1", "新^[[5m値"}) + SEPARATOR_BLOCK +
          LISTING_DONE + main_menu(t) + AFTER_ANSWER + ADD_START +
          last_row_block("番号 = 1\nメモ^[[2K = 新^[[5m値\n") +
          field_prompts(t) + ADD_QUESTION + "\n" +
          added_message("control.csv") + main_menu(t) + AFTER_ANSWER +
          ENDED_WITHOUT_SAVING,
      0,
      "番号,メモ\x1b[2K\r\n"
      "1," +
          typed_value +
          "\r\n"
          "2,x\r\n");
}

// A file name with ESC, BEL, TAB and a Shift_JIS byte, in the messages
// that name the file: in a terminal shown inert, over a pipe as given.
TEST(ControlCharacters, FileNameShownInertInATerminalAndAsGivenOverAPipe) {
  if (runs_under_launcher()) {
    GTEST_SKIP() << "Windows file names hold no control characters, and the "
                    "refused save needs Linux's file-size limit";
  }
  const std::string name = "名\x1b]0;T\x07\t\x93\x63.csv";
  const std::string shown = "名^[]0;T^G^I\\x93c.csv";

  const std::string missing = "無\x1b[2J\x07\t\x93.csv";
  ScratchDir dir;
  RunOptions options;
  options.working_dir = dir.path();
  RunResult piped = run_piped({missing}, "", options);
  EXPECT_BYTES("", piped.problem);
  EXPECT_BYTES(missing + " は存在しません。\n", piped.out);
  RunResult in_terminal = run_in_pty({missing}, {}, options);
  if (in_terminal.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << in_terminal.problem;
  }
  EXPECT_BYTES("", in_terminal.problem);
  EXPECT_BYTES("無^[[2J^G^I\\x93.csv は存在しません。\n", in_terminal.out);

  const TableFileBytes title_only(name, fixture_bytes("title_only.csv"));
  const auto added = [](const std::string& named) {
    const Titles& t = TITLE_ONLY_TITLES;
    return main_menu(t) + AFTER_ANSWER + ADD_START +
           last_row_block("会員番号 = \n氏名 = \n") + field_prompts(t) +
           ADD_QUESTION + "\n" + added_message(named) + main_menu(t) +
           AFTER_ANSWER + ENDED_WITHOUT_SAVING;
  };
  const std::string saved = "会員番号,氏名\r\n1,2\r\n";
  expect_piped_run(title_only, "2\n1\n\x04\n2\n\x04\n2\n4\n", added(name), 0,
                   saved);
  expect_terminal_run(title_only,
                      {{MENU_PROMPT, "2\n"},
                       {field_prompt(1, TITLE_ONLY_TITLES[0]), "1\n\x04"},
                       {field_prompt(2, TITLE_ONLY_TITLES[1]), "2\n\x04"},
                       {ADD_QUESTION, "2\n"},
                       {MENU_PROMPT, "4\n"}},
                      added(shown), 0, saved);

  // Under a file-size limit smaller than the table, the save is refused.
  const TableFileBytes large(name, fixture_bytes("members_over_1kib.csv"));
  const Titles large_titles = {"会員番号", "氏名", "メール", "備考"};
  const auto refused = [&large_titles](const std::string& named) {
    return main_menu(large_titles) + AFTER_ANSWER +
           save_failed_message(named,
                               "ファイルが大きすぎます（File too large）") +
           main_menu(large_titles) + AFTER_ANSWER + ENDED_WITHOUT_SAVING;
  };
  RunOptions limited;
  limited.prefix = file_size_limit_prefix();
  expect_piped_run(large, "3\n4\n", refused(name), 0, large.bytes, limited);
  expect_terminal_run(large, {{MENU_PROMPT, "3\n"}, {MENU_PROMPT, "4\n"}},
                      refused(shown), 0, large.bytes, limited);
}

}  // namespace
}  // namespace tabrin
