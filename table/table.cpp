#include "table/table.h"

#include <algorithm>
#include <ostream>

namespace tabrin {

RowList::RowList(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    push_back(row);
  }
}

RowList::RowList(const RowList& other) {
  // Only the listed rows are copied, each into storage of its own.
  for (const Row& row : other) {
    push_back(row);
  }
}

RowList& RowList::operator=(const RowList& other) {
  if (this != &other) {
    RowList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Row& RowList::push_back(Row row) {
  Row& stored = storage_.emplace_back(std::move(row));
  order_.push_back(&stored);
  return stored;
}

void RowList::erase(size_t i) {
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
}

void RowList::keep_alive(std::shared_ptr<const void> storage) {
  kept_.push_back(std::move(storage));
}

bool operator==(const RowList& a, const RowList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& os, const RowList& rows) {
  os << '{';
  bool first = true;
  for (const Row& row : rows) {
    os << (first ? "" : ", ") << row;
    first = false;
  }
  return os << '}';
}

}  // namespace tabrin
