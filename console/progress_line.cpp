#include "console/progress_line.h"

#include <algorithm>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <iterator>

#include "text/utf8.h"
#else
#include <unistd.h>
#endif

namespace tabrin {

namespace {

// Wide enough to cover the longest line: a label of five double-width
// characters, a space and "100%".
constexpr std::string_view ERASE_LINE = "\r                    \r";

}  // namespace

ProgressLine::ProgressLine(std::function<void(std::string_view)> write,
                           std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)) {}

void ProgressLine::begin(std::string_view what) {
  end();
  what_ = what;
  started_ = now_();
}

void ProgressLine::advance(uint64_t done, uint64_t total) {
  if (total == 0 || now_() - started_ < QUIET_FOR) {
    return;
  }
  const int percent =
      static_cast<int>(std::min<uint64_t>(100, done * 100 / total));
  if (percent == shown_percent_) {
    return;
  }
  shown_percent_ = percent;
  write_("\r" + what_ + " " + std::to_string(percent) + "%");
}

void ProgressLine::end() {
  if (shown_percent_ >= 0) {
    write_(ERASE_LINE);
    shown_percent_ = -1;
  }
}

#ifdef _WIN32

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

#else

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

#endif

}  // namespace tabrin
