// The hash of a file's bytes that every load and save computes, fed in
// pieces of the size a load reads and a save writes, at each vector level
// the processor has (0 plain C++, 1 SSE2, 2 AVX2).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "table/content_hash.h"
#include "text/vector_scan.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;
constexpr size_t PIECE_BYTES = 1 << 20;

void BM_ContentHash(benchmark::State& state) {
  const std::vector<VectorLevel> levels = supported_vector_levels();
  const auto level = static_cast<size_t>(state.range(0));
  if (level >= levels.size()) {
    state.SkipWithError("level not supported here");
    return;
  }
  use_vector_level_for_testing(levels[level]);
  state.SetLabel(vector_level_name(levels[level]));
  const std::string text = make_table_text(ROWS);
  const std::string_view all = text;
  for (auto _ : state) {
    ContentHash hash;
    for (size_t at = 0; at < all.size(); at += PIECE_BYTES) {
      hash.add(all.substr(at, std::min(PIECE_BYTES, all.size() - at)));
    }
    benchmark::DoNotOptimize(hash.value());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
  use_vector_level_for_testing(levels.back());
}
BENCHMARK(BM_ContentHash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
