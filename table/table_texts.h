// The texts the table floor gives the user: the progress line's names for
// a load and a save, and the reasons a table cannot be loaded or kept
// that no system error gives.
#ifndef TABRIN_TABLE_TABLE_TEXTS_H_
#define TABRIN_TABLE_TABLE_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// What the progress line shows before the percentage.
inline constexpr std::string_view LOADING = "読み込み中";
inline constexpr std::string_view SAVING = "保存中";

// Why a text is no table: a row's cell offsets are 32-bit.
inline constexpr std::string_view ROW_TOO_LARGE_REASON = "4 GiB を超える行があります";
// Why a load stopped: the file at the path is no longer the one opened.
inline constexpr std::string_view REPLACED_WHILE_READING = "読み込んでいる間にファイルが置き換えられました";
// Why no recovery file was written, where the table file cannot write one.
inline constexpr std::string_view NO_RECOVERY_HERE = "この環境では復旧用のファイルを書けません";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_TABLE_TABLE_TEXTS_H_
