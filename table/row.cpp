#include "table/row.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>

namespace tabrin {

const uint32_t Row::NO_ENDS[1] = {0};

namespace {

// Room for `count` ends and `bytes` bytes of text, in uint32_t units.
size_t block_units(size_t count, size_t bytes) {
  return count + (bytes + sizeof(uint32_t) - 1) / sizeof(uint32_t);
}

}  // namespace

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
  char* text = reinterpret_cast<char*>(block.get() + count);
  size_t end = 0;
  size_t i = 0;
  for (std::string_view cell : cells) {
    if (!cell.empty()) {
      std::memcpy(text + end, cell.data(), cell.size());
    }
    end += cell.size();
    ends[i++] = static_cast<uint32_t>(end);
  }
  own_ = std::move(block);
  ends_ = count == 0 ? NO_ENDS : ends;
  text_ = text;
  count_ = static_cast<uint32_t>(count);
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

Row Row::view(const char* text, const uint32_t* ends, uint32_t count) {
  Row row;
  if (count > 0) {
    row.text_ = text;
    row.ends_ = ends;
    row.count_ = count;
  }
  return row;
}

// A copy always owns its cells, so that it stays valid when the text a
// loaded row points into goes away with its table.
Row::Row(const Row& other) {
  assign_cells(other, other.size());
}

Row::Row(Row&& other) noexcept
    : text_(other.text_),
      ends_(other.ends_),
      count_(other.count_),
      own_(std::move(other.own_)) {
  other.text_ = "";
  other.ends_ = NO_ENDS;
  other.count_ = 0;
}

Row& Row::operator=(Row&& other) noexcept {
  if (this != &other) {
    text_ = other.text_;
    ends_ = other.ends_;
    count_ = other.count_;
    own_ = std::move(other.own_);
    other.text_ = "";
    other.ends_ = NO_ENDS;
    other.count_ = 0;
  }
  return *this;
}

Row& Row::operator=(const Row& other) {
  if (this != &other) {
    Row copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Row::set(size_t i, std::string_view value) {
  assert(i < count_);
  const uint64_t old_bytes = (*this)[i].size();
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
  if (!fits(uint64_t{text_bytes()} + value.size())) {
    return false;
  }
  std::vector<std::string_view> cells(begin(), end());
  cells.push_back(value);
  assign_cells(cells, cells.size());
  return true;
}

void Row::extend_to(size_t n) {
  if (n <= count_) {
    return;
  }
  std::vector<std::string_view> cells(begin(), end());
  cells.resize(n);
  assign_cells(cells, cells.size());
}

bool operator==(const Row& a, const Row& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& os, const Row& row) {
  os << '{';
  for (size_t i = 0; i < row.size(); ++i) {
    os << (i == 0 ? "\"" : ", \"") << row[i] << '"';
  }
  return os << '}';
}

}  // namespace tabrin
