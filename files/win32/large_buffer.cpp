// Memory for a whole file's text on Windows.
#include <cstddef>

#include "files/file_system.h"

namespace tabrin {

// Windows backs memory with large pages only for processes granted the
// right to lock pages, which tabrin does not ask for: nothing to do.
void prepare_large_buffer(char* /*buffer*/, size_t /*bytes*/) {}

}  // namespace tabrin
