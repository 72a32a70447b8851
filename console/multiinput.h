// Cell values of one or more lines typed at the console. The user ends a
// value with the end-of-input key; the console stays usable afterwards.
#ifndef TABRIN_CONSOLE_MULTIINPUT_H_
#define TABRIN_CONSOLE_MULTIINPUT_H_

#include <string>

#include "console/console.h"

namespace tabrin {

// Reads to the end-of-input mark and returns the text without its final
// line ends (see strip_final_line_ends). Prints nothing: the caller says
// which keys end the value.
std::string multiinput(Console& console);

// When the text ends in CR LF, removes every CR and LF from its end;
// otherwise removes only the LFs at its end, so a lone final CR stays.
// Line ends inside the text, and blanks anywhere, stay.
std::string strip_final_line_ends(std::string text);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_MULTIINPUT_H_
