// The file system on Windows: whether a file is there, opening a table's
// file (files/win32/table_file.h, where saves and recovery files start),
// and what lies beside a table: the files earlier runs left
// (files/side_files.h) and the lock files of spreadsheet programs that
// have it open.
#include "files/file_system.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/side_files.h"
#include "files/spreadsheet_locks.h"
#include "files/win32/file_io.h"
#include "files/win32/private_folder.h"
#include "files/win32/side_files.h"
#include "files/win32/table_file.h"

namespace tabrin {

namespace {

using win32::Handle;
using win32::long_path;
using win32::open_for_reading;
using win32::private_folder;
using win32::shown_path;
using win32::table_target;
using win32::TablePlace;
using win32::to_utf8;
using win32::to_wide;
using win32::unix_ns;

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
    return win32::open_table_file(path, file);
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

}  // namespace

// Windows backs memory with large pages only for processes granted the
// right to lock pages, which tabrin does not ask for: nothing to do.
void prepare_large_buffer(char* /*buffer*/, size_t /*bytes*/) {}

FileSystem& native_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace tabrin
