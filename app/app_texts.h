// The texts the program itself prints around the menus: what earlier runs
// left beside the table, another program that may have it open, the
// unsaved changes kept when a session ends without a choice, and the end
// when memory runs out. Paths and names come in through
// Console::shown_name.
#ifndef TABRIN_APP_APP_TEXTS_H_
#define TABRIN_APP_APP_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// At start, in red: the files an interrupted run left, one line each
// ("  PATH（what it holds）"), between these two lines.
inline constexpr std::string_view LEFTOVERS_FOUND = "以前の tabrin の実行が途中で終わり、次のファイルが残っています。";
inline constexpr std::string_view LEFTOVERS_LEFT_ALONE = "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。";
// What each holds.
inline constexpr std::string_view LEFTOVER_BACKUP = "中断された保存の前の内容";
inline constexpr std::string_view LEFTOVER_NEW_VERSION = "置き換えられないままになった、完全な新しい内容";
inline constexpr std::string_view LEFTOVER_UNFINISHED = "途中で終わった保存の内容（欠けているおそれがあります）";
// Followed by the time it was written, then LEFTOVER_RECOVERY_AFTER.
inline constexpr std::string_view LEFTOVER_RECOVERY_BEFORE = "保存されなかった変更、";
inline constexpr std::string_view LEFTOVER_RECOVERY_AFTER = " の時点";
// After the path of a side file that a tabrin running now holds, in red.
inline constexpr std::string_view LEFTOVER_BEING_WRITTEN = " は、いま別の tabrin が書き込んでいるところです。";

// In red, after the file check and before each save: the table's path,
// then MAY_BE_OPEN, the lock file's path, then the user and the time in
// brackets, then LOCK_FILE_AFTER.
inline constexpr std::string_view MAY_BE_OPEN = " はほかのプログラムで開かれているかもしれません。ロックファイル ";
inline constexpr std::string_view LOCK_FILE_AFTER = "があります。";

// In red, once the unsaved changes are in a recovery file: the text before
// the file's path, then after it.
inline constexpr std::string_view RECOVERY_WRITTEN_BEFORE = "保存していない変更を ";
inline constexpr std::string_view RECOVERY_WRITTEN_AFTER = " に残しました。";
// In red, when they could not be kept, followed by the reason and "。".
inline constexpr std::string_view RECOVERY_FAILED = "保存していない変更を残せませんでした: ";

// In red, when the program cannot go on (memory ran out), followed by
// what ran out.
inline constexpr std::string_view CANNOT_GO_ON = "処理を続けられないため終了します: ";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_APP_APP_TEXTS_H_
