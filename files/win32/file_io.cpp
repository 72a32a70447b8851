/*
 * Converts text between UTF-8 and Windows' 16-bit wide strings, turns Win32 error codes into a
 * FailureCause with the system's message, and builds and strips the extended-length path prefixes.
 * It also turns file times and handle information into FileStamps in Unix nanoseconds, writes a
 * whole buffer at an offset in bounded parts, and opens existing files for reading. Errors move as
 * DWORDs: last_error_unless takes one after a call, and status_of or failure_of makes it a Status.
 */
#include "files/win32/file_io.h"

#include "files/write_fully.h"
#include "text/utf8.h"

// Not in every SDK's headers (mingw-w64's among them).
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tabrin::win32 {

namespace {

// The system's message for `error`: English where the system has it, else
// its own language; without a trailing period or line end, like strerror.
std::string system_text(DWORD error) {
  // US English is tried first, then the neutral default language; when neither yields text the
  // result is "Windows error " and the number.
  const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)};
  for (const DWORD language : languages) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&message), 0,
        nullptr);
    // A failed call allocates nothing, so there is nothing to free before trying the next
    // language.
    if (length == 0) {
      continue;
    }
    std::wstring_view text(message, length);
    // Trailing line ends, spaces and periods are trimmed, so a message such as "Access is
    // denied.\r\n" becomes "Access is denied", like strerror's text.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                             text.back() == L' ' || text.back() == L'.')) {
      text.remove_suffix(1);
    }
    std::string reason = to_utf8(text);
    LocalFree(message);
    // A message made only of trimmed characters is empty here, and the next language is tried; the
    // buffer is freed either way.
    if (!reason.empty()) {
      return reason;
    }
  }
  return "Windows error " + std::to_string(error);
}

// Codes not listed fall to kOther, where only the system text says what failed.
FailureCause cause_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return FailureCause::kPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureCause::kDiskFull;
    case ERROR_DISK_QUOTA_EXCEEDED:
      return FailureCause::kQuota;
    case ERROR_WRITE_PROTECT:
      return FailureCause::kReadOnlyFileSystem;
    case ERROR_FILENAME_EXCED_RANGE:
      return FailureCause::kNameTooLong;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FailureCause::kInUse;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return FailureCause::kIoError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FailureCause::kOutOfMemory;
    case ERROR_FILE_TOO_LARGE:
      return FailureCause::kFileTooLarge;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FailureCause::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FailureCause::kExists;
    case ERROR_NOT_SAME_DEVICE:
      return FailureCause::kCrossDevice;
    case ERROR_DIRECTORY:
      return FailureCause::kNotAFolder;
    case ERROR_CANT_RESOLVE_FILENAME:
      return FailureCause::kLinkLoop;
    case ERROR_NOT_SUPPORTED:
      return FailureCause::kNotSupported;
    // ReplaceFileW's own, each leaving the files as documented.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return FailureCause::kReplacedNotRemoved;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      return FailureCause::kReplacementNotMoved;
    // The replace stopped part-way, with the old file under the backup name and nothing under its
    // own name.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return FailureCause::kOldUnderBackupName;
    default:
      return FailureCause::kOther;
  }
}

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
constexpr std::wstring_view LONG_UNC_PREFIX = L"\\\\?\\UNC\\";

int64_t now_ns() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return unix_ns(now);
}

}  // namespace

// wchar_t is 16 bits on Windows, so each UTF-16 unit is copied straight into the wide string.
std::wstring to_wide(const std::string& text) {
  std::u16string units;
  append_utf8_as_utf16(text, &units);
  return std::wstring(units.begin(), units.end());
}

// The wide characters are read in place as char16_t, which relies on both being 16 bits wide on
// Windows.
std::string to_utf8(std::wstring_view wide) {
  std::string text;
  append_utf16_as_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()),
                          wide.size()),
      &text);
  return text;
}

Failure failure_of(DWORD error) {
  return {cause_of(error), system_text(error)};
}

Status status_of(DWORD error) {
  return error == ERROR_SUCCESS ? Status() : Status(failure_of(error));
}

// GetLastError is read only after a failure, since its value means nothing after a call that
// succeeded.
DWORD last_error_unless(bool succeeded) {
  return succeeded ? ERROR_SUCCESS : GetLastError();
}

// GetFullPathNameW first, since the system takes such paths as they stand
// (no "." or "..", no "/").
std::wstring long_path(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // A call with no buffer returns the size needed, counting the terminating null; zero means the
  // path cannot be made full, and it is used as given.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return wide;
  }
  std::wstring full(size, L'\0');
  const DWORD length =
      GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // A length not below the size means the full path grew between the two calls, and the path is
  // then used unprefixed.
  if (length == 0 || length >= size) {
    return wide;
  }
  full.resize(length);
  // Paths that already carry a long or device prefix are kept as they are. For example,
  // "C:\t\a.csv" becomes "\\?\C:\t\a.csv", and "\\srv\share\a.csv" becomes
  // "\\?\UNC\srv\share\a.csv".
  if (full.starts_with(LONG_PREFIX) || full.starts_with(L"\\\\.\\")) {
    return full;
  }
  if (full.starts_with(L"\\\\")) {  // \\server\share\...
    return std::wstring(LONG_UNC_PREFIX) + full.substr(2);
  }
  return std::wstring(LONG_PREFIX) + full;
}

// Undoes long_path's prefixes for display, so "\\?\UNC\srv\share\a.csv" is shown as
// "\\srv\share\a.csv".
std::string shown_path(const std::wstring& path) {
  if (path.starts_with(LONG_UNC_PREFIX)) {
    return "\\\\" +
           to_utf8(std::wstring_view(path).substr(LONG_UNC_PREFIX.size()));
  }
  if (path.starts_with(LONG_PREFIX)) {
    return to_utf8(std::wstring_view(path).substr(LONG_PREFIX.size()));
  }
  return to_utf8(path);
}

// Counts the characters up to and including the last "\" or "/": 5 for "C:\t\a.csv", and 0 for a
// bare name.
size_t folder_length(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// FILETIME counts 100-nanosecond ticks since 1601, so the ticks up to 1970 are subtracted before
// scaling; times before 1970 come out negative.
int64_t unix_ns(const FILETIME& time) {
  constexpr int64_t TICKS_TO_1970 = 116444736000000000;
  const int64_t ticks = static_cast<int64_t>(
      uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
  return (ticks - TICKS_TO_1970) * 100;
}

// The volume serial number and the 64-bit file index stand as device and inode, identifying the
// file. taken_ns records when the stamp was taken.
FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& information) {
  FileStamp stamp;
  stamp.device = information.dwVolumeSerialNumber;
  stamp.inode =
      uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  stamp.size =
      uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  stamp.modified_ns = unix_ns(information.ftLastWriteTime);
  stamp.taken_ns = now_ns();
  return stamp;
}

// Attribute data carries no volume or file index, so device and inode keep their defaults.
FileStamp stamp_of(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  FileStamp stamp;
  stamp.size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
  stamp.modified_ns = unix_ns(data.ftLastWriteTime);
  stamp.taken_ns = now_ns();
  return stamp;
}

// OVERLAPPED takes the 64-bit offset as two 32-bit halves; with it, WriteFile writes at that
// position.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

DWORD write_all(HANDLE file, uint64_t offset, std::string_view bytes) {
  DWORD error = ERROR_SUCCESS;
  bool stalled = false;
  const bool written = write_fully(
      bytes,
      [&](std::string_view part) -> int64_t {
        // WriteFile takes a DWORD count, so each call asks for at most 0x10000000 bytes (256 MiB),
        // and write_fully passes on the rest.
        const DWORD want = part.size() > 0x10000000
                               ? 0x10000000
                               : static_cast<DWORD>(part.size());
        OVERLAPPED at = at_offset(offset);
        DWORD count = 0;
        if (!WriteFile(file, part.data(), want, &count, &at)) {
          error = GetLastError();
          return -1;
        }
        // The offset moves by what was actually written, so the next part starts right after it.
        offset += count;
        return count;
      },
      &stalled);
  // A stall reported by write_fully becomes ERROR_WRITE_FAULT; otherwise the error is the one from
  // the WriteFile call that failed.
  return written ? ERROR_SUCCESS : stalled ? ERROR_WRITE_FAULT : error;
}

// OPEN_EXISTING makes the call fail instead of creating a file when the path names nothing.
HANDLE open_for_reading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, SHARED_WITH_ALL, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace tabrin::win32
