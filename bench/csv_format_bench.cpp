// Splitting a loaded text into rows, and writing the table back out.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "table/csv_format.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;

void BM_ParseCsv(benchmark::State& state) {
  const std::string text = make_table_text(ROWS);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;  // parse_csv takes the text over
    Table table;
    state.ResumeTiming();
    benchmark::DoNotOptimize(parse_csv(std::move(copy), &table).ok());
    state.PauseTiming();
    table = Table();  // the teardown is not parsing
    state.ResumeTiming();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond);

// Counts the bytes it is given, as a file would take them.
class CountingSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    bytes_ += bytes.size();
    return Status();
  }
  size_t bytes_ = 0;
};

void BM_FormatCsv(benchmark::State& state) {
  const std::string text = make_table_text(ROWS);
  Table table;
  parse_csv(text, &table);
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(format_csv(table.header, table.data, sink).ok());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
