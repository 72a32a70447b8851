// One row of the table: an ordered list of cells, each a UTF-8 string.
//
// A row reads like a list of strings, but keeps its cells in one block of
// memory: the end offset of every cell, then the bytes of all cells back to
// back. Rows loaded from a file point into the file's text instead (see
// RowList::keep_alive), so a million-row table costs little more than the
// file itself. Changing a cell or copying the row gives it a block of its
// own.
#ifndef TABRIN_TABLE_ROW_H_
#define TABRIN_TABLE_ROW_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabrin {

class Row {
 public:
  Row() = default;
  Row(std::initializer_list<std::string_view> cells);
  explicit Row(const std::vector<std::string>& cells);
  explicit Row(const std::vector<std::string_view>& cells);

  // A row whose cells lie in text that outlives it: cell i is
  // text[ends[i-1] .. ends[i]), with ends[-1] taken as 0. Nothing is copied.
  static Row view(const char* text, const uint32_t* ends, uint32_t count);

  Row(const Row& other);
  Row& operator=(const Row& other);
  // A moved-from row is empty.
  Row(Row&& other) noexcept;
  Row& operator=(Row&& other) noexcept;
  ~Row() = default;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  std::string_view operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_ + begin, ends_[i] - begin);
  }

  // Bytes of all cells together, without separators.
  size_t text_bytes() const { return count_ == 0 ? 0 : ends_[count_ - 1]; }

  // The most bytes of text one row can hold, all its cells together: the
  // cell offsets are 32-bit.
  static constexpr uint64_t MAX_TEXT_BYTES = UINT32_MAX;
  // True when cells of `text_bytes` bytes in all fit in one row.
  static constexpr bool fits(uint64_t text_bytes) {
    return text_bytes <= MAX_TEXT_BYTES;
  }

  // Replaces cell i (i < size()). Returns false, and leaves the row as it
  // was, when the row would then hold more than MAX_TEXT_BYTES.
  [[nodiscard]] bool set(size_t i, std::string_view value);
  // Adds a cell at the end, under the same rule as set().
  [[nodiscard]] bool push_back(std::string_view value);
  // Adds empty cells up to n cells; never removes any.
  void extend_to(size_t n);

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const Row* row, size_t index) : row_(row), index_(index) {}
    std::string_view operator*() const { return (*row_)[index_]; }
    std::string_view operator[](difference_type n) const {
      return (*row_)[index_ + n];
    }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    const_iterator& operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --index_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      index_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      index_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) {
      return it += n;
    }
    friend const_iterator operator+(difference_type n, const_iterator it) {
      return it += n;
    }
    friend const_iterator operator-(const_iterator it, difference_type n) {
      return it -= n;
    }
    friend difference_type operator-(const const_iterator& a,
                                     const const_iterator& b) {
      return static_cast<difference_type>(a.index_) -
             static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    const Row* row_ = nullptr;
    size_t index_ = 0;
  };

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count_); }

  friend bool operator==(const Row& a, const Row& b);

 private:
  // Builds an own block holding `cells` (any range of string_view).
  template <typename Cells>
  void assign_cells(const Cells& cells, size_t count);

  static const uint32_t NO_ENDS[1];

  const char* text_ = "";
  const uint32_t* ends_ = NO_ENDS;
  uint32_t count_ = 0;
  // The row's own block when it has one: ends, then the cell bytes.
  std::unique_ptr<uint32_t[]> own_;
};

// Prints the row as {"a", "b"} in test failures.
std::ostream& operator<<(std::ostream& os, const Row& row);

}  // namespace tabrin

#endif  // TABRIN_TABLE_ROW_H_
