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

// A row of two cells: the first of 4 GiB less 3 bytes, the second empty.
// Three more bytes in it would be one too many. The row owns the mapping
// its cells lie in. A row with no cells, and a test failure, when no
// mapping can be made.
inline Row nearly_full_row() {
  static constexpr size_t SIZE = size_t{1} << 32;
  static constexpr uint32_t ENDS[2] = {UINT32_MAX - 2, UINT32_MAX - 2};
  void* text = mmap(nullptr, SIZE, PROT_READ,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  EXPECT_NE(MAP_FAILED, text);
  if (text == MAP_FAILED) {
    return Row();
  }
  return Row(RowView(static_cast<const char*>(text), ENDS, 2),
             CellMemory(text, [](const void* mapped) {
               munmap(const_cast<void*>(mapped), SIZE);
             }));
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_HUGE_TEXT_H_
