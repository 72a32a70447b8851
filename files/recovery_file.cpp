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
// name, also when its folder could not be flushed.
Status write_recovery_into(Seam& seam, SeamFolder& folder,
                           const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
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
  return folder.flush();
}

}  // namespace

Status write_recovery_file(Seam& seam, SeamFolder& folder,
                           const std::string& name,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  recovery_path->clear();
  try {
    Status beside = write_recovery_into(seam, folder, side_file_stem(name),
                                        write_content, recovery_path);
    if (beside.ok() || !recovery_path->empty()) {
      return beside;  // written, or whole but its folder not flushed
    }
    std::unique_ptr<SeamFolder> cache;
    std::string cache_path;
    Status in_cache = seam.open_private_folder(true, &cache, &cache_path);
    if (!in_cache.ok()) {
      return in_cache;
    }
    return write_recovery_into(seam, *cache,
                               side_file_stem_in_cache(folder.path(), name),
                               write_content, recovery_path);
  } catch (const std::bad_alloc& e) {
    return out_of_memory(e.what());
  }
}

}  // namespace tabrin
