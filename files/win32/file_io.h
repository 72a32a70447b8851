// What every part of the file system on Windows does with paths and
// handles. Paths are UTF-8 inside tabrin and UTF-16 at every system call,
// so a Japanese file name works whatever the code page; they are made
// absolute and given the \\?\ prefix, so that paths longer than 260
// characters work too. Files are read and written as bytes, never in text
// mode, which would turn CR LF into CR CR LF. The system's text of a
// failure is its message in English where the system has one, else in its
// own language.
#ifndef TABRIN_FILES_WIN32_FILE_IO_H_
#define TABRIN_FILES_WIN32_FILE_IO_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file_change.h"
#include "files/status.h"

namespace tabrin::win32 {

// Paths as the wide strings of the system calls, and back.
std::wstring to_wide(const std::string& text);
std::string to_utf8(std::wstring_view wide);

// The failure a system error code reports, with the system's text for it.
Failure failure_of(DWORD error);
// Success for ERROR_SUCCESS, else the failure.
Status status_of(DWORD error);

// ERROR_SUCCESS when the call succeeded, else GetLastError().
DWORD last_error_unless(bool succeeded);

// The absolute form of `path` with the \\?\ prefix that lifts the limit
// of 260 characters.
std::wstring long_path(const std::string& path);
// A long path as the user writes it, for messages.
std::string shown_path(const std::wstring& path);
// The length of the folder part of `path`, up to its last separator.
size_t folder_length(const std::wstring& path);

// Closes the handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  // Gives the handle up without closing it.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Returns false, with the error in GetLastError(), if closing fails.
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Errors that another program holding the file for a moment gives: an
// antivirus scanning a new file, an indexer or a sync client reading it.
bool held_by_another_program(DWORD error);

// Runs `attempt` (which returns ERROR_SUCCESS or an error) until it
// succeeds, fails for another reason, or about a second has passed, as
// other Windows programs do. Access denied is tried again only when
// `retry_access_denied`: a file about to be deleted gives it for a moment,
// but so does a read-only one, for good.
template <typename Attempt>
DWORD with_retries(bool retry_access_denied, Attempt attempt) {
  DWORD error = ERROR_SUCCESS;
  for (int tries = 0; tries < 20; ++tries) {
    error = attempt();
    if (error == ERROR_SUCCESS || !held_by_another_program(error) ||
        (error == ERROR_ACCESS_DENIED && !retry_access_denied)) {
      break;
    }
    Sleep(50);
  }
  return error;
}

// The 100 ns ticks since 1601 of a FILETIME, as ns since 1970.
int64_t unix_ns(const FILETIME& time);

// A file's stamp from what the system says of it, taken now. Looked at by
// name, a file has no volume or index: those stay zero.
FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& information);
FileStamp stamp_of(const WIN32_FILE_ATTRIBUTE_DATA& data);

// Where a read or write at `offset` of a file opened for waiting (not
// overlapped) goes.
OVERLAPPED at_offset(uint64_t offset);

// Writes all of `bytes` to the file from `offset` on. A write that reports
// success but wrote nothing would loop for ever: it is an I/O error.
DWORD write_all(HANDLE file, uint64_t offset, std::string_view bytes);

// The share mode of a file that tabrin opens without holding it: every
// other program may read, write, rename and delete it meanwhile.
constexpr DWORD SHARED_WITH_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file at `path` for reading, sharing it with everyone.
HANDLE open_for_reading(const std::wstring& path);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_FILE_IO_H_
