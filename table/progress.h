// How far a long load or save has come, for whoever shows it.
#ifndef TABRIN_TABLE_PROGRESS_H_
#define TABRIN_TABLE_PROGRESS_H_

#include <cstdint>
#include <string_view>

namespace tabrin {

class ProgressMeter {
 public:
  virtual ~ProgressMeter() = default;
  // A task begins: `what` says which, for the user ("読み込み中").
  virtual void begin(std::string_view what) = 0;
  // `done` of about `total` bytes are read or written.
  virtual void advance(uint64_t done, uint64_t total) = 0;
  // The task is over, whether it succeeded or not.
  virtual void end() = 0;
};

// Begins a task on construction and ends it when it goes; does nothing
// without a meter.
class ProgressTask {
 public:
  ProgressTask(ProgressMeter* meter, std::string_view what) : meter_(meter) {
    if (meter_ != nullptr) {
      meter_->begin(what);
    }
  }
  ProgressTask(const ProgressTask&) = delete;
  ProgressTask& operator=(const ProgressTask&) = delete;
  ~ProgressTask() {
    if (meter_ != nullptr) {
      meter_->end();
    }
  }
  void advance(uint64_t done, uint64_t total) {
    if (meter_ != nullptr) {
      meter_->advance(done, total);
    }
  }

 private:
  ProgressMeter* meter_;
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_PROGRESS_H_
