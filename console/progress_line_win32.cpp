// The progress line on a Windows console, written in UTF-16 with
// WriteConsoleW, as the rest of the console's output.
#include <windows.h>

#include <iterator>

#include "console/progress_line.h"
#include "text/utf8.h"

namespace tabrin {

std::unique_ptr<ProgressMeter> open_progress_line() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || error == nullptr ||
      !GetConsoleMode(error, &mode)) {
    return nullptr;
  }
  return std::make_unique<ProgressLine>([error](std::string_view line) {
    // Without allocating: the line is erased from a destructor.
    char16_t units[64];
    while (!line.empty()) {
      size_t used = 0;
      const size_t count = utf8_to_utf16(line, units, std::size(units), &used);
      DWORD written = 0;
      WriteConsoleW(error, reinterpret_cast<const wchar_t*>(units),
                    static_cast<DWORD>(count), &written, nullptr);
      line.remove_prefix(used);
    }
  });
}

}  // namespace tabrin
