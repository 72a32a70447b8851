// The progress line on a terminal on Linux and other POSIX systems: bytes
// written straight to standard error.
#include <unistd.h>

#include "console/progress_line.h"

namespace tabrin {

std::unique_ptr<ProgressMeter> open_progress_line() {
  if (::isatty(STDERR_FILENO) != 1) {
    return nullptr;
  }
  return std::make_unique<ProgressLine>([](std::string_view line) {
    // Nothing to do about a failed write of a progress line.
    while (!line.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
      if (written <= 0) {
        return;
      }
      line.remove_prefix(static_cast<size_t>(written));
    }
  });
}

}  // namespace tabrin
