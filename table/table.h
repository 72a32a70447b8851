// The table in memory: the title row (`header`) and the data rows (`data`).
#ifndef TABRIN_TABLE_TABLE_H_
#define TABRIN_TABLE_TABLE_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/loaded_records.h"
#include "table/row.h"

namespace tabrin {

// A row's identity in a RowList: loaded rows are numbered from 0 in file
// order, rows added later after them. An id stays the row's for as long as
// the list lives, also after the row is removed from the list. It is no
// position: positions (size_t) count the rows now in the list, from 0, and
// move when a row before them is removed. Search results hold ids.
struct RowId {
  uint64_t value;

  // The id after this one: runs hold consecutive ids.
  RowId& operator++() {
    ++value;
    return *this;
  }
  friend auto operator<=>(const RowId&, const RowId&) = default;
};

// Row ids in runs of consecutive ids: a million rows in file order, with a
// few removed, are a few runs.
class RowIdRuns {
 public:
  struct Run {
    RowId begin;
    RowId end;  // one past the last
    uint64_t size() const { return end.value - begin.value; }
  };

  RowIdRuns() = default;
  RowIdRuns(const RowIdRuns&) = default;
  RowIdRuns& operator=(const RowIdRuns&) = default;
  // A moved-from list is empty.
  RowIdRuns(RowIdRuns&& other) noexcept
      : runs_(std::move(other.runs_)), size_(other.size_) {
    other.runs_.clear();
    other.size_ = 0;
  }
  RowIdRuns& operator=(RowIdRuns&& other) noexcept {
    if (this == &other) {
      return *this;
    }
    runs_ = std::move(other.runs_);
    size_ = other.size_;
    other.runs_.clear();
    other.size_ = 0;
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::vector<Run>& runs() const { return runs_; }

  void push_back(RowId id);
  void push_run(RowId begin, RowId end);
  // The id at `position`, or nothing past the end.
  std::optional<RowId> at(size_t position) const;
  // The ids at positions [begin, end).
  RowIdRuns slice(size_t begin, size_t end) const;
  // Drops the id at `position`; false, with the list as it was, past the
  // end.
  [[nodiscard]] bool erase(size_t position);
  // Drops `id`, which is in runs()[run].
  void erase_in_run(size_t run, RowId id);

  // Calls visit(id) for every id in order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const Run& run : runs_) {
      for (RowId id = run.begin; id < run.end; ++id) {
        visit(id);
      }
    }
  }

 private:
  std::vector<Run> runs_;
  size_t size_ = 0;
};

class RowReader;

// The data rows, in file order.
//
// Loaded rows stay in the loaded file's text (table/loaded_records.h); a
// row gets cells of its own only when it is changed, and rows added later
// are kept beside the text. The order is a list of runs of row ids, so a
// table costs little more than its text, even one of millions of empty
// rows.
//
// Every row keeps its id, and stays readable by it, for as long as the
// list lives, also after it is removed: search results hold ids, and a
// removed row must stay readable until the next search (its listing still
// shows it). A user deletes rows by hand, one at a time.
//
// Rows are reached by id. A position (size_t, from 0) names the row that
// stands there in the list's order now; a position past the end finds
// nothing, in every build.
class RowList {
 public:
  RowList() = default;
  RowList(std::initializer_list<Row> rows);
  // The loaded records, in file order, ids 0 to records->count() - 1.
  explicit RowList(std::shared_ptr<const LoadedRecords> records);

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const RowIdRuns& order() const { return order_; }

  // By position: the id of the row there, or a copy of it; nothing past
  // the end.
  std::optional<RowId> id_at(size_t position) const {
    return order_.at(position);
  }
  std::optional<Row> at(size_t position) const;
  // The id of the last row; nothing when the list is empty.
  std::optional<RowId> last_id() const;

  // Appends a row.
  void push_back(Row row);
  // Drops the row at `position` from the list; false, with the list as it
  // was, past the end. The row itself stays readable (see above).
  [[nodiscard]] bool erase(size_t position);
  // Replaces cell i of row `id`, adding empty cells up to it when the row
  // has fewer. Returns false, with the row as it was, when the row would
  // then hold more than Row::MAX_TEXT_BYTES.
  [[nodiscard]] bool set_cell(RowId id, size_t i, std::string_view value);

  // How many changes the rows have had: appends, removals and cells set.
  // Two equal counts of one list mean no change in between.
  uint64_t changes() const { return changes_; }

  // A copy of the row with this id.
  Row row(RowId id) const;
  // The row with this id, to change in place. The reference stays valid
  // as long as the list lives. A change made through it is not counted.
  Row& own(RowId id);

  // Calls take(cell, piece) for each cell of the row with this id, in
  // order: the cell's bytes in one or more pieces, at least one (perhaps
  // empty), so that a cell of any size is seen without being copied.
  template <typename Take>
  void for_each_cell_piece(RowId id, Take take) const {
    if (const Row* own = own_row(id)) {
      for (size_t i = 0; i < own->size(); ++i) {
        take(i, (*own)[i]);
      }
      return;
    }
    const std::string_view text = loaded_->text();
    for_each_record_piece(text, scan_record(text, loaded_->start_of(id.value)),
                          take);
  }

  // The loaded records, or null when none were loaded.
  const LoadedRecords* loaded() const { return loaded_.get(); }
  uint64_t loaded_count() const { return loaded_count_; }
  // The row with this id when it has cells of its own (changed or added),
  // else null: then the loaded record is the row.
  const Row* own_row(RowId id) const;
  // True when a loaded row with an id in [begin, end) has been changed.
  bool has_changed_rows(RowId begin, RowId end) const {
    const auto found = changed_.lower_bound(begin);
    return found != changed_.end() && found->first < end;
  }

  // Iterates the rows in order. Each row is a view, valid until the
  // iterator (or a copy of it) moves on or the row is changed: Row(*it)
  // keeps it.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RowView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RowView;

    const_iterator() = default;
    const_iterator(const RowList* rows, size_t run, RowId id);
    RowView operator*() const;
    const_iterator& operator++();
    void operator++(int) { ++*this; }
    RowId id() const { return id_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.run_ == b.run_ && a.id_ == b.id_;
    }

   private:
    friend class RowList;

    const RowList* rows_ = nullptr;
    size_t run_ = 0;
    RowId id_{0};
    std::shared_ptr<RowReader> reader_;
  };
  const_iterator begin() const;
  const_iterator end() const;
  // Drops the row `at` stands on from the list, as erase() does; false,
  // with the list as it was, at end(). Iterators of the list are stale
  // afterwards.
  bool erase(const const_iterator& at);

  friend bool operator==(const RowList& a, const RowList& b);

 private:
  std::shared_ptr<const LoadedRecords> loaded_;
  uint64_t loaded_count_ = 0;
  std::map<RowId, Row> changed_;  // loaded rows with cells of their own
  std::deque<Row> added_;         // ids loaded_count_ on
  RowIdRuns order_;
  uint64_t changes_ = 0;
};

// Reads rows by id, reusing its memory: in ascending order of ids, each
// loaded row is split from the text once.
class RowReader {
 public:
  explicit RowReader(const RowList& rows);
  // The row, valid until the next call, until the row is changed, or
  // until the reader goes, whichever comes first.
  RowView view(RowId id);
  // Hands row `id` on in the form that costs least: as_text(cells,
  // readable_end) with its cells joined by commas where that text is the
  // row already (a loaded row, unchanged, whose record holds no quote: its
  // cells are the text between the commas, and none needs quotes), so that
  // nothing is split or copied; the bytes from cells.data() up to
  // readable_end may be read too. Else as_cells(row), with the row as
  // view() gives it and valid as long.
  template <typename AsText, typename AsCells>
  void read(RowId id, AsText as_text, AsCells as_cells) {
    if (const RecordSpan* record = unquoted_record(id)) {
      const std::string_view text = rows_.loaded()->text();
      as_text(text.substr(record->begin, record->content_end - record->begin),
              text.data() + text.size());
    } else {
      as_cells(view(id));
    }
  }
  // The record of row `id` when the row is a loaded one, unchanged, whose
  // record holds no quote: then its cells are the text between its commas
  // and the record is its written form, so it can be used as it lies.
  // Null otherwise: view() reads the row.
  const RecordSpan* unquoted_record(RowId id);

 private:
  const RowList& rows_;
  std::unique_ptr<RecordReader> records_;
};

std::ostream& operator<<(std::ostream& os, const RowList& rows);

struct Table {
  Row header;    // the title row; its length is the number of columns
  RowList data;  // the data rows
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_TABLE_H_
