/*
 * Shows a task's percentage once the task has run for QUIET_FOR, writes a line only when the whole
 * percentage changes, and erases the line when the task ends.
 */
#include "console/progress_line.h"

#include <algorithm>
#include <utility>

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
  // Erases any line left by an earlier task.
  end();
  what_ = what;
  started_ = now_();
}

void ProgressLine::advance(uint64_t done, uint64_t total) {
  if (total == 0 || now_() - started_ < QUIET_FOR) {
    return;
  }
  // Example: done 21 of 200 gives 2100 / 200 = 10; min caps an overshoot at 100.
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

}  // namespace tabrin
