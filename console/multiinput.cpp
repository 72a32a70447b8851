/*
 * Reads a multi-line value and trims the line ends after it.
 */
#include "console/multiinput.h"

namespace tabrin {

std::string multiinput(Console& console) {
  return strip_final_line_ends(console.read_to_end_mark());
}

std::string strip_final_line_ends(std::string text) {
  // Decided once: "a\r\n\n" loses only its LFs, leaving "a\r".
  const bool ends_with_crlf = text.ends_with("\r\n");
  while (!text.empty() &&
         (text.back() == '\n' || (ends_with_crlf && text.back() == '\r'))) {
    text.pop_back();
  }
  return text;
}

}  // namespace tabrin
