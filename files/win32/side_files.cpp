/*
 * Creates side files under fresh random names: each suffix is drawn from the clock, the process
 * and a call counter, and a name already taken is drawn again.
 */
#include "files/win32/side_files.h"

#include <cstdint>

namespace tabrin::win32 {

std::string random_suffix() {
  static uint64_t counter = 0;
  LARGE_INTEGER ticks = {};
  QueryPerformanceCounter(&ticks);
  return side_file_random_part(static_cast<uint64_t>(ticks.QuadPart) ^
                               (uint64_t{GetCurrentProcessId()} << 40) ^
                               (++counter * 0x9E3779B97F4A7C15u));
}

DWORD create_side_file(const std::wstring& folder, SideFileKind kind,
                       const std::string& stem, Handle* file,
                       std::wstring* path) {
  DWORD error = ERROR_SUCCESS;
  // Only a name already taken is tried again, up to 100 times; success or any other error ends the
  // loop, and after a failure the path is left empty.
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = folder + to_wide(side_file_name(kind, stem, random_suffix()));
    file->reset(CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    error = last_error_unless(file->valid());
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (error != ERROR_SUCCESS) {
    path->clear();
  }
  return error;
}

}  // namespace tabrin::win32
