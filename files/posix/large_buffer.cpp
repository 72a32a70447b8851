// Memory for a whole file's text on Linux and other POSIX systems.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "files/file_system.h"

namespace tabrin {

// Asks the kernel to back the whole 2 MiB pages of the buffer with
// transparent huge pages. A file of a million rows fills 40,000 fresh 4 KiB
// pages, and the page faults then cost more than reading the file; with
// huge pages it is a hundred faults. Only a hint: where the kernel does not
// take it, nothing changes.
void prepare_large_buffer(char* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE_PAGE = uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)buffer;
  (void)bytes;
#endif
}

LargeBuffer allocate_large_buffer(size_t bytes) {
#ifdef MADV_HUGEPAGE
  // A buffer this large gains from a page of its own even when it does
  // not fill it: clearing 2 MiB at once costs less than faulting in a
  // tenth of it 4 KiB at a time.
  constexpr size_t HUGE_PAGE = size_t{1} << 21;
  if (bytes >= HUGE_PAGE / 8) {
    const size_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    LargeBuffer buffer(static_cast<char*>(::operator new[](
                           rounded, std::align_val_t{HUGE_PAGE})),
                       LargeBufferFree{HUGE_PAGE});
    ::madvise(buffer.get(), rounded, MADV_HUGEPAGE);
    return buffer;
  }
#endif
  constexpr size_t ALIGNMENT = alignof(std::max_align_t);
  return LargeBuffer(
      static_cast<char*>(::operator new[](bytes, std::align_val_t{ALIGNMENT})),
      LargeBufferFree{ALIGNMENT});
}

}  // namespace tabrin
