// Every text the screens print, each written once. The search screen, the
// modify dialog and the add screen use them, and the main menu shares the
// answer it gives to an invalid choice.
#ifndef TABRIN_SCREENS_SCREEN_TEXTS_H_
#define TABRIN_SCREENS_SCREEN_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// Shared.
inline constexpr std::string_view INVALID_ANSWER = "無効な入力です。もう一度入力してください。";
// 59 hyphen-minus characters.
inline constexpr std::string_view SEPARATOR_LINE = "-----------------------------------------------------------";

// The search screen.
inline constexpr std::string_view KEYWORD1_PROMPT = "キーワード１(ENTERのみで全データ表示) => ";
inline constexpr std::string_view KEYWORD2_PROMPT = "キーワード２ => ";
inline constexpr std::string_view OPERATOR_PROMPT = "1 = AND検索  2 = OR検索  3 = 終了  -> ";
inline constexpr std::string_view NO_MATCH = "対象のデータは存在しません\n";
inline constexpr std::string_view SEARCH_NO_MEMORY = "メモリが足りないため、この検索はできませんでした。";
inline constexpr std::string_view ROW_PROMPT = "1=次のデータ表示  2=次のデータ以降すべて表示 3=データの修正 4=データの削除 5=終了 -> ";
inline constexpr std::string_view DELETED = "データを削除しました\n\n\n";
inline constexpr std::string_view LISTING_DONE = "すべてのデータ検索が終了しました。";
inline constexpr std::string_view LIST_STOPPED = "無効な入力なので中止します。";
inline constexpr std::string_view SEARCH_DONE = "\nデータの検索が終了しました。\n";

// The end-of-input key pressed at a prompt of one line: after what the key
// is for, in red, the whole way from that prompt back to the main menu,
// then on a second line how to end there. A keyword prompt has no way back
// of its own: two keywords that are not blank bring the search method's
// question, whose 3 leaves.
inline constexpr std::string_view KEYWORD1_WAY_BACK = "メインメニューに戻るには、キーワード１とキーワード２に空白以外の文字を入力し、検索方法の質問で 3（終了）を入力してください。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline constexpr std::string_view KEYWORD2_WAY_BACK = "メインメニューに戻るには、ここで空白以外の文字を入力し、検索方法の質問で 3（終了）を入力してください（空白だけのときは、その質問なしに検索します）。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline constexpr std::string_view OPERATOR_WAY_BACK = "メインメニューに戻るには、ここで 3（終了）を入力してください。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
// At the row prompt and the modify dialog's item prompt: after a change
// the next result comes, or after the last one a new search.
inline constexpr std::string_view ROW_WAY_BACK_NEXT_ROW = "メインメニューに戻るには、ここで 5（終了）を入力してください。3（修正）や 4（削除）のあとは次のデータが表示され、そこでも 5 で戻れます。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline constexpr std::string_view ROW_WAY_BACK_LAST_ROW = "メインメニューに戻るには、ここで 5（終了）を入力してください。これが最後のデータなので、3（修正）や 4（削除）のあとは新しい検索になります。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline constexpr std::string_view ITEM_WAY_BACK_NEXT_ROW = "修正を終えるにはここで ENTER だけを押し、次のデータが表示されたら 5（終了）を入力するとメインメニューに戻ります。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
inline constexpr std::string_view ITEM_WAY_BACK_LAST_ROW = "修正を終えるにはここで ENTER だけを押してください。最後のデータなので次は新しい検索になり、キーワード１と２に空白以外の文字を入力して検索方法の質問で 3（終了）を入力すると、メインメニューに戻ります。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了します。";
// At the add screen's question, where 2 leaves and saves at once.
inline constexpr std::string_view ADD_WAY_BACK = "データの追加を終えてメインメニューに戻るには、ここで 2 を入力してください。このとき表全体をすぐに保存します。\nメインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力すると終了しますが、4 を選んでもこの保存は取り消せません。";

// The modify dialog. The item prompt ends in two spaces.
inline constexpr std::string_view MODIFY_INTRO =
    "\n"
    "各項目の入力は複数行入力できます。\n"
    "改行=ENTER、 入力の終了は、Ctrl+D (Linux) または Ctrl+Z (Windows)です。\n"
    "1行のみ入力する場合でも ENTERを押して次にCRRL+〇としてください\n"
    "\n";
inline constexpr std::string_view ITEM_QUESTION = "\n修正する項目番号を入力してください\n";
inline constexpr std::string_view ITEM_PROMPT = "入力終了はENTERのみ ->  ";
inline constexpr std::string_view NEW_VALUE_PROMPT = "新しい値を入力してください:\n";
inline constexpr std::string_view CHANGE_TOO_LARGE = "1 行のデータが 4 GiB を超えるため、この変更は反映できません。";
inline constexpr std::string_view CHANGE_NO_MEMORY = "メモリが足りないため、この変更は反映できませんでした。";

// The add screen.
inline constexpr std::string_view ADD_START = "データを追加します。";
inline constexpr std::string_view LAST_ROW_BEFORE = "\n追加前の最後のデータは\n";
inline constexpr std::string_view LAST_ROW_AFTER = "\nです\n";
inline constexpr std::string_view ADD_KEYS = "\n入力の終了は、Ctrl+D (Linux) または Ctrl+Z (Windows) を押してください:\n\n";
inline constexpr std::string_view ADD_QUESTION = "1 = さらにデータを追加する  2 = データ追加終了 -> ";
inline constexpr std::string_view NEXT_ROW = "次の追加データ入力です。\n";
inline constexpr std::string_view ROW_TOO_LARGE = "1 行のデータが 4 GiB を超えるため、この行は追加できません。";
inline constexpr std::string_view ROW_NO_MEMORY = "メモリが足りないため、この行は追加できませんでした。";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_SCREENS_SCREEN_TEXTS_H_
