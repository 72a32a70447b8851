// The texts the console itself prints. The end-of-input key names the
// platform's own: Ctrl+D on Linux, Ctrl+Z on Windows.
#ifndef TABRIN_CONSOLE_CONSOLE_TEXTS_H_
#define TABRIN_CONSOLE_CONSOLE_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// The end-of-input key pressed at a prompt of one line, in red. It names
// both ways out, so that nobody leaves with 4 thinking it keeps changes.
#ifdef _WIN32
inline constexpr std::string_view END_KEY_AT_PROMPT = "Ctrl+Z は複数行の値を終わらせるときだけ使います。終了するには、メインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力してください。";
// Ctrl+Z counts once Enter is pressed after it: the cursor is on a new
// line already.
inline constexpr std::string_view BEFORE_END_KEY_NOTICE = "";
#else
inline constexpr std::string_view END_KEY_AT_PROMPT = "Ctrl+D は複数行の値を終わらせるときだけ使います。終了するには、メインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力してください。";
// Ctrl+D leaves the cursor after the prompt.
inline constexpr std::string_view BEFORE_END_KEY_NOTICE = "\n";
#endif

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_CONSOLE_CONSOLE_TEXTS_H_
