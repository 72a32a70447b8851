/*
 * RowIdRuns keeps an ordered list of row ids as runs of consecutive ids and caches their total
 * count. RowList builds on it: loaded rows are read from the shared record text, a loaded row that
 * is changed is copied into changed_, appended rows live in added_, and order_ says which ids are
 * in the list and in what order. Every read of a row looks for the row's own copy first (own_row)
 * and falls back to the loaded record. Appends, removals and cell changes each raise changes_.
 */
#include "table/table.h"

#include <algorithm>
#include <ostream>

namespace tabrin {

void RowIdRuns::push_back(RowId id) {
  push_run(id, RowId{id.value + 1});
}

// An empty range is ignored. A range that starts where the last run ends extends that run, so
// [0,5) followed by [5,6) stays one run [0,6).
void RowIdRuns::push_run(RowId begin, RowId end) {
  if (begin == end) {
    return;
  }
  if (!runs_.empty() && runs_.back().end == begin) {
    runs_.back().end = end;
  } else {
    runs_.push_back({begin, end});
  }
  size_ += end.value - begin.value;
}

// Takes the runs' sizes off the position one run at a time, so it costs one step per run. With
// runs [0,3) and [5,8), position 4 is 1 into the second run, which is id 6.
std::optional<RowId> RowIdRuns::at(size_t position) const {
  for (const Run& run : runs_) {
    if (position < run.size()) {
      return RowId{run.begin.value + position};
    }
    position -= run.size();
  }
  return std::nullopt;
}

// Each run is cut to the positions [begin, end). With runs [0,3) and [5,8), slice(2,5) gives ids
// 2, 5 and 6, pushed as the runs [2,3) and [5,7).
RowIdRuns RowIdRuns::slice(size_t begin, size_t end) const {
  RowIdRuns part;
  size_t run_start = 0;  // position of the run's first id
  for (const Run& run : runs_) {
    const size_t from = std::max(begin, run_start);
    const size_t to = std::min(end, run_start + run.size());
    if (from < to) {
      part.push_run(RowId{run.begin.value + (from - run_start)},
                    RowId{run.begin.value + (to - run_start)});
    }
    run_start += run.size();
  }
  return part;
}

bool RowIdRuns::erase(size_t position) {
  for (size_t r = 0; r < runs_.size(); ++r) {
    if (position < runs_[r].size()) {
      erase_in_run(r, RowId{runs_[r].begin.value + position});
      return true;
    }
    position -= runs_[r].size();
  }
  return false;
}

// There are four cases: a run of one id is removed, a first or last id shrinks the run, and a
// middle id splits it, so [2,7) without 4 becomes [2,4) and [5,7).
void RowIdRuns::erase_in_run(size_t r, RowId id) {
  Run& run = runs_[r];
  if (run.size() == 1) {
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
  } else if (id == run.begin) {
    ++run.begin;
  } else if (RowId{id.value + 1} == run.end) {
    run.end = id;
  } else {
    const Run after{RowId{id.value + 1}, run.end};
    run.end = id;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1, after);
  }
  --size_;
}

RowList::RowList(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    push_back(row);
  }
}

RowList::RowList(std::shared_ptr<const LoadedRecords> records)
    : loaded_(std::move(records)),
      loaded_count_(loaded_ ? loaded_->count() : 0) {
  // All the loaded rows start out as the single run [0, count).
  order_.push_run(RowId{0}, RowId{loaded_count_});
}

std::optional<Row> RowList::at(size_t position) const {
  const std::optional<RowId> id = id_at(position);
  if (!id) {
    return std::nullopt;
  }
  return row(*id);
}

std::optional<RowId> RowList::last_id() const {
  if (order_.empty()) {
    return std::nullopt;
  }
  return RowId{order_.runs().back().end.value - 1};
}

void RowList::push_back(Row row) {
  added_.push_back(std::move(row));
  // An appended row's id is loaded_count_ plus its index in added_. A deque keeps references that
  // own() handed out valid when rows are appended.
  order_.push_back(RowId{loaded_count_ + added_.size() - 1});
  ++changes_;
}

bool RowList::erase(size_t position) {
  if (!order_.erase(position)) {
    return false;
  }
  ++changes_;
  return true;
}

bool RowList::erase(const const_iterator& at) {
  if (at.rows_ != this || at.run_ >= order_.runs().size()) {
    return false;
  }
  order_.erase_in_run(at.run_, at.id_);
  ++changes_;
  return true;
}

bool RowList::set_cell(RowId id, size_t i, std::string_view value) {
  Row& row = own(id);
  // The row's size is measured without the cell being replaced, so nothing changes when the new
  // value would not fit. For example, a 10-byte row whose cell i holds 4 bytes, given a 6-byte
  // value, would hold 12 bytes.
  const uint64_t kept = row.text_bytes() - (i < row.size() ? row[i].size() : 0);
  if (!Row::fits(kept + value.size())) {
    return false;
  }
  if (row.size() <= i) {
    row.extend_to(i + 1);
    ++changes_;  // even if memory runs out for the value
  }
  const bool set = row.set(i, value);
  ++changes_;
  return set;
}

const Row* RowList::own_row(RowId id) const {
  if (id.value >= loaded_count_) {
    return &added_[id.value - loaded_count_];
  }
  // When no row has been changed, the map lookup is skipped.
  if (changed_.empty()) {
    return nullptr;
  }
  const auto found = changed_.find(id);
  return found == changed_.end() ? nullptr : &found->second;
}

Row RowList::row(RowId id) const {
  if (const Row* own = own_row(id)) {
    return *own;
  }
  RecordReader reader(loaded_.get());
  return Row(reader.view(id.value));
}

Row& RowList::own(RowId id) {
  if (id.value >= loaded_count_) {
    return added_[id.value - loaded_count_];
  }
  const auto found = changed_.find(id);
  if (found != changed_.end()) {
    return found->second;
  }
  // The first change to a loaded row copies its record into changed_. Map nodes do not move, so
  // the reference returned here stays valid.
  return changed_.emplace(id, row(id)).first->second;
}

RowList::const_iterator::const_iterator(const RowList* rows, size_t run,
                                        RowId id)
    : rows_(rows), run_(run), id_(id) {
  // Only an iterator that stands on a row gets a reader; end() has none.
  if (run_ < rows_->order_.runs().size()) {
    reader_ = std::make_shared<RowReader>(*rows_);
  }
}

RowView RowList::const_iterator::operator*() const {
  return reader_->view(id_);
}

RowList::const_iterator& RowList::const_iterator::operator++() {
  const std::vector<RowIdRuns::Run>& runs = rows_->order_.runs();
  // When an id reaches the end of its run, the iterator moves to the next run's first id. After
  // the last run the id is reset to 0, so the iterator compares equal to end().
  if (++id_ == runs[run_].end) {
    ++run_;
    id_ = run_ < runs.size() ? runs[run_].begin : RowId{0};
  }
  return *this;
}

RowList::const_iterator RowList::begin() const {
  const std::vector<RowIdRuns::Run>& runs = order_.runs();
  return runs.empty() ? end() : const_iterator(this, 0, runs[0].begin);
}

RowList::const_iterator RowList::end() const {
  return const_iterator(this, order_.runs().size(), RowId{0});
}

RowReader::RowReader(const RowList& rows) : rows_(rows) {
  if (rows.loaded() != nullptr) {
    records_ = std::make_unique<RecordReader>(rows.loaded());
  }
}

RowView RowReader::view(RowId id) {
  if (const Row* own = rows_.own_row(id)) {
    return own->view();
  }
  return records_->view(id.value);
}

const RecordSpan* RowReader::unquoted_record(RowId id) {
  if (rows_.own_row(id) != nullptr) {
    return nullptr;
  }
  // A record that holds a quote must be split and unquoted by view(), so it is not handed on as
  // text.
  const RecordSpan& span = records_->span(id.value);
  return span.has_quote ? nullptr : &span;
}

bool operator==(const RowList& a, const RowList& b) {
  // The sizes are compared first, because std::equal given only b.begin() reads as many rows of b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& os, const RowList& rows) {
  os << '{';
  bool first = true;
  for (const RowView row : rows) {
    os << (first ? "" : ", ") << row;
    first = false;
  }
  return os << '}';
}

}  // namespace tabrin
