// Memory for a whole file's text on Windows.
#include <cstddef>
#include <new>

#include "files/file_system.h"

namespace tabrin {

// Windows backs memory with large pages only for processes granted the
// right to lock pages, which tabrin does not ask for: nothing to do.
void prepare_large_buffer(char* /*buffer*/, size_t /*bytes*/) {}

// Without large pages, the buffer is ordinary memory.
LargeBuffer allocate_large_buffer(size_t bytes) {
  constexpr size_t ALIGNMENT = alignof(std::max_align_t);
  return LargeBuffer(
      static_cast<char*>(::operator new[](bytes, std::align_val_t{ALIGNMENT})),
      LargeBufferFree{ALIGNMENT});
}

}  // namespace tabrin
