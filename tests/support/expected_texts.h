// What the tests expect tabrin to print, written out here rather than
// taken from the program, so that a changed text or colour code fails them.
// The unit tests of the screens and the end-to-end tests share them. The
// help text, which names the build's documentation, is in
// expected_help_text.h.
#ifndef TABRIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TABRIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace tabrin {

inline const std::string GREEN = "\x1b[92m";
inline const std::string RED = "\x1b[91m";
inline const std::string RESET = "\x1b[0m";

inline std::string red(std::string_view text) {
  return RED + std::string(text) + RESET + "\n";
}

inline std::string green(std::string_view text) {
  return GREEN + std::string(text) + RESET;
}

using Titles = std::vector<std::string>;

// The fixed texts, each on one line as the user sees it.
// clang-format off

// The main menu.
inline const std::string MENU_PROMPT = "1 = 検索／修正／削除   2 = 追加  3 = 上書きして終了  4 = 上書きせずに終了-> ";

// One main-menu cycle up to its prompt, listing `titles`.
inline std::string main_menu(const Titles& titles) {
  std::string text =
      "\n"
      "このファイルの表題（1行目に格納されているデータ）は下記のとおりです。\n"
      "検索はすべての項目について縦断的に行います。\n"
      "\n";
  for (size_t i = 0; i < titles.size(); ++i) {
    text += std::to_string(i + 1) + " = " + titles[i] + "\n";
  }
  return text + "\n" + MENU_PROMPT;
}

// The line printed after every main-menu answer.
inline const std::string AFTER_ANSWER = "\n";
inline const std::string SAVED_AND_ENDED = "データを上書きして終了しました\n";
inline const std::string ENDED_WITHOUT_SAVING = "\nデータを変更せず、上書きせずに終了しました。\n\n";
inline const std::string INVALID_ANSWER = red("無効な入力です。もう一度入力してください。");
inline const std::string INPUT_ENDED = red("入力が終了したため、ファイルを上書きせずに終了しました。");
// The end-of-input key pressed at a prompt of one line, on a terminal or
// a Windows console: a red notice, the platform's key and then what the
// prompt says about it. Ctrl+D leaves the cursor after the prompt, so the
// notice starts a new line; Ctrl+Z counts once Enter has opened one.
inline const std::string MENU_END_KEY = " は複数行の値を終わらせるときだけ使います。終了するには、メインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力してください。";
inline const std::string CTRL_D_AT_PROMPT = "Ctrl+D" + MENU_END_KEY;
inline const std::string CTRL_Z_AT_PROMPT = "Ctrl+Z" + MENU_END_KEY;
#ifdef _WIN32
inline const std::string END_KEY = "Ctrl+Z";
inline const std::string END_KEY_LINE_END = "";
#else
inline const std::string END_KEY = "Ctrl+D";
inline const std::string END_KEY_LINE_END = "\n";
#endif
inline std::string end_key_notice(std::string_view after_key) {
  return END_KEY_LINE_END + red(END_KEY + std::string(after_key));
}
// At the main menu.
inline const std::string END_KEY_NOTICE = end_key_notice(MENU_END_KEY);
// At the other prompts: the way back to the main menu from each, and the
// way out from there.
inline const std::string QUIT_AT_MENU = "\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline const std::string ONLY_ENDS_VALUES = " は複数行の値を終わらせるときだけ使います。";
inline const std::string KEYWORD1_END_KEY_NOTICE = end_key_notice(ONLY_ENDS_VALUES + "メインメニューに戻るには、キーワード１とキーワード２に空白以外の文字を入力し、検索方法の質問で 3（終了）を入力してください。" + QUIT_AT_MENU);
inline const std::string KEYWORD2_END_KEY_NOTICE = end_key_notice(ONLY_ENDS_VALUES + "メインメニューに戻るには、ここで空白以外の文字を入力し、検索方法の質問で 3（終了）を入力してください（空白だけのときは、その質問なしに検索します）。" + QUIT_AT_MENU);
inline const std::string OPERATOR_END_KEY_NOTICE = end_key_notice(ONLY_ENDS_VALUES + "メインメニューに戻るには、ここで 3（終了）を入力してください。" + QUIT_AT_MENU);
inline const std::string ROW_END_KEY_NOTICE_NEXT_ROW = end_key_notice(ONLY_ENDS_VALUES + "メインメニューに戻るには、ここで 5（終了）を入力してください。3（修正）や 4（削除）のあとは次のデータが表示され、そこでも 5 で戻れます。" + QUIT_AT_MENU);
inline const std::string ROW_END_KEY_NOTICE_LAST_ROW = end_key_notice(ONLY_ENDS_VALUES + "メインメニューに戻るには、ここで 5（終了）を入力してください。これが最後のデータなので、3（修正）や 4（削除）のあとは新しい検索になります。" + QUIT_AT_MENU);
inline const std::string ITEM_END_KEY_NOTICE_NEXT_ROW = end_key_notice(" は、項目番号を入力したあとの新しい値を終わらせるときに使います。修正を終えるにはここで ENTER だけを押し、次のデータが表示されたら 5（終了）を入力するとメインメニューに戻ります。" + QUIT_AT_MENU);
inline const std::string ITEM_END_KEY_NOTICE_LAST_ROW = end_key_notice(" は、項目番号を入力したあとの新しい値を終わらせるときに使います。修正を終えるにはここで ENTER だけを押してください。最後のデータなので次は新しい検索になり、キーワード１と２に空白以外の文字を入力して検索方法の質問で 3（終了）を入力すると、メインメニューに戻ります。" + QUIT_AT_MENU);
inline const std::string ADD_END_KEY_NOTICE = end_key_notice(ONLY_ENDS_VALUES + "データの追加を終えてメインメニューに戻るには、ここで 2 を入力してください。このとき表全体をすぐに保存します。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了しますが、4 を選んでもこの保存は取り消せません。");

// What a spreadsheet program's lock-file notice ends with: the next step,
// at the start or before a save.
#ifdef _WIN32
inline const std::string LOCK_NEXT_AT_START = "メインメニューで 3 を入力する前に、そのプログラムでファイルを閉じてください。開いたままでは保存できません。";
#else
inline const std::string LOCK_NEXT_AT_START = "メインメニューで 3 を入力する前に、そのプログラムでファイルを閉じてください。tabrin が警告できるのは、そのプログラムが先に保存したときだけです。";
#endif
inline const std::string LOCK_NEXT_AT_SAVE = "そのプログラムでは保存せずにファイルを閉じてください。そこで保存すると、tabrin が保存した内容は上書きされます。";

// A file that no encoding reads: where the reading as `encoding` stopped,
// and the line that says what the file is, if any.
inline std::string unreadable_message(std::string_view path, std::string_view encoding, int line, int byte_number,
                                      std::string_view what_it_is = "") {
  std::string text = std::string(path) + " は UTF-8 としても Shift_JIS としても読み込めません。" + std::string(encoding) +
                     " として読むと " + std::to_string(line) + " 行目（" + std::to_string(byte_number) +
                     " バイト目）で読めなくなります。";
  if (!what_it_is.empty()) {
    text += "\n" + std::string(what_it_is);
  }
  return red(text);
}

// The last line in a console window of tabrin's own, on Windows.
inline const std::string PRESS_ENTER_TO_CLOSE = "Enter キーを押すと閉じます。";

inline std::string no_title_message(std::string_view path) {
  return red(std::string(path) + " には表題行がありません。1行目に各項目のタイトルをカンマ（\",\"）で区切って書いてください。");
}

inline std::string save_failed_message(std::string_view path, std::string_view reason) {
  return red(std::string(path) + " に保存できませんでした: " + std::string(reason) + "。ファイルは保存前の内容のままです。");
}

// Another program changed the file after it was loaded: after 3, and
// after the add screen.
inline std::string changed_message(std::string_view path) {
  return red(std::string(path) + " は、読み込んだ後に別のプログラムで変更されています。今保存すると、その変更は上書きされて失われます。それでも上書きして保存するには、メインメニューでもう一度 3 を入力してください。");
}

inline std::string rows_not_saved_message(std::string_view path) {
  return red(std::string(path) + " は、読み込んだ後に別のプログラムで変更されているため、追加したデータはまだ保存していません。その変更を上書きして保存するには、メインメニューで 3 を入力してください。");
}

inline std::string added_message(std::string_view path) {
  return std::string(path) + " にデータを追加しました。\n";
}

// The search screen.
inline const std::string SEPARATOR_LINE(59, '-');
inline const std::string SEPARATOR_BLOCK = "\n" + SEPARATOR_LINE + "\n\n";
inline const std::string KEYWORD1_PROMPT = "キーワード１(ENTERのみで全データ表示) => ";
inline const std::string KEYWORD2_PROMPT = "キーワード２ => ";
inline const std::string OPERATOR_PROMPT = "1 = AND検索  2 = OR検索  3 = 終了  -> ";
inline const std::string ROW_PROMPT = "1=次のデータ表示  2=次のデータ以降すべて表示 3=データの修正 4=データの削除 5=終了 -> ";
inline const std::string NO_MATCH = red("対象のデータは存在しません\n");
inline const std::string SEARCH_NO_MEMORY = red("メモリが足りないため、この検索はできませんでした。");
inline const std::string SEARCH_DONE = red("\nデータの検索が終了しました。\n");
inline const std::string LISTING_DONE = red("すべてのデータ検索が終了しました。") + "\n";
inline const std::string LIST_STOPPED = red("無効な入力なので中止します。") + "\n";
inline const std::string DELETED = "データを削除しました\n\n\n";

// The title list that opens every search cycle.
inline std::string search_titles(const Titles& titles) {
  std::string text;
  for (size_t i = 0; i < titles.size(); ++i) {
    text += std::to_string(i + 1) + ". " + titles[i] + "\n";
  }
  return text + "\n";
}

// The modify dialog.
inline const std::string DIALOG_INTRO =
    "\n"
    "各項目の入力は複数行入力できます。\n"
    "改行=ENTER、 入力の終了は、Ctrl+D (Linux) または Ctrl+Z (Windows)です。\n"
    "1行のみ入力する場合でも ENTERを押して次にCRRL+〇としてください\n"
    "\n";
// The item prompt ends in two spaces.
inline const std::string ITEM_PROMPT_LINE = "入力終了はENTERのみ ->  ";
inline const std::string ITEM_PROMPT = "\n修正する項目番号を入力してください\n" + ITEM_PROMPT_LINE;
inline const std::string NEW_VALUE = "新しい値を入力してください:\n";

// The add screen.
inline const std::string ADD_QUESTION = "1 = さらにデータを追加する  2 = データ追加終了 -> ";
inline const std::string ADD_START = red("データを追加します。");
inline const std::string NEXT_ADDED_ROW = "\n" + SEPARATOR_LINE + "\n次の追加データ入力です。\n";

// The block before a new row: the last row as title lines.
inline std::string last_row_block(std::string_view lines) {
  return red("\n追加前の最後のデータは\n") + std::string(lines) + red("\nです\n") +
         "\n入力の終了は、Ctrl+D (Linux) または Ctrl+Z (Windows) を押してください:\n\n";
}

// clang-format on

// The line before each value of a new row; it ends in a space.
inline std::string field_prompt(size_t number, std::string_view title) {
  return std::to_string(number) + " . " + std::string(title) + " : \n";
}

inline std::string field_prompts(const Titles& titles) {
  std::string text;
  for (size_t i = 0; i < titles.size(); ++i) {
    text += field_prompt(i + 1, titles[i]);
  }
  return text;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_
