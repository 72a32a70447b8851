// Runs a benchmark at the vector level its argument names: 0 plain C++,
// 1 SSE2, 2 AVX2, as far as the processor has them. A level it lacks
// skips the benchmark; the best level is back in use afterwards.
#ifndef TABRIN_BENCH_VECTOR_LEVEL_H_
#define TABRIN_BENCH_VECTOR_LEVEL_H_

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "text/vector_scan.h"

namespace tabrin {

class BenchVectorLevel {
 public:
  explicit BenchVectorLevel(benchmark::State& state)
      : levels_(supported_vector_levels()) {
    const auto level = static_cast<size_t>(state.range(0));
    if (level >= levels_.size()) {
      state.SkipWithError("level not supported here");
      return;
    }
    use_vector_level_for_testing(levels_[level]);
    state.SetLabel(vector_level_name(levels_[level]));
    supported_ = true;
  }
  BenchVectorLevel(const BenchVectorLevel&) = delete;
  BenchVectorLevel& operator=(const BenchVectorLevel&) = delete;
  ~BenchVectorLevel() { use_vector_level_for_testing(levels_.back()); }

  bool supported() const { return supported_; }

 private:
  std::vector<VectorLevel> levels_;
  bool supported_ = false;
};

}  // namespace tabrin

#endif  // TABRIN_BENCH_VECTOR_LEVEL_H_
