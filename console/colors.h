// The colour codes tabrin writes: green marks search matches, red marks
// messages. They are written whatever the terminal is.
#ifndef TABRIN_CONSOLE_COLORS_H_
#define TABRIN_CONSOLE_COLORS_H_

#include <string_view>

namespace tabrin::bcolors {

inline constexpr std::string_view GREEN = "\x1b[92m";
inline constexpr std::string_view RED = "\x1b[91m";
inline constexpr std::string_view RESET = "\x1b[0m";

}  // namespace tabrin::bcolors

#endif  // TABRIN_CONSOLE_COLORS_H_
