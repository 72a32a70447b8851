// Lower-casing cell text for the search, the ASCII and the Japanese case.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "text/unicode_text.h"

namespace tabrin {
namespace {

void lower_cells(benchmark::State& state, std::string_view cell) {
  std::string out(lower_full_bound(cell.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(lower_full_to(cell, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * cell.size()));
}

void BM_LowerAscii(benchmark::State& state) {
  lower_cells(state, "Kenichi.Takahashi123@Example.CO.JP");
}
BENCHMARK(BM_LowerAscii);

void BM_LowerJapanese(benchmark::State& state) {
  lower_cells(state, "横浜市西区みなとみらい7-26-7 タカハシ ケンイチ");
}
BENCHMARK(BM_LowerJapanese);

// Characters that do change: Greek with a final sigma, full-width Latin.
void BM_LowerChanging(benchmark::State& state) {
  lower_cells(state, "ΟΔΥΣΣΕΥΣ ＡＢＣＤ Straße");
}
BENCHMARK(BM_LowerChanging);

}  // namespace
}  // namespace tabrin
