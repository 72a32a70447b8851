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
// The new file is named as table/side_files.h says, and opened without
// sharing (FILE_SHARE_DELETE above all) while it is written, so that a later
// start can tell a file a running tabrin is writing from one an interrupted
// run left. Just before the new file takes the old one's place, the file at
// the name is looked at again (table/file_change.h).
//
// The reasons given for a failure end with the system's message, in
// English where the system has it, else in its own language.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/content_hash.h"
#include "table/file_system.h"
#include "table/held_interrupts.h"
#include "table/safe_save.h"
#include "table/side_files.h"
#include "table/spreadsheet_locks.h"
#include "table/status.h"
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

// The failure a system error code reports, with the system's text for it.
Failure failure_of(DWORD error) {
  return {cause_of(error), system_text(error)};
}

Status status_of(DWORD error) {
  return error == ERROR_SUCCESS ? Status() : Status(failure_of(error));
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

// Six letters and digits that no other file in the folder is likely to
// have in the same place of its name.
std::string random_suffix() {
  static uint64_t counter = 0;
  LARGE_INTEGER ticks = {};
  QueryPerformanceCounter(&ticks);
  return side_file_random_part(static_cast<uint64_t>(ticks.QuadPart) ^
                               (uint64_t{GetCurrentProcessId()} << 40) ^
                               (++counter * 0x9E3779B97F4A7C15u));
}

size_t folder_length(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// The 100 ns ticks since 1601 of a FILETIME, as ns since 1970.
int64_t unix_ns(const FILETIME& time) {
  constexpr int64_t TICKS_TO_1970 = 116444736000000000;
  const int64_t ticks = static_cast<int64_t>(
      uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
  return (ticks - TICKS_TO_1970) * 100;
}

int64_t now_ns() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return unix_ns(now);
}

// The opened file as it is now; zeros when the system cannot say.
FileStamp stamp_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  FileStamp stamp;
  if (GetFileInformationByHandle(file, &information)) {
    stamp.device = information.dwVolumeSerialNumber;
    stamp.inode =
        uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    stamp.size =
        uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    stamp.modified_ns = unix_ns(information.ftLastWriteTime);
    stamp.taken_ns = now_ns();
  }
  return stamp;
}

// Writes all of `bytes` to the file. A write that reports success but
// wrote nothing would loop for ever: it is an I/O error.
DWORD write_all(HANDLE file, std::string_view bytes) {
  DWORD error = ERROR_SUCCESS;
  bool stalled = false;
  const bool written = write_fully(
      bytes,
      [&](std::string_view part) -> int64_t {
        const DWORD want = part.size() > 0x10000000
                               ? 0x10000000
                               : static_cast<DWORD>(part.size());
        DWORD count = 0;
        if (!WriteFile(file, part.data(), want, &count, nullptr)) {
          error = GetLastError();
          return -1;
        }
        return count;
      },
      &stalled);
  return written ? ERROR_SUCCESS : stalled ? ERROR_WRITE_FAULT : error;
}

// Reads the whole file from its start and hashes it.
DWORD hash_whole(HANDLE file, uint64_t* hash) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return GetLastError();
  }
  constexpr DWORD PIECE = 1 << 16;
  const std::unique_ptr<char[]> buffer(new char[PIECE]);
  ContentHash content;
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.get(), PIECE, &got, nullptr)) {
      return GetLastError();
    }
    if (got == 0) {
      *hash = content.value();
      return ERROR_SUCCESS;
    }
    content.add(std::string_view(buffer.get(), got));
  }
}

// Opens the file at `path` for reading, sharing it with everyone.
HANDLE open_for_reading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Where the file of a table is: its folder (a long path ending in a
// separator) and its name.
struct TablePlace {
  std::wstring folder;
  std::string name;  // UTF-8

  explicit TablePlace(const std::wstring& target)
      : folder(target.substr(0, folder_length(target))),
        name(to_utf8(std::wstring_view(target).substr(folder_length(target)))) {
  }
  std::string stem() const { return side_file_stem(name); }
  // The folder as the user writes it, without its last separator.
  std::string folder_shown() const {
    return shown_path(folder.substr(0, folder.size() - 1));
  }
  std::string cache_stem() const {
    return side_file_stem_in_cache(folder_shown(), name);
  }
};

// Creates a new side file of the table, named side_file_name(kind, stem,
// six random characters) in `folder`, for writing and shared with no one
// while it is open.
DWORD create_side_file(const std::wstring& folder, SideFileKind kind,
                       const std::string& stem, Handle* file,
                       std::wstring* path) {
  DWORD error = ERROR_SUCCESS;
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

// One save of the file at `target` by the ordinary way.
class WindowsSaveSteps : public ReplaceSteps {
 public:
  explicit WindowsSaveSteps(const std::wstring& target)
      : target_(target), place_(target) {}
  ~WindowsSaveSteps() override { discard_new(); }

  // Windows has no other way: a file this way cannot save is not saved.
  StepStatus create_new_file() override {
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    exists_ = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists_) {
      const DWORD error = GetLastError();
      // Not there is no file; any other failure to look is a failure.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        return failure_of(error);
      }
    } else {
      // A file the user may not write, or that another program (Excel)
      // keeps open, is refused here, before anything is written.
      const DWORD error = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? ERROR_ACCESS_DENIED
                              : writable_error();
      if (error != ERROR_SUCCESS) {
        return failure_of(error);
      }
      attributes_ = attributes;
    }
    return status_of(create_side_file(place_.folder, SideFileKind::kUnfinished,
                                      place_.stem(), &new_file_, &new_path_));
  }

  // ReplaceFileW gives the new file the old one's access rights and
  // attributes as it puts it in place.
  StepStatus carry_attributes() override { return StepStatus(); }

  Status write_new(std::string_view bytes) override {
    return status_of(write_all(new_file_.get(), bytes));
  }

  Status flush_new() override {
    return status_of(last_error_unless(FlushFileBuffers(new_file_.get())));
  }

  Status open_current(std::optional<FileStamp>* now) override {
    now->reset();
    current_.reset(INVALID_HANDLE_VALUE);
    const DWORD error = with_retries(false, [&] {
      current_.reset(open_for_reading(target_));
      return last_error_unless(current_.valid());
    });
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status();  // deleted: it is made again
    }
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    *now = stamp_of(current_.get());
    return Status();
  }

  Status hash_current(uint64_t* hash) override {
    const DWORD error = hash_whole(current_.get(), hash);
    current_.close();
    return status_of(error);
  }

  StepStatus put_new_in_place() override {
    current_.close();
    // The file must be closed to be put in place.
    DWORD error = new_file_.close() ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SUCCESS && !exists_) {
      error = move_new_into_place();
    } else if (error == ERROR_SUCCESS) {
      // ReplaceFileW carries attributes over on Windows, but not on every
      // system that offers it (Wine): give them to the new file first.
      // Failing to is no reason to fail the save.
      SetFileAttributesW(
          new_path_.c_str(),
          attributes_ &
              (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
      std::string backup_path;
      error = replace_old_file(&backup_path);
      if (!backup_path.empty()) {
        return StepStatus::old_content_in(std::move(backup_path),
                                          failure_of(error));
      }
    }
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    new_path_.clear();
    return StepStatus();
  }

  FileStamp stamp_new() override {
    Handle file(open_for_reading(target_));
    return file.valid() ? stamp_of(file.get()) : FileStamp();
  }

  // The rename was written through: there is no folder to flush apart.
  Status flush_folder() override { return Status(); }

  std::optional<LeftFile> discard_new() override {
    new_file_.close();
    current_.close();
    std::optional<LeftFile> left;
    if (!new_path_.empty() && !DeleteFileW(new_path_.c_str())) {
      left = LeftFile{SideFileKind::kUnfinished, shown_path(new_path_),
                      failure_of(GetLastError())};
    }
    new_path_.clear();
    return left;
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
        place_.folder + to_wide(side_file_name(SideFileKind::kBackup,
                                               place_.stem(), random_suffix()));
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
  const TablePlace place_;
  bool exists_ = false;
  DWORD attributes_ = 0;
  Handle new_file_;
  std::wstring new_path_;  // while the new file is not in place
  Handle current_;         // what is at the name just before the replace
};

// Writes straight to a file that tabrin alone has open.
class HandleSink : public ByteSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}
  Status write(std::string_view bytes) override {
    return status_of(write_all(file_, bytes));
  }

 private:
  HANDLE file_;
};

// tabrin's private folder, %LOCALAPPDATA%\tabrin, as a long path ending in
// a separator; made first when `make` and it is missing. Fails (kNoHome)
// without a local application data folder to put it in.
Status private_folder(bool make, std::wstring* folder) {
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  std::wstring base(size, L'\0');
  if (size == 0 ||
      GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), size) == 0) {
    return FailureCause::kNoHome;
  }
  base.resize(base.find(L'\0'));
  *folder = long_path(to_utf8(base)) + L"\\tabrin";
  if (make && !CreateDirectoryW(folder->c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return failure_of(GetLastError());
  }
  *folder += L"\\";
  return Status();
}

// The local time now, as the parts of a recovery file's name.
std::tm local_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm time = {};
  time.tm_year = now.wYear - 1900;
  time.tm_mon = now.wMonth - 1;
  time.tm_mday = now.wDay;
  time.tm_hour = now.wHour;
  time.tm_min = now.wMinute;
  time.tm_sec = now.wSecond;
  return time;
}

// Gives the whole file at `partial` its recovery name in `folder`, never
// replacing a file already there; *path is then where it is.
DWORD name_recovery_file(const std::wstring& partial,
                         const std::wstring& folder, const std::string& stem,
                         std::string* path) {
  const std::tm time = local_time();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::wstring name =
        folder + to_wide(side_file_name(SideFileKind::kRecovery, stem,
                                        recovery_unique(time, attempt)));
    if (MoveFileExW(partial.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
      *path = shown_path(name);
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      return error;
    }
  }
  return ERROR_ALREADY_EXISTS;
}

// Writes a recovery file of the table whose side files begin with `stem`
// into `folder`: under an unfinished save's name, flushed, then renamed.
Status write_recovery_into(const std::wstring& folder, const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  Handle file;
  std::wstring partial;
  const DWORD created = create_side_file(folder, SideFileKind::kUnfinished,
                                         stem, &file, &partial);
  if (created != ERROR_SUCCESS) {
    return failure_of(created);
  }
  HandleSink sink(file.get());
  Status written = write_content(sink);
  if (written.ok()) {
    DWORD error = ERROR_SUCCESS;
    if (!FlushFileBuffers(file.get()) || !file.close()) {
      error = GetLastError();
    } else {
      error = name_recovery_file(partial, folder, stem, recovery_path);
      if (error == ERROR_SUCCESS) {
        return Status();
      }
    }
    written = failure_of(error);
  }
  file.close();
  DeleteFileW(partial.c_str());
  return written;
}

class WindowsTableFile : public TableFile {
 public:
  WindowsTableFile(HANDLE file, std::wstring target)
      : file_(file), target_(std::move(target)) {}

  Status read_in_pieces(const PieceTaker& take_piece) override {
    const FileStamp stamp = stamp_of(file_.get());
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
      return failure_of(GetLastError());
    }
    constexpr DWORD PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    ContentHash hash;
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file_.get(), buffer.get(), PIECE, &got, nullptr)) {
        return failure_of(GetLastError());
      }
      if (got == 0) {
        known_.own = FileRecord{stamp, hash.value()};
        return Status();
      }
      const std::string_view piece(buffer.get(), got);
      hash.add(piece);
      if (!take_piece(piece, stamp.size)) {
        return Status();
      }
    }
  }

  void close() override { file_.close(); }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    const HeldInterrupts held;
    WindowsSaveSteps steps(target_);
    return save_safely(steps, nullptr, write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path) override {
    recovery_path->clear();
    try {
      const TablePlace place(target_);
      Status written = write_recovery_into(place.folder, place.stem(),
                                           write_content, recovery_path);
      if (written.ok()) {
        return written;
      }
      std::wstring folder;
      written = private_folder(true, &folder);
      if (written.ok()) {
        written = write_recovery_into(folder, place.cache_stem(), write_content,
                                      recovery_path);
      }
      return written;
    } catch (const std::bad_alloc& e) {
      return out_of_memory(e.what());
    }
  }

 private:
  Handle file_;
  // The file found at the load, links resolved, as a long path.
  const std::wstring target_;
  FileKnowledge known_;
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

// The file `path` leads to, links resolved, as a long path.
std::wstring table_target(const std::string& path) {
  const std::wstring wide = long_path(path);
  Handle file(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() ? final_path(file.get(), wide) : wide;
}

// The seconds since 1970 of a FILETIME.
int64_t unix_seconds(const FILETIME& time) {
  return unix_ns(time) / 1'000'000'000;
}

// Calls visit(name, found) for each file in `folder` (a long path ending
// in a separator).
template <typename Visit>
void for_each_file(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      visit(to_utf8(found.cFileName), found);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Adds the side files of the table whose stem is `stem` in `folder`. One
// that a running tabrin has open shares it with no one.
void add_side_files(const std::wstring& folder, const std::string& stem,
                    std::vector<Leftover>* found) {
  for_each_file(
      folder, [&](const std::string& name, const WIN32_FIND_DATAW& data) {
        const std::optional<SideFileKind> kind = side_file_kind(name, stem);
        if (!kind.has_value()) {
          return;
        }
        const std::wstring path = folder + data.cFileName;
        Handle file(open_for_reading(path));
        found->push_back(
            {*kind, shown_path(path), unix_seconds(data.ftLastWriteTime),
             !file.valid() && GetLastError() == ERROR_SHARING_VIOLATION});
      });
}

// What a lock file named `name` in `folder` says, when there is one.
void add_lock_file(const std::wstring& folder, const std::string& name,
                   bool is_libreoffice, std::vector<SpreadsheetLock>* found) {
  const std::wstring path = folder + to_wide(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  // Both kinds are a few hundred bytes; more is no lock file's.
  char content[4096];
  DWORD got = 0;
  Handle file(open_for_reading(path));
  if (!file.valid() ||
      !ReadFile(file.get(), content, sizeof content, &got, nullptr)) {
    got = 0;
  }
  const std::string_view bytes(content, got);
  found->push_back(
      {shown_path(path),
       is_libreoffice ? libreoffice_lock_user(bytes) : excel_owner_user(bytes),
       unix_seconds(data.ftLastWriteTime)});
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

  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override {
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
      return failure_of(error);
    }
    // The table file owns the handle from here on.
    auto opened =
        std::make_unique<WindowsTableFile>(handle, final_path(handle, wide));
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FailureCause::kNotRegularFile;
    }
    *file = std::move(opened);
    return Status();
  }

  std::vector<Leftover> find_leftovers(const std::string& path) override {
    std::vector<Leftover> found;
    const TablePlace place(table_target(path));
    add_side_files(place.folder, place.stem(), &found);
    std::wstring cache;
    if (private_folder(false, &cache).ok()) {
      add_side_files(cache, place.cache_stem(), &found);
    }
    return found;
  }

  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override {
    std::vector<SpreadsheetLock> found;
    const TablePlace place(table_target(path));
    add_lock_file(place.folder, libreoffice_lock_name(place.name), true,
                  &found);
    add_lock_file(place.folder, excel_owner_name(place.name), false, &found);
    return found;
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
