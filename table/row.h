// Rows of the table: ordered lists of cells, each a UTF-8 string.
//
// Two types, as std::string and std::string_view: a Row owns its cells and
// may be kept and changed; a RowView borrows cells that lie elsewhere (in a
// Row, or in a loaded file's text, split out by a reader) and is valid only
// while they stay where they are. Whatever hands out a view says until when
// it holds; Row(view) keeps a copy. Both keep cells the same way: the end
// offset of every cell, then the bytes of all cells back to back, so that a
// million-row table read from a file costs little more than the file
// itself (see table/loaded_records.h).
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

// The cells of a row that lie elsewhere, read in place. Cheap to copy;
// never owns anything.
class RowView {
 public:
  RowView() = default;
  // Cell i is text[ends[i-1] .. ends[i]), with ends[-1] taken as 0. Nothing
  // is copied: the view is valid as long as `text` and `ends` are.
  RowView(const char* text, const uint32_t* ends, uint32_t count);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  std::string_view operator[](size_t i) const { return cell(text_, ends_, i); }

  // Bytes of all cells together, without separators.
  size_t text_bytes() const { return count_ == 0 ? 0 : ends_[count_ - 1]; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const char* text, const uint32_t* ends, size_t index)
        : text_(text), ends_(ends), index_(index) {}
    std::string_view operator*() const { return cell(text_, ends_, index_); }
    std::string_view operator[](difference_type n) const {
      return cell(text_, ends_, index_ + n);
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
    const char* text_ = nullptr;
    const uint32_t* ends_ = nullptr;
    size_t index_ = 0;
  };

  const_iterator begin() const { return const_iterator(text_, ends_, 0); }
  const_iterator end() const { return const_iterator(text_, ends_, count_); }

  // The same cells in the same order.
  friend bool operator==(RowView a, RowView b);

 private:
  static std::string_view cell(const char* text, const uint32_t* ends,
                               size_t i) {
    const uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text + begin, ends[i] - begin);
  }

  static const uint32_t NO_ENDS[1];

  const char* text_ = "";
  const uint32_t* ends_ = NO_ENDS;
  uint32_t count_ = 0;
};

// Memory that cells lie in, with the function that frees it.
using CellMemory = std::unique_ptr<const void, void (*)(const void*)>;

// A row that owns its cells, in one block of memory of its own.
class Row {
 public:
  Row() = default;
  Row(std::initializer_list<std::string_view> cells);
  explicit Row(const std::vector<std::string>& cells);
  explicit Row(const std::vector<std::string_view>& cells);
  // A copy of the cells a view shows.
  explicit Row(RowView cells);
  // A row that takes over `memory`, which holds the cells `cells` shows
  // (their text and their ends, or what these depend on) and is freed
  // with the row: cells of a size or from a source that a copy would not
  // suit.
  Row(RowView cells, CellMemory memory);

  // A copy always has a block of its own.
  Row(const Row& other);
  Row& operator=(const Row& other);
  // A moved-from row is empty.
  Row(Row&& other) noexcept;
  Row& operator=(Row&& other) noexcept;
  ~Row() = default;

  // The cells, borrowed from this row: valid until the row is changed,
  // moved from or gone. A temporary row has no view to give: its cells
  // would go with it.
  RowView view() const& { return view_; }
  RowView view() const&& = delete;
  operator RowView() const& { return view_; }
  operator RowView() const&& = delete;

  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::string_view operator[](size_t i) const { return view_[i]; }
  size_t text_bytes() const { return view_.text_bytes(); }
  RowView::const_iterator begin() const { return view_.begin(); }
  RowView::const_iterator end() const { return view_.end(); }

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

  friend bool operator==(const Row& a, const Row& b) {
    return a.view_ == b.view_;
  }

 private:
  // Builds an own block holding `cells` (any range of string_view).
  template <typename Cells>
  void assign_cells(const Cells& cells, size_t count);

  static void free_block(const void* block);

  RowView view_;
  CellMemory memory_{nullptr, &free_block};
};

// Prints the row as {"a", "b"} in test failures.
std::ostream& operator<<(std::ostream& os, RowView row);
std::ostream& operator<<(std::ostream& os, const Row& row);

}  // namespace tabrin

#endif  // TABRIN_TABLE_ROW_H_
