// Decoding a loaded file: the strict UTF-8 check that every load runs, and
// the Shift_JIS decoder that a file which is not UTF-8 goes through.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "bench/vector_level.h"
#include "text/shift_jis.h"
#include "text/utf8.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;

// At each vector level the processor has (0 plain C++, 1 SSE2, 2 AVX2).
void BM_ValidUtf8Length(benchmark::State& state) {
  const BenchVectorLevel level(state);
  if (!level.supported()) {
    return;
  }
  const std::string text = make_table_text(ROWS);
  for (auto _ : state) {
    benchmark::DoNotOptimize(valid_utf8_length(text));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidUtf8Length)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DecodeShiftJis(benchmark::State& state) {
  const std::string bytes = to_shift_jis(make_table_text(ROWS));
  std::string out;
  for (auto _ : state) {
    out.clear();
    ShiftJisDecoder decoder = ShiftJisDecoder::shift_jis();
    size_t bad_byte_pos = 0;
    benchmark::DoNotOptimize(decoder.feed(bytes, &out, &bad_byte_pos));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
