// What the screens make of typed answers: keywords without the blanks
// around them, and numbers written in any script. Answers are UTF-8 lines
// as Console::read_answer gives them.
#ifndef TABRIN_CONSOLE_ANSWERS_H_
#define TABRIN_CONSOLE_ANSWERS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabrin {

// Removes White_Space characters and U+001C..U+001F from both ends.
// U+200B and U+FEFF are kept.
std::string_view trim_keyword(std::string_view text);

// Reads a typed answer as a base-10 integer: White_Space around it is
// ignored, one leading "+" or "-", any Unicode decimal digits (scripts may
// mix), single underscores between digits. Returns nullopt when the answer
// is not such a number. A number too large for int64_t saturates to
// INT64_MAX or INT64_MIN, which no screen accepts.
std::optional<int64_t> parse_number_answer(std::string_view answer);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_ANSWERS_H_
