/*
 * Keeps a row's cells in one heap block: a uint32_t end offset per cell, then the cells' bytes
 * back to back, freed through CellMemory by free_block. A RowView only points at ends and text, so
 * Row pairs its view with the memory behind it. Each change (set, push_back, extend_to) gathers
 * the current cells as views, builds a whole new block and swaps it in. Copies build a block of
 * their own; moves hand over the memory and leave the source empty.
 */
#include "table/row.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>

namespace tabrin {

const uint32_t RowView::NO_ENDS[1] = {0};

// With a count of zero the text and ends passed in are ignored and the members keep their
// defaults.
RowView::RowView(const char* text, const uint32_t* ends, uint32_t count) {
  if (count > 0) {
    text_ = text;
    ends_ = ends;
    count_ = count;
  }
}

bool operator==(RowView a, RowView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

namespace {

// Room for `count` ends and `bytes` bytes of text, in uint32_t units.
size_t block_units(size_t count, size_t bytes) {
  // Ends take one unit each and text is rounded up to whole units: 3 cells of 9 bytes in all need
  // 3 + 3 = 6 units.
  return count + (bytes + sizeof(uint32_t) - 1) / sizeof(uint32_t);
}

}  // namespace

void Row::free_block(const void* block) {
  delete[] static_cast<const uint32_t*>(block);
}

template <typename Cells>
void Row::assign_cells(const Cells& cells, size_t count) {
  size_t bytes = 0;
  for (std::string_view cell : cells) {
    bytes += cell.size();
  }
  // Cell offsets are 32-bit to keep rows small. The loader refuses rows
  // that would not fit, and set() and push_back() changes that would.
  assert(fits(bytes) && count <= UINT32_MAX);
  std::unique_ptr<uint32_t[]> block(new uint32_t[block_units(count, bytes)]);
  uint32_t* ends = block.get();
  // Text starts right after the ends, and the block stays with the unique_ptr until CellMemory
  // takes it.
  char* text = reinterpret_cast<char*>(block.get() + count);
  size_t end = 0;
  size_t i = 0;
  for (std::string_view cell : cells) {
    // Skipped for empty cells, whose data pointer may be null.
    if (!cell.empty()) {
      std::memcpy(text + end, cell.data(), cell.size());
    }
    end += cell.size();
    // Ends are running totals: cells "ab", "", "c" give ends 2, 2, 3.
    ends[i++] = static_cast<uint32_t>(end);
  }
  view_ = RowView(text, ends, static_cast<uint32_t>(count));
  memory_ = CellMemory(block.release(), &free_block);
}

Row::Row(std::initializer_list<std::string_view> cells) {
  assign_cells(cells, cells.size());
}

Row::Row(const std::vector<std::string>& cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  assign_cells(views, views.size());
}

Row::Row(const std::vector<std::string_view>& cells) {
  assign_cells(cells, cells.size());
}

Row::Row(RowView cells) {
  assign_cells(cells, cells.size());
}

Row::Row(RowView cells, CellMemory memory)
    : view_(cells), memory_(std::move(memory)) {}

Row::Row(const Row& other) : Row(other.view_) {}

Row::Row(Row&& other) noexcept
    : view_(other.view_), memory_(std::move(other.memory_)) {
  // Emptied so the source never shows cells in memory it no longer owns.
  other.view_ = RowView();
}

Row& Row::operator=(Row&& other) noexcept {
  if (this != &other) {
    view_ = other.view_;
    memory_ = std::move(other.memory_);
    other.view_ = RowView();
  }
  return *this;
}

Row& Row::operator=(const Row& other) {
  if (this != &other) {
    // Building the copy first leaves *this unchanged if allocating the new block throws.
    Row copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Row::set(size_t i, std::string_view value) {
  assert(i < size());
  const uint64_t old_bytes = (*this)[i].size();
  // Checks the total after the swap: replacing a 5-byte cell with 7 bytes checks the current total
  // plus 2.
  if (!fits(text_bytes() - old_bytes + value.size())) {
    return false;
  }
  std::vector<std::string_view> cells(begin(), end());
  cells[i] = value;
  // `value` may point into this row's own block: build the new block first.
  assign_cells(cells, cells.size());
  return true;
}

bool Row::push_back(std::string_view value) {
  // Widened to 64 bits before adding, so the sum cannot wrap before fits checks it.
  if (!fits(uint64_t{text_bytes()} + value.size())) {
    return false;
  }
  std::vector<std::string_view> cells(begin(), end());
  cells.push_back(value);
  assign_cells(cells, cells.size());
  return true;
}

void Row::extend_to(size_t n) {
  if (n <= size()) {
    return;
  }
  std::vector<std::string_view> cells(begin(), end());
  // New cells are default string_views, so they come out empty.
  cells.resize(n);
  assign_cells(cells, cells.size());
}

std::ostream& operator<<(std::ostream& os, RowView row) {
  os << '{';
  for (size_t i = 0; i < row.size(); ++i) {
    // Prints as {"a", "b"}, with each cell's bytes exactly as they are.
    os << (i == 0 ? "\"" : ", \"") << row[i] << '"';
  }
  return os << '}';
}

std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << row.view();
}

}  // namespace tabrin
