// The progress of a long load or save on one line of standard error: a
// percentage that shows once the task has taken half a second and is
// erased when it ends. Only on a terminal: standard error that goes to a
// file or a pipe gets nothing, so scripted use stays byte for byte the
// same.
#ifndef TABRIN_CONSOLE_PROGRESS_LINE_H_
#define TABRIN_CONSOLE_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "table/progress.h"

namespace tabrin {

class ProgressLine : public ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes its lines through `write`; `now` tells the time (tests give
  // both).
  ProgressLine(std::function<void(std::string_view)> write,
               std::function<Clock::time_point()> now = Clock::now);

  void begin(std::string_view what) override;
  void advance(uint64_t done, uint64_t total) override;
  void end() override;

  // How long a task runs before its progress shows.
  static constexpr std::chrono::milliseconds QUIET_FOR{500};

 private:
  std::function<void(std::string_view)> write_;
  std::function<Clock::time_point()> now_;
  std::string what_;
  Clock::time_point started_;
  int shown_percent_ = -1;  // -1 while nothing is shown
};

// The progress line on the process's standard error when that is a
// terminal, else null.
std::unique_ptr<ProgressMeter> open_progress_line();

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_PROGRESS_LINE_H_
