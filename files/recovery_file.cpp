#include "files/recovery_file.h"

#include <ctime>
#include <memory>
#include <new>

#include "files/new_files.h"
#include "files/side_files.h"
#include "files/whole_file.h"

namespace tabrin {

namespace {

// Gives the whole file its recovery name: the nameless `file`, or the one
// named `unfinished`. A name already taken is never replaced; the next is
// tried. *name is then its name.
Status name_recovery_file(Seam& seam, SeamFolder& folder, SeamFile& file,
                          const std::string& unfinished,
                          const std::string& stem, std::string* name) {
  const std::tm local = seam.local_time();
  Status named;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    *name = side_file_name(SideFileKind::kRecovery, stem,
                           recovery_unique(local, attempt));
    named = unfinished.empty() ? folder.link(file, *name)
                               : folder.rename(&file, unfinished, *name, false);
    if (named.ok() || named.failure().cause != FailureCause::kExists) {
      break;
    }
  }
  return named;
}

// Writes a recovery file of the table whose side files begin with `stem`
// into the folder. *recovery_path is set once the file is whole under its
// name (*named), also when its folder could not be flushed.
Status write_recovery_into(Seam& seam, SeamFolder& folder,
                           const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path, std::string* named) {
  std::unique_ptr<SeamFile> file;
  std::string unfinished;
  Status written = create_file_to_name(seam, folder, stem, &file, &unfinished);
  if (!written.ok()) {
    return written;
  }
  written = file->make_private();
  if (!written.ok() && written.failure().cause == FailureCause::kNotKept) {
    written = Status();  // no access rights to narrow on this file system
  }
  if (written.ok()) {
    FileSink sink(*file);
    written = write_content(sink);
  }
  if (written.ok()) {
    written = file->flush();
  }
  std::string name;
  if (written.ok()) {
    written = name_recovery_file(seam, folder, *file, unfinished, stem, &name);
  }
  file.reset();  // closed first: Windows removes no file open unshared
  if (!written.ok()) {
    if (!unfinished.empty()) {
      folder.remove(unfinished);
    }
    return written;
  }
  *recovery_path = folder.path_of(name);
  *named = name;
  return folder.flush();
}

}  // namespace

Status write_recovery_file(Seam& seam, SeamFolder& folder,
                           const std::string& name,
                           const ContentWriter& write_content,
                           std::string* recovery_path, RecoveryReport* report) {
  recovery_path->clear();
  try {
    // Where the file could not be made, and why: the message names every
    // place tried, not only the last.
    const auto tried = [report](const std::string& where,
                                const Status& failed) {
      if (report != nullptr) {
        report->attempts.push_back({where, failed.failure()});
      }
      return failed;
    };
    std::string named;
    Status beside = write_recovery_into(seam, folder, side_file_stem(name),
                                        write_content, recovery_path, &named);
    if (beside.ok() || !recovery_path->empty()) {
      // Named where the folder is now: it may have been renamed since the
      // load, and the file was written through the folder opened then.
      std::string now;
      if (folder.path_now(named, &now).ok()) {
        *recovery_path = now;
      } else if (report != nullptr) {
        report->folder_may_have_moved = true;
      }
      return beside;  // written, or whole but its folder not flushed
    }
    tried(folder.path(), beside);
    std::unique_ptr<SeamFolder> cache;
    std::string cache_path;
    Status in_cache = seam.open_private_folder(true, &cache, &cache_path);
    if (!in_cache.ok()) {
      return tried(cache_path, in_cache);
    }
    in_cache = write_recovery_into(seam, *cache,
                                   side_file_stem_in_cache(folder.path(), name),
                                   write_content, recovery_path, &named);
    if (!in_cache.ok() && recovery_path->empty()) {
      tried(cache_path, in_cache);
    }
    return in_cache;
  } catch (const std::bad_alloc& e) {
    return out_of_memory(e.what());
  }
}

}  // namespace tabrin
