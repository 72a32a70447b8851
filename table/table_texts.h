// The texts the table floor gives the user: the progress line's names for
// a load and a save. Why something failed the table floor keeps as causes
// (files/status.h), which the program words where it prints them.
#ifndef TABRIN_TABLE_TABLE_TEXTS_H_
#define TABRIN_TABLE_TABLE_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// What the progress line shows before the percentage.
inline constexpr std::string_view LOADING = "読み込み中";
inline constexpr std::string_view SAVING = "保存中";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_TABLE_TABLE_TEXTS_H_
