// Text from the file or from the user, in the form a terminal shows
// without acting on it. A cell may hold bytes that a terminal obeys: ESC
// sequences that set the clipboard or the window title, move the cursor or
// erase lines, a one-character CSI (U+009B), or a bidirectional control
// that makes what follows read backwards. On a terminal tabrin shows them
// as visible characters instead; the table itself keeps them unchanged.
#ifndef TABRIN_CONSOLE_VISIBLE_TEXT_H_
#define TABRIN_CONSOLE_VISIBLE_TEXT_H_

#include <string>
#include <string_view>

namespace tabrin {

// Appends `text` (UTF-8) to `out` with every control character other than
// TAB and LF made visible:
// - C0 controls and DEL in caret notation: ESC is "^[", NUL "^@", DEL "^?".
//   A CR followed by LF stays as it is (a line end); any other CR is "^M".
//   `line_feed_follows` says whether the text after `text` starts with LF,
//   for a CR at its very end.
// - C1 controls (U+0080..U+009F) and the bidirectional controls (the marks
//   U+061C, U+200E and U+200F, the embeddings and overrides U+202A..U+202E,
//   the isolates U+2066..U+2069) as "<U+XXXX>".
// Everything else, bytes that are not UTF-8 included, is appended as it is.
void append_visible_text(std::string_view text, std::string* out,
                         bool line_feed_follows = false);

// A name that tabrin did not choose, such as a file's path or a user name
// read from another program's lock file, in the form a terminal shows
// without acting on it and that tells every byte apart: each control
// character in caret notation, TAB, LF and CR included ("^I", "^J", "^M");
// C1 and bidirectional controls as "<U+XXXX>", as in append_visible_text;
// each byte that is not part of well-formed UTF-8 as "\xNN" (a Shift_JIS
// name from a Windows archive, say). Everything else stays as it is.
std::string visible_name(std::string_view name);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_VISIBLE_TEXT_H_
