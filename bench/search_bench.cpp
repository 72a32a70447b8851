// The search pass over every row, and the listing of every row that
// follows an empty keyword.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "console/console.h"
#include "console/row_display.h"
#include "screens/search_screen.h"
#include "table/csv_format.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;

Table bench_table() {
  Table table;
  parse_csv(make_table_text(ROWS), &table);
  return table;
}

void BM_FindMatches(benchmark::State& state) {
  Table table = bench_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_matches(table.data, "zephyrine", "", 1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_FindMatches)->Unit(benchmark::kMillisecond);

void BM_FindMatchesJapanese(benchmark::State& state) {
  Table table = bench_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_matches(table.data, "渡辺", "至急", 2));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_FindMatchesJapanese)->Unit(benchmark::kMillisecond);

class NoInput : public InputSource {
 public:
  size_t read_some(char*, size_t) override { return 0; }
  bool is_terminal() const override { return false; }
};

class NullOutput : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
  }
};

void BM_ShowEveryRow(benchmark::State& state) {
  Table table = bench_table();
  NoInput in;
  NullOutput out;
  Console console(in, out);
  for (auto _ : state) {
    for (const Row& row : table.data) {
      show_row(console, table.header, row, "", "");
    }
    console.flush();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_ShowEveryRow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
