// The search pass over every row, and the listing of every row that
// follows an empty keyword.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/bench_table.h"
#include "console/console.h"
#include "console/row_display.h"
#include "table/csv_format.h"
#include "table/row_search.h"
#include "text/unicode_text.h"

namespace tabrin {
namespace {

constexpr size_t ROWS = 100000;

// The text is built and parsed before the timed loop of each benchmark that calls this.
Table bench_table() {
  Table table;
  parse_csv(make_table_text(ROWS), &table);
  return table;
}

void BM_FindMatches(benchmark::State& state) {
  Table table = bench_table();
  for (auto _ : state) {
    // The matchers are built inside the loop, so their setup is timed along with each pass over
    // every row.
    const KeywordMatcher keyword1("zephyrine");
    const KeywordMatcher keyword2("");
    benchmark::DoNotOptimize(find_matches(table.data, keyword1, keyword2, 1));
  }
  // Items are rows, so the reported rate is rows per second, with all ROWS counted on each pass.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_FindMatches)->Unit(benchmark::kMillisecond);

void BM_FindMatchesJapanese(benchmark::State& state) {
  Table table = bench_table();
  for (auto _ : state) {
    const KeywordMatcher keyword1("渡辺");
    const KeywordMatcher keyword2("至急");
    benchmark::DoNotOptimize(find_matches(table.data, keyword1, keyword2, 2));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_FindMatchesJapanese)->Unit(benchmark::kMillisecond);

// read_some returns 0 and is_terminal returns false, so a Console fill over this ends the input at
// once; the benchmarks only write.
class NoInput : public InputSource {
 public:
  size_t read_some(char*, size_t) override { return 0; }
  bool is_terminal() const override { return false; }
};

// Discards every write; DoNotOptimize keeps the call and its bytes from being removed as unused.
class NullOutput : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
  }
};

// Every row shown with the search's keywords: each cell is lower-cased and
// searched for the marks. `keyword1` is empty for a listing of every row.
void show_every_row(benchmark::State& state, std::string_view keyword1,
                    std::string_view keyword2) {
  Table table = bench_table();
  NoInput in;
  NullOutput out;
  Console console(in, out);
  const KeywordMatcher matcher1(keyword1);
  const KeywordMatcher matcher2(keyword2);
  for (auto _ : state) {
    for (const RowView row : table.data) {
      show_row(console, table.header, row, matcher1, matcher2);
    }
    // Flushing on each pass keeps the buffered tail of the output inside the timed work.
    console.flush();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}

void BM_ShowEveryRow(benchmark::State& state) {
  // With both keywords empty, each row is shown as in a listing of every row.
  show_every_row(state, "", "");
}
BENCHMARK(BM_ShowEveryRow)->Unit(benchmark::kMillisecond);

void BM_ShowEveryRowMarked(benchmark::State& state) {
  // "東京" appears in one of the six places and "co.jp" in every e-mail address, so every row has at
  // least one mark to find.
  show_every_row(state, "東京", "co.jp");
}
BENCHMARK(BM_ShowEveryRowMarked)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrin
