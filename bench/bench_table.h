// Tables for the micro-benchmarks, made in memory so that the benchmarks
// need no files: the same shape as bench/gen_table.py writes (ten columns
// of ids, Japanese names, addresses, e-mail addresses, numbers and notes,
// about 160 bytes a row, one note in twenty quoted with a comma, doubled
// quotes and a CR LF), the same bytes on every run.
#ifndef TABRIN_BENCH_BENCH_TABLE_H_
#define TABRIN_BENCH_BENCH_TABLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tabrin {

// The keyword that a handful of rows hold in their note, in varying case.
inline constexpr std::string_view BENCH_KEYWORD = "Zephyrine";

// A title row and `rows` data rows as UTF-8 CSV, as tabrin saves it.
std::string make_table_text(size_t rows);

// The same text in Shift_JIS. Every character of the tables is in JIS X
// 0208, so nothing is lost.
std::string to_shift_jis(std::string_view utf8);

}  // namespace tabrin

#endif  // TABRIN_BENCH_BENCH_TABLE_H_
