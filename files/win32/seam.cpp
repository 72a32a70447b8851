#include "files/win32/seam.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/win32/file_io.h"
#include "files/win32/private_folder.h"

namespace tabrin::win32 {

namespace {

// The most one ReadFile asks for: a DWORD's worth, rounded down.
constexpr DWORD MAX_READ = 1u << 30;

// What the handle says of its file: a stamp of zeros where the system
// cannot say, and then a file on a disk is taken for a regular one.
void describe(HANDLE handle, FileState* state) {
  *state = FileState();
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  if (known) {
    state->stamp = stamp_of(information);
  }
  // NTFS and ReFS keep a change time of their own; FAT and exFAT do not.
  wchar_t file_system[MAX_PATH + 1] = {};
  state->stamp.change_time_kept =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr,
                                    nullptr, file_system, MAX_PATH + 1) &&
      (std::wstring_view(file_system) == L"NTFS" ||
       std::wstring_view(file_system) == L"ReFS");
  FILE_BASIC_INFO basic = {};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                   sizeof basic)) {
    FILETIME changed;
    changed.dwLowDateTime = basic.ChangeTime.LowPart;
    changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
    state->stamp.changed_ns = unix_ns(changed);
  }
  state->regular =
      GetFileType(handle) == FILE_TYPE_DISK &&
      !(known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
}

// Opens the file at `path` with `access`, shared with every other program,
// trying again while another program holds it for a moment, unless only
// `at_once` an answer is wanted.
DWORD open_shared(const std::wstring& path, DWORD access, DWORD flags,
                  Handle* file, bool at_once = false) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const auto attempt = [&] {
    opened = CreateFileW(path.c_str(), access, SHARED_WITH_ALL, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return last_error_unless(opened != INVALID_HANDLE_VALUE);
  };
  const DWORD error = at_once ? attempt() : with_retries(false, attempt);
  file->reset(opened);
  return error;
}

// What a handle opened without following a reparse point stands for.
enum class Opened {
  kFile,
  kLink,               // a symbolic link or a junction
  kOtherReparsePoint,  // a file kept in the cloud, deduplicated, ...
};

Opened opened_as(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return Opened::kFile;
  }
  return IsReparseTagNameSurrogate(tag.ReparseTag) ? Opened::kLink
                                                   : Opened::kOtherReparsePoint;
}

// Opens the file at `path`, never through a link at its name.
Status open_not_through_link(const std::wstring& path, DWORD access,
                             Handle* file, bool at_once = false) {
  const DWORD error =
      open_shared(path, access, FILE_FLAG_OPEN_REPARSE_POINT, file, at_once);
  if (error != ERROR_SUCCESS) {
    return failure_of(error);
  }
  switch (opened_as(file->get())) {
    case Opened::kFile:
      return Status();
    case Opened::kLink:
      file->close();
      return FailureCause::kLinkInPlace;
    case Opened::kOtherReparsePoint:
      break;
  }
  // Its content comes through the system's filter for such files, which
  // only an ordinary opening passes through.
  file->close();
  return status_of(open_shared(path, access, 0, file, at_once));
}

// True when what is at `path` is a symbolic link or a junction, looked at
// without following it.
bool is_link(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(found.dwReserved0);
}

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

// What is at `path`, as a long path: its folder's links resolved and, when
// `flags` has FILE_FLAG_OPEN_REPARSE_POINT, not a link at its end; the
// path as given where nothing is there.
std::wstring normalized_path(const std::string& path, DWORD flags) {
  const std::wstring wide = long_path(path);
  // No access asked for: this works on files that others hold open.
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  Handle file(CreateFileW(wide.c_str(), 0, SHARED_WITH_ALL, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                          nullptr));
  return file.valid() ? final_path(file.get(), wide) : wide;
}

// A file opened through the seam. It keeps the path it is at: Windows
// moves and replaces only closed files, and a file closed for that is
// opened again at its new path, for reading, when it is next used.
class WindowsFile : public SeamFile {
 public:
  WindowsFile(HANDLE handle, std::wstring path)
      : handle_(handle), path_(std::move(path)) {}

  // Closes the handle so that the file can be moved or put in place; a
  // failure is why (a write the system could only report now).
  DWORD close_to_move() {
    return handle_.close() ? ERROR_SUCCESS : GetLastError();
  }
  // The file is now at `path`.
  void moved_to(std::wstring path) { path_ = std::move(path); }

  Status read_at(uint64_t offset, char* buffer, size_t bytes,
                 size_t* got) override {
    *got = 0;
    if (const DWORD error = usable(); error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    const DWORD want = bytes > MAX_READ ? MAX_READ : static_cast<DWORD>(bytes);
    OVERLAPPED at = at_offset(offset);
    DWORD count = 0;
    if (!ReadFile(handle_.get(), buffer, want, &count, &at)) {
      // A read at a given offset says the end of the file this way.
      const DWORD error = GetLastError();
      return error == ERROR_HANDLE_EOF ? Status() : Status(failure_of(error));
    }
    *got = count;
    return Status();
  }

  Status write_at(uint64_t offset, std::string_view bytes) override {
    DWORD error = usable();
    if (error == ERROR_SUCCESS) {
      error = write_all(handle_.get(), offset, bytes);
    }
    return status_of(error);
  }

  Status flush() override {
    DWORD error = usable();
    if (error == ERROR_SUCCESS) {
      error = last_error_unless(FlushFileBuffers(handle_.get()));
    }
    return status_of(error);
  }

  Status truncate(uint64_t size) override {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    DWORD error = usable();
    if (error == ERROR_SUCCESS) {
      error = last_error_unless(
          SetFilePointerEx(handle_.get(), end, nullptr, FILE_BEGIN) &&
          SetEndOfFile(handle_.get()));
    }
    return status_of(error);
  }

  Status reserve(uint64_t /*size*/) override {
    return FailureCause::kNotSupported;
  }

  // Only the overwrite way asks, which Windows does not take.
  Status free_space(uint64_t* /*bytes*/, uint64_t* /*unit*/) override {
    return FailureCause::kNotSupported;
  }

  Status state(FileState* state) override {
    if (const DWORD error = usable(); error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    describe(handle_.get(), state);
    return Status();
  }

  // ReplaceFileW carries the old file's access rights and attributes over.
  Status take_attributes(SeamFile* /*from*/,
                         const FileState& /*from_state*/) override {
    return Status();
  }

  // A file made again gets its folder's access rights, as any new file.
  void take_owner_and_bits(const FileState& /*want*/) override {}

  // Left with the access rights its folder gives, as every new file on
  // Windows: tabrin's private folder is the user's alone already, and
  // beside the table they are those of the table's own folder.
  Status make_private() override { return Status(); }

  // Windows says so by refusing to open the file: tabrin's own share it
  // with no one while they are written.
  bool locked_by_another() override { return false; }

  Status close() override {
    closed_ = true;
    return status_of(close_to_move());
  }

 private:
  // ERROR_SUCCESS when the file has a handle: after a move, the file is
  // opened again at its path, for reading.
  DWORD usable() {
    if (handle_.valid()) {
      return ERROR_SUCCESS;
    }
    if (closed_) {
      return ERROR_INVALID_HANDLE;
    }
    handle_.reset(open_for_reading(path_));
    return last_error_unless(handle_.valid());
  }

  Handle handle_;
  std::wstring path_;    // where the file is, as a long path
  bool closed_ = false;  // by close(): it is done with
};

WindowsFile& windows_file(SeamFile& file) {
  return static_cast<WindowsFile&>(file);
}

class WindowsFolder : public SeamFolder {
 public:
  // `folder` is a long path ending in a separator.
  explicit WindowsFolder(std::wstring folder)
      : folder_(std::move(folder)),
        shown_(shown_path(folder_.substr(0, folder_.size() - 1))) {}

  const std::string& path() const override { return shown_; }
  std::string path_of(std::string_view name) const override {
    return shown_path(at(name));
  }
  // The folder is kept as its path: what was just made through it is
  // there.
  Status path_now(std::string_view name, std::string* path) override {
    *path = path_of(name);
    return Status();
  }

  Status open(std::string_view name, Access access,
              std::unique_ptr<SeamFile>* file) override {
    const std::wstring path = at(name);
    const DWORD rights = access == Access::kReadWrite
                             ? GENERIC_READ | GENERIC_WRITE
                             : GENERIC_READ;
    Handle opened;
    Status status =
        open_not_through_link(path, rights, &opened, access == Access::kLook);
    if (status.ok()) {
      *file = std::make_unique<WindowsFile>(opened.release(), path);
    }
    return status;
  }

  Status state_of(std::string_view name, FileState* state) override {
    const std::wstring path = at(name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      return failure_of(GetLastError());
    }
    *state = FileState();
    state->stamp = stamp_of(data);
    state->regular =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        !((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          is_link(path));
    return Status();
  }

  // A read-only file, or one that another program (Excel) keeps open, is
  // refused before anything is written.
  Status check_writable(std::string_view name) override {
    const std::wstring path = at(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return failure_of(GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return failure_of(ERROR_ACCESS_DENIED);
    }
    return status_of(with_retries(false, [&] {
      Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, SHARED_WITH_ALL,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
      return last_error_unless(file.valid());
    }));
  }

  Status create_unnamed(std::unique_ptr<SeamFile>* /*file*/) override {
    return FailureCause::kNotSupported;
  }

  // Shared with no one while it is open: another start of tabrin sees it
  // as in use, and no other program changes it meanwhile.
  Status create(std::string_view name,
                std::unique_ptr<SeamFile>* file) override {
    const std::wstring path = at(name);
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return failure_of(GetLastError());
    }
    *file = std::make_unique<WindowsFile>(handle, path);
    return Status();
  }

  Status link(SeamFile& /*file*/, std::string_view /*name*/) override {
    return FailureCause::kNotSupported;
  }

  Status rename(SeamFile* file, std::string_view from, std::string_view to,
                bool replace) override {
    if (file != nullptr) {
      if (const DWORD closed = windows_file(*file).close_to_move();
          closed != ERROR_SUCCESS) {
        return failure_of(closed);
      }
    }
    std::wstring target = at(to);
    const DWORD error = move(at(from), target, replace);
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    if (file != nullptr) {
      windows_file(*file).moved_to(std::move(target));
    }
    return Status();
  }

  // ReplaceFileW with a backup name, so that each of its partial failures
  // leaves files that can be named (files/status.h). Where it succeeds,
  // the old file is left under the backup name for the caller to remove.
  Status replace(SeamFile& file, std::string_view from, std::string_view to,
                 std::string_view backup) override {
    if (const DWORD closed = windows_file(file).close_to_move();
        closed != ERROR_SUCCESS) {
      return failure_of(closed);
    }
    const std::wstring source = at(from);
    std::wstring target = at(to);
    const std::wstring old_file = at(backup);
    // ReplaceFileW carries attributes over on Windows, but not on every
    // system that offers it (Wine): the new file gets them first. Failing
    // to is no reason to fail the save.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(
          source.c_str(),
          attributes &
              (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    const DWORD error = with_retries(true, [&] {
      return last_error_unless(
          ReplaceFileW(target.c_str(), source.c_str(), old_file.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
    });
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    windows_file(file).moved_to(std::move(target));
    return Status();
  }

  // Tried again while another program holds the file for a moment (an
  // antivirus scanning a backup just made).
  Status remove(std::string_view name) override {
    const std::wstring path = at(name);
    return status_of(with_retries(
        true, [&] { return last_error_unless(DeleteFileW(path.c_str())); }));
  }
  // Names are written through (MOVEFILE_WRITE_THROUGH): nothing is left to
  // flush apart.
  Status flush() override { return Status(); }

  Status list(std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder_ + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A drive's top folder has no "." to find when it is empty.
      return error == ERROR_FILE_NOT_FOUND ? Status()
                                           : Status(failure_of(error));
    }
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") {
        names->push_back(to_utf8(name));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return Status();
  }

 private:
  std::wstring at(std::string_view name) const {
    return folder_ + to_wide(std::string(name));
  }

  // Moves the file, written through, in place of a file at `to` only when
  // `replace`; tried again while another program holds either for a
  // moment.
  static DWORD move(const std::wstring& from, const std::wstring& to,
                    bool replace) {
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return with_retries(true, [&] {
      return last_error_unless(MoveFileExW(from.c_str(), to.c_str(), flags));
    });
  }

  const std::wstring folder_;  // a long path ending in a separator
  const std::string shown_;    // as the user writes it, without the separator
};

// The place of the file at `path`, a long path: its folder and its name.
SeamPlace place_at(const std::wstring& path) {
  const size_t folder = folder_length(path);
  SeamPlace place;
  place.folder = std::make_unique<WindowsFolder>(path.substr(0, folder));
  place.name = to_utf8(std::wstring_view(path).substr(folder));
  return place;
}

}  // namespace

bool WindowsSeam::is_regular_file(const std::string& path) {
  const std::wstring wide = long_path(path);
  // No access asked for: this works on files that others hold open.
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too, to say what they are.
  Handle file(CreateFileW(wide.c_str(), 0, SHARED_WITH_ALL, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return false;  // missing, or a device such as CON or NUL
  }
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(file.get(), &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Links are followed; the place is where the opened file is, which the
// system says of the handle itself.
Status WindowsSeam::open_table(const std::string& path,
                               std::unique_ptr<SeamFile>* file,
                               SeamPlace* place) {
  const std::wstring wide = long_path(path);
  Handle opened;
  const DWORD error = open_shared(wide, GENERIC_READ, 0, &opened);
  if (error != ERROR_SUCCESS) {
    return failure_of(error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(opened.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(opened.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FailureCause::kNotRegularFile;
  }
  std::wstring target = final_path(opened.get(), wide);
  *place = place_at(target);
  *file = std::make_unique<WindowsFile>(opened.release(), std::move(target));
  return Status();
}

Status WindowsSeam::find_place(const std::string& path, SeamPlace* place) {
  *place = place_at(normalized_path(path, 0));
  return Status();
}

// The folder's path is normalized as find_place's is (links among the
// folders resolved, the case of each name as on the disk, a mapped drive
// as the share it maps), so that a path that leads straight to the file
// gives the same place both ways.
Status WindowsSeam::find_given_place(const std::string& path,
                                     SeamPlace* place) {
  *place = place_at(normalized_path(path, FILE_FLAG_OPEN_REPARSE_POINT));
  return Status();
}

Status WindowsSeam::open_private_folder(bool make,
                                        std::unique_ptr<SeamFolder>* folder,
                                        std::string* path) {
  std::wstring where;
  const Status opened = private_folder(make, &where);
  path->clear();
  if (!where.empty()) {
    *path = shown_path(where.substr(0, where.size() - 1));
  }
  if (opened.ok()) {
    *folder = std::make_unique<WindowsFolder>(where);
  }
  return opened;
}

std::tm WindowsSeam::local_time() {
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

uint64_t WindowsSeam::entropy() {
  static uint64_t counter = 0;
  LARGE_INTEGER ticks = {};
  QueryPerformanceCounter(&ticks);
  return static_cast<uint64_t>(ticks.QuadPart) ^
         (uint64_t{GetCurrentProcessId()} << 40) ^
         (++counter * 0x9E3779B97F4A7C15u);
}

}  // namespace tabrin::win32
