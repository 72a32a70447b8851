// Writing all of some bytes through a call that may write only part of
// them, as write() and WriteFile() may.
#ifndef TABRIN_FILES_WRITE_FULLY_H_
#define TABRIN_FILES_WRITE_FULLY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabrin {

// Hands all of `bytes` to write_some, which writes some of them and says
// how many, or -1 when it failed, as often as it takes. A call that writes
// nothing though bytes remain would never end the loop: it fails the
// write, with *stalled set, for an I/O error.
template <typename WriteSome>
bool write_fully(std::string_view bytes, WriteSome write_some, bool* stalled) {
  *stalled = false;
  while (!bytes.empty()) {
    const int64_t written = write_some(bytes);
    if (written <= 0) {
      *stalled = written == 0;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace tabrin

#endif  // TABRIN_FILES_WRITE_FULLY_H_
