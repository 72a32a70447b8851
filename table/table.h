// The table in memory: the title row (`header`) and the data rows (`data`).
#ifndef TABRIN_TABLE_TABLE_H_
#define TABRIN_TABLE_TABLE_H_

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "table/row.h"

namespace tabrin {

// The data rows, in file order.
//
// Every row keeps its address for as long as the list lives, also after it
// is removed: search results hold plain `Row*` into the list, and a removed
// row must stay readable until the next search (its listing still shows it).
// So removal only drops the row from the order; its storage stays until the
// list goes. A user deletes rows by hand, one at a time, so this costs next
// to nothing.
class RowList {
 public:
  RowList() = default;
  RowList(std::initializer_list<Row> rows);
  RowList(const RowList& other);
  RowList& operator=(const RowList& other);
  RowList(RowList&& other) noexcept = default;
  RowList& operator=(RowList&& other) noexcept = default;

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  Row& operator[](size_t i) { return *order_[i]; }
  const Row& operator[](size_t i) const { return *order_[i]; }
  Row& back() { return *order_.back(); }
  const Row& back() const { return *order_.back(); }

  // Appends a row; returns the stored row, whose address stays valid.
  Row& push_back(Row row);
  // Drops row i from the list. The row itself stays valid (see above).
  void erase(size_t i);
  // Keeps memory alive that rows made with Row::view point into (the
  // loaded text and its cell offsets) for as long as the list lives.
  void keep_alive(std::shared_ptr<const void> storage);
  void reserve(size_t n) { order_.reserve(n); }

  template <typename Ptr, typename Ref>
  class basic_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = Ref*;
    using reference = Ref&;

    basic_iterator() = default;
    explicit basic_iterator(Ptr it) : it_(it) {}
    Ref& operator*() const { return **it_; }
    Ref* operator->() const { return *it_; }
    basic_iterator& operator++() {
      ++it_;
      return *this;
    }
    basic_iterator operator++(int) { return basic_iterator(it_++); }
    friend difference_type operator-(const basic_iterator& a,
                                     const basic_iterator& b) {
      return a.it_ - b.it_;
    }
    friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
      return a.it_ == b.it_;
    }

   private:
    Ptr it_{};
  };
  using iterator = basic_iterator<std::vector<Row*>::const_iterator, Row>;
  using const_iterator =
      basic_iterator<std::vector<Row*>::const_iterator, const Row>;

  iterator begin() { return iterator(order_.cbegin()); }
  iterator end() { return iterator(order_.cend()); }
  const_iterator begin() const { return const_iterator(order_.cbegin()); }
  const_iterator end() const { return const_iterator(order_.cend()); }

  friend bool operator==(const RowList& a, const RowList& b);

 private:
  std::deque<Row> storage_;  // every row ever added; never shrinks
  std::vector<Row*> order_;  // the rows in the list, in order
  std::vector<std::shared_ptr<const void>> kept_;
};

std::ostream& operator<<(std::ostream& os, const RowList& rows);

struct Table {
  Row header;    // the title row; its length is the number of columns
  RowList data;  // the data rows
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_TABLE_H_
