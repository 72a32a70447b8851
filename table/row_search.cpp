#include "table/row_search.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "text/vector_scan.h"

namespace tabrin {

namespace {

// The texts that rows are searched in (`row_str`: the cells joined by
// single spaces, lower-cased), made for many rows at once, each followed
// by the byte 0xFF. No UTF-8 text holds that byte, neither a cell (which
// may hold line feeds) nor a keyword, so no match runs from one row into
// the next, and each 0xFF marks a row's end; and being no character, it
// is no letter and hides none, so lower-casing the rows together gives
// each row what lower-casing it alone gives.
constexpr char ROW_END = '\xFF';

class RowTexts {
 public:
  static constexpr size_t BATCH_BYTES = 1 << 20;

  explicit RowTexts(const RowList& data) : rows_(data) {}

  bool full() const { return joined_size_ >= BATCH_BYTES; }
  size_t row_count() const { return ids_.size(); }
  RowId id(size_t row) const { return ids_[row]; }

  void add(RowId id) {
    ids_.push_back(id);
    rows_.read(
        id,
        [this](std::string_view cells, const char*) {
          copy_commas_as_spaces(cells.data(), cells.size(), room(cells.size()));
        },
        [this](RowView row) { add_cells(row); });
    *room(1) = ROW_END;
  }

  // The lower case of the rows added since the last clear().
  std::string_view lower() {
    const size_t bound = lower_full_bound(joined_size_);
    if (lowered_.size() < bound) {
      lowered_.resize(bound);
    }
    char* const end = lower_full_to(
        std::string_view(joined_.get(), joined_size_), lowered_.data());
    return std::string_view(lowered_.data(),
                            static_cast<size_t>(end - lowered_.data()));
  }

  void clear() {
    joined_size_ = 0;
    ids_.clear();
  }

 private:
  // Room for `bytes` more bytes of joined text, counted as written.
  char* room(size_t bytes) {
    if (joined_room_ - joined_size_ < bytes) {
      const size_t new_room =
          std::max(joined_size_ + bytes, BATCH_BYTES + (BATCH_BYTES >> 2));
      std::unique_ptr<char[]> grown(
          new char[std::max(new_room, 2 * joined_room_)]);
      if (joined_size_ > 0) {
        std::memcpy(grown.get(), joined_.get(), joined_size_);
      }
      joined_ = std::move(grown);
      joined_room_ = std::max(new_room, 2 * joined_room_);
    }
    char* const at = joined_.get() + joined_size_;
    joined_size_ += bytes;
    return at;
  }

  void add_cells(RowView row) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) {
        *room(1) = ' ';
      }
      const std::string_view cell = row[i];
      if (!cell.empty()) {
        std::memcpy(room(cell.size()), cell.data(), cell.size());
      }
    }
  }

  RowReader rows_;
  std::unique_ptr<char[]> joined_;
  size_t joined_size_ = 0;
  size_t joined_room_ = 0;
  std::string lowered_;
  std::vector<RowId> ids_;
};

// A row found in a batch: its number in the batch and its text.
struct FoundRow {
  size_t row;
  std::string_view text;
};

// The rows of a batch (rows each ended by ROW_END) in which the
// keyword occurs, in order, each once.
std::vector<FoundRow> rows_with(const KeywordMatcher& keyword,
                                std::string_view rows) {
  std::vector<FoundRow> found;
  size_t row = 0;
  size_t row_begin = 0;  // of row `row`
  while (row_begin < rows.size()) {
    const size_t hit = keyword.find_in(rows.substr(row_begin));
    if (hit == std::string_view::npos) {
      break;
    }
    const size_t at = row_begin + hit;
    size_t row_end = rows.find(ROW_END, row_begin);
    while (row_end < at) {
      row_begin = row_end + 1;
      ++row;
      row_end = rows.find(ROW_END, row_begin);
    }
    found.push_back({row, rows.substr(row_begin, row_end - row_begin)});
    row_begin = row_end + 1;
    ++row;
  }
  return found;
}

// Adds the ids of the batch's matching rows to *results.
void match_batch(RowTexts& batch, const KeywordMatcher& keyword1,
                 const KeywordMatcher& keyword2, int64_t op,
                 RowIdRuns* results) {
  const std::string_view rows = batch.lower();
  const std::vector<FoundRow> with1 = rows_with(keyword1, rows);
  if (op == 1) {
    for (const FoundRow& found : with1) {
      if (keyword2.empty() || keyword2.occurs_in(found.text)) {
        results->push_back(batch.id(found.row));
      }
    }
    return;
  }
  const std::vector<FoundRow> with2 =
      keyword2.empty() ? std::vector<FoundRow>() : rows_with(keyword2, rows);
  // Both in batch order: merge them.
  size_t i = 0;
  size_t k = 0;
  while (i < with1.size() || k < with2.size()) {
    size_t row;
    if (k == with2.size() ||
        (i < with1.size() && with1[i].row <= with2[k].row)) {
      row = with1[i].row;
      if (k < with2.size() && with2[k].row == row) {
        ++k;
      }
      ++i;
    } else {
      row = with2[k++].row;
    }
    results->push_back(batch.id(row));
  }
}

// The matching rows among `ids`.
RowIdRuns match_rows(const RowList& data, const RowIdRuns& ids,
                     const KeywordMatcher& keyword1,
                     const KeywordMatcher& keyword2, int64_t op) {
  RowIdRuns results;
  RowTexts batch(data);
  for (const RowIdRuns::Run& run : ids.runs()) {
    for (RowId id = run.begin; id < run.end; ++id) {
      batch.add(id);
      if (batch.full()) {
        match_batch(batch, keyword1, keyword2, op, &results);
        batch.clear();
      }
    }
  }
  if (batch.row_count() > 0) {
    match_batch(batch, keyword1, keyword2, op, &results);
  }
  return results;
}

}  // namespace

RowIdRuns find_matches(const RowList& data, const KeywordMatcher& keyword1,
                       const KeywordMatcher& keyword2, int64_t op) {
  if (op != 1 && op != 2) {
    return RowIdRuns();
  }
  // The empty keyword occurs in every row; keyword2 is empty with it.
  if (keyword1.empty()) {
    return data.order();
  }
  // A large table is searched in two halves at once, on two processors
  // where there are two.
  constexpr size_t ROWS_WORTH_A_THREAD = 1 << 15;
  const RowIdRuns& order = data.order();
  if (order.size() < 2 * ROWS_WORTH_A_THREAD ||
      std::thread::hardware_concurrency() < 2) {
    return match_rows(data, order, keyword1, keyword2, op);
  }
  const RowIdRuns second_half = order.slice(order.size() / 2, order.size());
  RowIdRuns second_results;
  std::exception_ptr second_failure;
  const auto search_second_half = [&] {
    try {
      second_results = match_rows(data, second_half, keyword1, keyword2, op);
    } catch (...) {
      second_failure = std::current_exception();
    }
  };
  std::thread second;
  try {
    second = std::thread(search_second_half);
  } catch (const std::system_error&) {
    // No thread to be had: this one searches both halves.
  }
  RowIdRuns results;
  std::exception_ptr first_failure;
  try {
    results = match_rows(data, order.slice(0, order.size() / 2), keyword1,
                         keyword2, op);
  } catch (...) {
    first_failure = std::current_exception();
  }
  if (second.joinable()) {
    second.join();
  } else {
    search_second_half();
  }
  for (const std::exception_ptr& failure : {first_failure, second_failure}) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  for (const RowIdRuns::Run& run : second_results.runs()) {
    results.push_run(run.begin, run.end);
  }
  return results;
}

}  // namespace tabrin
