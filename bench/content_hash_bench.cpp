// The hash of a file's bytes that every load and save computes, fed in
// pieces of the size a load reads and a save writes, at each vector level
// the processor has (0 plain C++, 1 SSE2, 2 AVX2).
#include <algorithm>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "bench/vector_level.h"
#include "files/content_hash.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;
constexpr size_t PIECE_BYTES = 1 << 20;

void BM_ContentHash(benchmark::State& state) {
  const BenchVectorLevel level(state);
  if (!level.supported()) {
    return;
  }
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
}
BENCHMARK(BM_ContentHash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
