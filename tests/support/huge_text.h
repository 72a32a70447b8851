// Nearly 4 GiB of text that takes no memory, for tests of rows at the most
// they can hold: an untouched read-only mapping, which reads as zero bytes.
// POSIX only.
#ifndef TABRIN_TESTS_SUPPORT_HUGE_TEXT_H_
#define TABRIN_TESTS_SUPPORT_HUGE_TEXT_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "table/row.h"

namespace tabrin {

class HugeText {
 public:
  HugeText() {
    text_ = mmap(nullptr, SIZE, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(MAP_FAILED, text_);
  }
  ~HugeText() {
    if (text_ != MAP_FAILED) {
      munmap(text_, SIZE);
    }
  }
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;

  bool mapped() const { return text_ != MAP_FAILED; }

  // A row of two cells: the first of 4 GiB less 3 bytes, the second empty.
  // Three more bytes in it would be one too many.
  Row nearly_full_row() const {
    return Row::view(static_cast<const char*>(text_), ENDS, 2);
  }

 private:
  static constexpr size_t SIZE = size_t{1} << 32;
  static constexpr uint32_t ENDS[2] = {UINT32_MAX - 2, UINT32_MAX - 2};
  void* text_;
};

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_HUGE_TEXT_H_
