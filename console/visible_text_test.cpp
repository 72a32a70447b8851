/*
 * Checks append_visible_text and visible_name against tables of input and expected output, with a
 * SCOPED_TRACE per row so that a failure names its case. The first table covers escape sequences,
 * C0 and C1 controls, the rules for CR, the bidirectional controls and the neighbouring code
 * points that must stay unchanged. A second test covers a CR at the very end when the caller says
 * an LF follows. The third test covers names, where TAB, LF and CR are made visible too and bytes
 * that are not UTF-8 become "\xNN".
 */
#include "console/visible_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

TEST(VisibleText, ControlsAreShownAndEverythingElseStays) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"ESC",
       "a\x1b"
       "b",
       "a^[b"},
      {"OSC 52 sets the clipboard", "\x1b]52;c;cm0gLXJm\x07",
       "^[]52;c;cm0gLXJm^G"},
      {"OSC 0 sets the window title", "\x1b]0;x\x1b\\", "^[]0;x^[\\"},
      {"CSI moves up and erases", "\x1b[1A\x1b[2K", "^[[1A^[[2K"},
      {"NUL and the other C0 controls", std::string("\0\x01\x1a\x1c\x1f", 5),
       "^@^A^Z^\\^_"},
      {"DEL", "a\x7f", "a^?"},
      {"lone CR", "a\rb", "a^Mb"},
      {"CR LF stays", "a\r\nb", "a\r\nb"},
      {"CR CR LF: only the second is a line end", "a\r\r\n", "a^M\r\n"},
      {"CR at the end", "a\r", "a^M"},
      {"TAB and LF stay", "a\tb\nc", "a\tb\nc"},
      {"U+0080, first of C1", "\u0080", "<U+0080>"},
      {"U+0085, next line", "x\u0085y", "x<U+0085>y"},
      {"U+009B, the one-character CSI", "\u009b2J", "<U+009B>2J"},
      {"U+009F, last of C1", "\u009f", "<U+009F>"},
      {"U+00A0 is no control", "\u00a0", "\u00a0"},
      {"U+202A..U+202E", "\u202a\u202b\u202c\u202d\u202e",
       "<U+202A><U+202B><U+202C><U+202D><U+202E>"},
      {"U+202E reverses what follows", "abc\u202efed", "abc<U+202E>fed"},
      {"U+2066..U+2069", "\u2066\u2067\u2068\u2069",
       "<U+2066><U+2067><U+2068><U+2069>"},
      {"the marks U+061C, U+200E, U+200F", "a\u061cb\u200ec\u200fd",
       "a<U+061C>b<U+200E>c<U+200F>d"},
      {"neighbours stay",
       "\u2029\u202f\u2065\u206a\u200d\u2010\u00ad\u061b\u061d\u0600",
       "\u2029\u202f\u2065\u206a\u200d\u2010\u00ad\u061b\u061d\u0600"},
      {"a mark's lead byte cut off", "a\xd8", "a\xd8"},
      {"Japanese, emoji and a BOM", "\ufeff山田😀ｶﾀｶﾅ", "\ufeff山田😀ｶﾀｶﾅ"},
      {"bytes that are not UTF-8 stay", "a\x9b\xc2", "a\x9b\xc2"},
      {"empty", "", ""},
  };
  // Each row is appended to the same kind of prefixed string, so one loop checks both the
  // conversion and that nothing before it is touched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting `shown` with ">" checks that append_visible_text appends after what `out` already
    // holds rather than replacing it.
    std::string shown = ">";
    append_visible_text(c.text, &shown);
    EXPECT_EQ(">" + c.shown, shown);
  }
}

// For "\r\r" the first CR has a CR after it, not an LF, so it becomes "^M". The second CR is the
// last byte, so line_feed_follows decides that it is a line end and stays.
TEST(VisibleText, CrAtTheEndIsALineEndWhenLineFeedFollows) {
  std::string shown;
  append_visible_text("a\r", &shown, true);
  EXPECT_EQ("a\r", shown);
  shown.clear();
  append_visible_text("\r\r", &shown, true);
  EXPECT_EQ("^M\r", shown);
}

// Unlike append_visible_text, visible_name keeps no line end. CR LF comes out as "^M^J", so a name
// never breaks a line or hides a byte.
TEST(VisibleText, NamesShowEveryControlAndEveryByteThatIsNoUtf8) {
  const struct {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"title and clear-screen sequences", "x\x1b]0;T\x07\x1b[2J.csv",
       "x^[]0;T^G^[[2J.csv"},
      {"TAB, LF, CR LF and DEL", "a\tb\nc\r\nd\x7f", "a^Ib^Jc^M^Jd^?"},
      {"NUL", std::string("a\0b", 3), "a^@b"},
      {"C1 and bidirectional controls", "\u009b\u202e\u061c\u200f",
       "<U+009B><U+202E><U+061C><U+200F>"},
      {"a Shift_JIS name: each byte that is not UTF-8", "\x96\xbc\x91\x4f.csv",
       "\\x96\\xBC\\x91O.csv"},
      {"a cut sequence, a surrogate, an overlong form",
       "\xe5\xad|\xed\xa0\x80|\xc0\xaf",
       "\\xE5\\xAD|\\xED\\xA0\\x80|\\xC0\\xAF"},
      {"Japanese, emoji, spaces and backslashes stay", "C:\\会員 名簿\\😀.csv",
       "C:\\会員 名簿\\😀.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bad byte is judged by decode_utf8 on its own, so each byte of a cut sequence gets its own
    // "\xNN" even where the sequence starts as well-formed.
    EXPECT_EQ(c.shown, visible_name(c.path));
  }
}

}  // namespace
}  // namespace tabrin
