// The texts the console itself prints. The end-of-input key names the
// platform's own: Ctrl+D on Linux, Ctrl+Z on Windows.
#ifndef TABRIN_CONSOLE_CONSOLE_TEXTS_H_
#define TABRIN_CONSOLE_CONSOLE_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// The end-of-input key pressed at a prompt of one line: the red notice
// starts with what the key is for, naming the platform's key; the prompt
// adds the way back to the main menu (EndKeyNotice).
#ifdef _WIN32
inline constexpr std::string_view END_KEY_ENDS_VALUES = "Ctrl+Z は複数行の値を終わらせるときだけ使います。";
inline constexpr std::string_view END_KEY_ENDS_NEW_VALUE = "Ctrl+Z は、項目番号を入力したあとの新しい値を終わらせるときに使います。";
// Ctrl+Z counts once Enter is pressed after it: the cursor is on a new
// line already.
inline constexpr std::string_view BEFORE_END_KEY_NOTICE = "";
#else
inline constexpr std::string_view END_KEY_ENDS_VALUES = "Ctrl+D は複数行の値を終わらせるときだけ使います。";
inline constexpr std::string_view END_KEY_ENDS_NEW_VALUE = "Ctrl+D は、項目番号を入力したあとの新しい値を終わらせるときに使います。";
// Ctrl+D leaves the cursor after the prompt.
inline constexpr std::string_view BEFORE_END_KEY_NOTICE = "\n";
#endif

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_CONSOLE_CONSOLE_TEXTS_H_
