// The file system on Linux and other POSIX systems: whether a file is
// there, opening a table's file (files/posix/table_file.h, where saves and
// recovery files start), and what lies beside a table: the files earlier
// runs left (files/side_files.h) and the lock files of spreadsheet
// programs that have it open.
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/posix/private_folder.h"
#include "files/posix/side_files.h"
#include "files/posix/table_file.h"
#include "files/posix/table_place.h"
#include "files/side_files.h"
#include "files/spreadsheet_locks.h"

namespace tabrin {

namespace {

using posix::absolute_folder;
using posix::final_folder_and_name;
using posix::folder_of;
using posix::is_locked;
using posix::name_in_folder;
using posix::private_folder_path;

// The folder and name of the file `path` leads to, with the folder's
// absolute path as a load finds it; false when there is none.
bool table_place(const std::string& path, std::string* folder_path,
                 std::string* name) {
  std::string folder;
  if (final_folder_and_name(path, &folder, name) != 0) {
    return false;
  }
  *folder_path = absolute_folder(folder);
  return true;
}

// The regular file `name` in the folder, opened for reading without
// following a link or waiting; -1 when it is none.
int open_regular(int folder_fd, const char* name, struct stat* status) {
  const int fd =
      ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Adds the side files of the table whose stem is `stem` that lie in the
// folder at `folder_path`, by name.
void add_side_files(const std::string& folder_path, const std::string& stem,
                    std::vector<Leftover>* found) {
  DIR* folder = ::opendir(folder_path.c_str());
  if (folder == nullptr) {
    return;
  }
  std::vector<Leftover> here;
  while (const dirent* entry = ::readdir(folder)) {
    const std::optional<SideFileKind> kind =
        side_file_kind(entry->d_name, stem);
    struct stat status;
    const int fd = kind.has_value()
                       ? open_regular(::dirfd(folder), entry->d_name, &status)
                       : -1;
    if (fd >= 0) {
      here.push_back({*kind, folder_path + "/" + entry->d_name,
                      static_cast<int64_t>(status.st_mtime), is_locked(fd)});
      ::close(fd);
    }
  }
  ::closedir(folder);
  std::sort(here.begin(), here.end(), [](const Leftover& a, const Leftover& b) {
    return a.path < b.path;
  });
  found->insert(found->end(), here.begin(), here.end());
}

// What a lock file of `kind` in the folder says, when there is one.
void add_lock_file(const std::string& folder_path, const std::string& name,
                   bool is_libreoffice, std::vector<SpreadsheetLock>* found) {
  const int folder_fd =
      ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return;
  }
  struct stat status;
  const int fd = open_regular(folder_fd, name.c_str(), &status);
  ::close(folder_fd);
  if (fd < 0) {
    return;
  }
  // Both kinds are a few hundred bytes; more is no lock file's.
  char content[4096];
  ssize_t got = 0;
  do {
    got = ::pread(fd, content, sizeof content, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  const std::string_view bytes(content, got > 0 ? static_cast<size_t>(got) : 0);
  found->push_back(
      {folder_path + "/" + name,
       is_libreoffice ? libreoffice_lock_user(bytes) : excel_owner_user(bytes),
       static_cast<int64_t>(status.st_mtime)});
}

class PosixFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override {
    return posix::open_table_file(path, file);
  }

  std::vector<Leftover> find_leftovers(const std::string& path) override {
    std::vector<Leftover> found;
    std::string folder_path;
    std::string name;
    if (!table_place(path, &folder_path, &name)) {
      return found;
    }
    add_side_files(folder_path, side_file_stem(name), &found);
    std::string cache_path;
    if (private_folder_path(&cache_path).ok()) {
      add_side_files(cache_path, side_file_stem_in_cache(folder_path, name),
                     &found);
    }
    return found;
  }

  // Beside the path as given, where a spreadsheet program that opened it
  // keeps its lock file, and beside the file it leads to.
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override {
    std::vector<SpreadsheetLock> found;
    std::string folder_path;
    std::string name;
    if (!table_place(path, &folder_path, &name)) {
      return found;
    }
    const std::string given_folder = folder_of(path);
    const std::string given_name = name_in_folder(path);
    for (const bool is_libreoffice : {true, false}) {
      const auto lock_name = [is_libreoffice](const std::string& table) {
        return is_libreoffice ? libreoffice_lock_name(table)
                              : excel_owner_name(table);
      };
      add_lock_file(folder_path, lock_name(name), is_libreoffice, &found);
      char* given = ::realpath(given_folder.c_str(), nullptr);
      const bool elsewhere =
          given != nullptr && (folder_path != given || name != given_name);
      if (elsewhere) {
        add_lock_file(given, lock_name(given_name), is_libreoffice, &found);
      }
      std::free(given);
    }
    return found;
  }
};

}  // namespace

// Asks the kernel to back the whole 2 MiB pages of the buffer with
// transparent huge pages. A file of a million rows fills 40,000 fresh 4 KiB
// pages, and the page faults then cost more than reading the file; with
// huge pages it is a hundred faults. Only a hint: where the kernel does not
// take it, nothing changes.
void prepare_large_buffer(char* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE_PAGE = uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)buffer;
  (void)bytes;
#endif
}

FileSystem& native_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace tabrin
