// Files on Windows. Paths are UTF-8 inside tabrin and UTF-16 at every system
// call, so a Japanese file name works whatever the code page; they are made
// absolute and given the \\?\ prefix, so that paths longer than 260
// characters work too. Files are read and written as bytes, never in text
// mode, which would turn CR LF into CR CR LF.
//
// A save is the ordinary way of table/safe_save.h: a new file beside the
// old one, put in its place by ReplaceFileW, which carries the old file's
// attributes and access rights over. A file that another program (an
// antivirus, an indexer, a sync client) holds for a moment is tried again
// briefly; one that Excel keeps open is not saved, and the reason says so.
//
// The reasons given for a failure end with the system's message, in
// English where the system has it, else in its own language.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "table/failure_reason.h"
#include "table/file_system.h"
#include "table/held_interrupts.h"
#include "table/safe_save.h"
#include "text/utf8.h"

// Not in every SDK's headers (mingw-w64's among them).
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tabrin {

namespace {

// Paths as the wide strings of the system calls.
std::wstring to_wide(const std::string& text) {
  std::u16string units;
  append_utf8_as_utf16(text, &units);
  return std::wstring(units.begin(), units.end());
}

std::string to_utf8(std::wstring_view wide) {
  std::string text;
  append_utf16_as_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()),
                          wide.size()),
      &text);
  return text;
}

// The system's message for `error`: English where the system has it, else
// its own language; without a trailing period or line end, like strerror.
std::string system_text(DWORD error) {
  const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)};
  for (const DWORD language : languages) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&message), 0,
        nullptr);
    if (length == 0) {
      continue;
    }
    std::wstring_view text(message, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                             text.back() == L' ' || text.back() == L'.')) {
      text.remove_suffix(1);
    }
    std::string reason = to_utf8(text);
    LocalFree(message);
    if (!reason.empty()) {
      return reason;
    }
  }
  return "Windows error " + std::to_string(error);
}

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
    default:
      return FailureCause::kOther;
  }
}

std::string reason(DWORD error) {
  return describe_failure(cause_of(error), system_text(error));
}

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
constexpr std::wstring_view LONG_UNC_PREFIX = L"\\\\?\\UNC\\";

// The absolute form of `path` with the \\?\ prefix that lifts the limit of
// 260 characters: GetFullPathNameW first, since the system takes such paths
// as they stand (no "." or "..", no "/").
std::wstring long_path(const std::string& path) {
  const std::wstring wide = to_wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return wide;
  }
  std::wstring full(size, L'\0');
  const DWORD length =
      GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return wide;
  }
  full.resize(length);
  if (full.starts_with(LONG_PREFIX) || full.starts_with(L"\\\\.\\")) {
    return full;
  }
  if (full.starts_with(L"\\\\")) {  // \\server\share\...
    return std::wstring(LONG_UNC_PREFIX) + full.substr(2);
  }
  return std::wstring(LONG_PREFIX) + full;
}

// A long path as the user writes it, for messages.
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
  }  // Returns false, with the error in GetLastError(), if closing fails.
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
bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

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

DWORD last_error_unless(bool succeeded) {
  return succeeded ? ERROR_SUCCESS : GetLastError();
}

// A name of 17 characters for a file beside the file saved: short, so
// that it fits wherever that file's name fits.
std::wstring temporary_name(std::wstring_view extension) {
  static unsigned counter = 0;
  const unsigned value = GetTickCount() * 2654435761u ^
                         GetCurrentProcessId() * 40503u ^ ++counter * 97u;
  wchar_t name[32];
  swprintf(name, 32, L"~tabrin%06x%ls", value & 0xFFFFFF,
           std::wstring(extension).c_str());
  return name;
}

size_t folder_length(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// One save of the file at `target` by the ordinary way.
class WindowsSaveSteps : public ReplaceSteps {
 public:
  explicit WindowsSaveSteps(const std::wstring& target) : target_(target) {}
  ~WindowsSaveSteps() override { discard_new(); }

  bool create_new_file(bool* folder_refuses, std::string* err) override {
    *folder_refuses = false;
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    exists_ = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists_) {
      // A file the user may not write, or that another program (Excel)
      // keeps open, is refused here, before anything is written.
      const DWORD error = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? ERROR_ACCESS_DENIED
                              : writable_error();
      if (error != ERROR_SUCCESS) {
        *err = reason(error);
        return false;
      }
      attributes_ = attributes;
    }
    const std::wstring folder = target_.substr(0, folder_length(target_));
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100; ++attempt) {
      new_path_ = folder + temporary_name(L".tmp");
      new_file_.reset(CreateFileW(new_path_.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      error = last_error_unless(new_file_.valid());
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (error != ERROR_SUCCESS) {
      new_path_.clear();
      *err = reason(error);
      return false;
    }
    return true;
  }

  // ReplaceFileW gives the new file the old one's access rights and
  // attributes as it puts it in place.
  bool carry_attributes(std::string* /*err*/) override { return true; }

  bool write_new(std::string_view bytes, std::string* err) override {
    while (!bytes.empty()) {
      const DWORD want = bytes.size() > 0x10000000
                             ? 0x10000000
                             : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(new_file_.get(), bytes.data(), want, &written, nullptr)) {
        *err = reason(GetLastError());
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  bool flush_new(std::string* err) override {
    if (!FlushFileBuffers(new_file_.get()) || !new_file_.close()) {
      *err = reason(GetLastError());
      return false;
    }
    return true;
  }

  bool put_new_in_place(bool* /*refused*/, std::string* backup_path,
                        std::string* err) override {
    DWORD error = ERROR_SUCCESS;
    if (!exists_) {
      error = move_new_into_place();
    } else {
      // ReplaceFileW carries attributes over on Windows, but not on every
      // system that offers it (Wine): give them to the new file first.
      // Failing to is no reason to fail the save.
      SetFileAttributesW(
          new_path_.c_str(),
          attributes_ &
              (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
      error = replace_old_file(backup_path);
    }
    if (error != ERROR_SUCCESS) {
      *err = reason(error);
      return false;
    }
    new_path_.clear();
    return true;
  }

  void discard_new() override {
    new_file_.close();
    if (!new_path_.empty()) {
      DeleteFileW(new_path_.c_str());
      new_path_.clear();
    }
  }

 private:
  // ERROR_SUCCESS when the file could be opened for writing now.
  DWORD writable_error() const {
    return with_retries(false, [&] {
      Handle file(
          CreateFileW(target_.c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      return last_error_unless(file.valid());
    });
  }

  DWORD move_new_into_place() const {
    return with_retries(true, [&] {
      return last_error_unless(
          MoveFileExW(new_path_.c_str(), target_.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    });
  }

  // ReplaceFileW with a backup name, so that each of its partial failures
  // leaves a file that can be named: ERROR_UNABLE_TO_MOVE_REPLACEMENT
  // leaves both files under their own names; ERROR_UNABLE_TO_MOVE_
  // REPLACEMENT_2 leaves the old file under the backup name, which is then
  // moved back (or, failing that, named in *backup_path).
  DWORD replace_old_file(std::string* backup_path) const {
    const std::wstring backup =
        target_.substr(0, folder_length(target_)) + temporary_name(L".bak");
    const DWORD error = with_retries(true, [&] {
      return last_error_unless(
          ReplaceFileW(target_.c_str(), new_path_.c_str(), backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
    });
    if (error == ERROR_SUCCESS) {
      with_retries(
          true, [&] { return last_error_unless(DeleteFileW(backup.c_str())); });
      return ERROR_SUCCESS;
    }
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      return error;
    }
    if (move_new_into_place() == ERROR_SUCCESS) {
      DeleteFileW(backup.c_str());
      return ERROR_SUCCESS;
    }
    const DWORD moved_back = with_retries(true, [&] {
      return last_error_unless(
          MoveFileExW(backup.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH));
    });
    if (moved_back != ERROR_SUCCESS) {
      *backup_path = shown_path(backup);
    }
    return error;
  }

  const std::wstring& target_;
  bool exists_ = false;
  DWORD attributes_ = 0;
  Handle new_file_;
  std::wstring new_path_;  // while the new file is not in place
};

class WindowsTableFile : public TableFile {
 public:
  WindowsTableFile(HANDLE file, std::wstring target)
      : file_(file), target_(std::move(target)) {}

  bool read_in_pieces(const PieceTaker& take_piece, std::string* err) override {
    LARGE_INTEGER size;
    const uint64_t file_size =
        GetFileSizeEx(file_.get(), &size) && size.QuadPart > 0
            ? static_cast<uint64_t>(size.QuadPart)
            : 0;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
      *err = reason(GetLastError());
      return false;
    }
    constexpr DWORD PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file_.get(), buffer.get(), PIECE, &got, nullptr)) {
        *err = reason(GetLastError());
        return false;
      }
      if (got == 0 ||
          !take_piece(std::string_view(buffer.get(), got), file_size)) {
        return true;
      }
    }
  }

  void close() override { file_.close(); }

  bool replace_content(const ContentWriter& write_content,
                       std::string* backup_path, std::string* err) override {
    const HeldInterrupts held;
    try {
      WindowsSaveSteps steps(target_);
      return save_safely(steps, nullptr, write_content, backup_path, err);
    } catch (const std::bad_alloc& e) {
      *err = out_of_memory_reason(e.what());
      return false;
    }
  }

 private:
  Handle file_;
  // The file found at the load, links resolved, as a long path.
  const std::wstring target_;
};

// The file `file` is, with links resolved, as a long path; `fallback`
// where the system cannot say.
std::wstring final_path(HANDLE file, const std::wstring& fallback) {
  const DWORD size = GetFinalPathNameByHandleW(
      file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (size == 0) {
    return fallback;
  }
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(
      file, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= size) {
    return fallback;
  }
  path.resize(length);
  return path;
}

class WindowsFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    const std::wstring wide = long_path(path);
    // No access asked for: this works on files that others hold open.
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too, to say what they are.
    Handle file(CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
      return false;  // missing, or a device such as CON or NUL
    }
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file.get(), &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file,
                       std::string* err) override {
    const std::wstring wide = long_path(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = with_retries(false, [&] {
      handle =
          CreateFileW(wide.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return last_error_unless(handle != INVALID_HANDLE_VALUE);
    });
    if (error != ERROR_SUCCESS) {
      *err = reason(error);
      return false;
    }
    // The table file owns the handle from here on.
    auto opened =
        std::make_unique<WindowsTableFile>(handle, final_path(handle, wide));
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *err = describe_failure(FailureCause::kNotRegularFile, "");
      return false;
    }
    *file = std::move(opened);
    return true;
  }
};

// Set when Ctrl+C or Ctrl+Break came during a save; the event is set when
// the save is over.
std::atomic<bool> interrupted_during_save{false};
HANDLE save_over = nullptr;

BOOL WINAPI console_handler(DWORD type) {
  return hold_console_interrupt(type) ? TRUE : FALSE;
}

}  // namespace

bool hold_console_interrupt(unsigned long type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    interrupted_during_save = true;
    return true;
  }
  // In the console's own thread, within the few seconds the system gives;
  // then the console's own handler decides (console/terminal.h).
  WaitForSingleObject(save_over, INFINITE);
  return false;
}

HeldInterrupts::HeldInterrupts() {
  if (save_over == nullptr) {
    save_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ResetEvent(save_over);
  interrupted_during_save = false;
  SetConsoleCtrlHandler(console_handler, TRUE);
}

// Ctrl+C or Ctrl+Break held during the save ends the program now, as
// Windows' own handling would have.
HeldInterrupts::~HeldInterrupts() {
  SetConsoleCtrlHandler(console_handler, FALSE);
  SetEvent(save_over);
  if (interrupted_during_save) {
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

// Windows backs memory with large pages only for processes granted the
// right to lock pages, which tabrin does not ask for: nothing to do.
void prepare_large_buffer(char* /*buffer*/, size_t /*bytes*/) {}

FileSystem& native_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace tabrin
