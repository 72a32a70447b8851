/*
 * Finds LOCALAPPDATA's tabrin folder as a long path ending in a separator, and makes it when
 * asked.
 */
#include "files/win32/private_folder.h"

#include <windows.h>

#include "files/win32/file_io.h"

namespace tabrin::win32 {

Status private_folder(bool make, std::wstring* folder) {
  folder->clear();
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  std::wstring base(size, L'\0');
  if (size == 0 ||
      GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), size) == 0) {
    return FailureCause::kNoHome;
  }
  // The size asked for counts the final null, so the text is cut there.
  base.resize(base.find(L'\0'));
  const std::wstring path = long_path(to_utf8(base)) + L"\\tabrin";
  *folder = path + L"\\";
  if (make && !CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    // A folder already there counts as success.
    if (error != ERROR_ALREADY_EXISTS) {
      return failure_of(error);
    }
  }
  return Status();
}

}  // namespace tabrin::win32
