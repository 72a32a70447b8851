#include "files/beside_table.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "files/side_files.h"
#include "files/spreadsheet_locks.h"

namespace tabrin {

namespace {

// Seconds since 1970 of a time in ns.
int64_t seconds_of(int64_t ns) {
  return ns / 1'000'000'000;
}

// Adds the side files of the table whose stem is `stem` in the folder. One
// that a running tabrin holds is being written; one that cannot be opened
// otherwise (another user's) is named all the same, as unreadable.
void add_side_files(SeamFolder& folder, const std::string& stem,
                    std::vector<Leftover>* found) {
  std::vector<std::string> names;
  if (!folder.list(&names).ok()) {
    return;
  }
  std::vector<Leftover> here;
  for (const std::string& name : names) {
    const std::optional<SideFileKind> kind = side_file_kind(name, stem);
    if (!kind.has_value()) {
      continue;
    }
    std::unique_ptr<SeamFile> file;
    const Status opened = folder.open(name, Access::kLook, &file);
    FileState state;
    bool being_written = false;
    bool unreadable = false;
    if (opened.ok()) {
      if (!file->state(&state).ok()) {
        continue;
      }
      being_written = file->locked_by_another();
    } else {
      // A running tabrin's file on Windows is shared with no one.
      being_written = opened.failure().cause == FailureCause::kInUse;
      unreadable = !being_written;
      if (!folder.state_of(name, &state).ok()) {
        continue;
      }
    }
    if (state.regular) {
      here.push_back({*kind, folder.path_of(name),
                      seconds_of(state.stamp.modified_ns), being_written,
                      unreadable});
    }
  }
  std::sort(here.begin(), here.end(), [](const Leftover& a, const Leftover& b) {
    return a.path < b.path;
  });
  found->insert(found->end(), here.begin(), here.end());
}

// What the lock file `name` in the folder says, when there is one. One that
// cannot be read (another user's) names nobody, and says so.
void add_lock_file(SeamFolder& folder, const std::string& name,
                   bool is_libreoffice, std::vector<SpreadsheetLock>* found) {
  FileState state;
  if (!folder.state_of(name, &state).ok() || !state.regular) {
    return;
  }
  // Both kinds are a few hundred bytes; more is no lock file's.
  char content[4096];
  size_t got = 0;
  std::unique_ptr<SeamFile> file;
  const bool unreadable = !folder.open(name, Access::kLook, &file).ok() ||
                          !file->read_at(0, content, sizeof content, &got).ok();
  if (unreadable) {
    got = 0;
  }
  const std::string_view bytes(content, got);
  found->push_back(
      {folder.path_of(name),
       is_libreoffice ? libreoffice_lock_user(bytes) : excel_owner_user(bytes),
       seconds_of(state.stamp.modified_ns), unreadable});
}

}  // namespace

std::vector<Leftover> find_leftovers(Seam& seam, const std::string& path) {
  std::vector<Leftover> found;
  SeamPlace place;
  if (!seam.find_place(path, &place).ok()) {
    return found;
  }
  add_side_files(*place.folder, side_file_stem(place.name), &found);
  std::unique_ptr<SeamFolder> cache;
  std::string cache_path;
  if (seam.open_private_folder(false, &cache, &cache_path).ok()) {
    add_side_files(*cache,
                   side_file_stem_in_cache(place.folder->path(), place.name),
                   &found);
  }
  return found;
}

std::vector<SpreadsheetLock> find_spreadsheet_locks(Seam& seam,
                                                    const std::string& path) {
  std::vector<SpreadsheetLock> found;
  SeamPlace place;
  if (!seam.find_place(path, &place).ok()) {
    return found;
  }
  // A spreadsheet program that opened the table by the path given keeps
  // its lock file beside that path, which a link may put elsewhere.
  SeamPlace given;
  const bool elsewhere = seam.find_given_place(path, &given).ok() &&
                         (given.folder->path() != place.folder->path() ||
                          given.name != place.name);
  for (const bool is_libreoffice : {true, false}) {
    const auto lock_name = [is_libreoffice](const std::string& table) {
      return is_libreoffice ? libreoffice_lock_name(table)
                            : excel_owner_name(table);
    };
    add_lock_file(*place.folder, lock_name(place.name), is_libreoffice, &found);
    if (elsewhere) {
      add_lock_file(*given.folder, lock_name(given.name), is_libreoffice,
                    &found);
    }
  }
  return found;
}

}  // namespace tabrin
