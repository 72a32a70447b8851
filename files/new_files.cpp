/*
 * Makes the files a save or recovery puts beside a table, choosing six-character random parts and
 * trying another while a name is taken. create_file_to_name makes the file, unnamed where the
 * folder allows it and otherwise as an unfinished side file. name_side_file later links or renames
 * that file to its final side-file name.
 */
#include "files/new_files.h"

namespace tabrin {

namespace {

// How many random names are tried before a folder is taken to refuse.
constexpr int NAME_ATTEMPTS = 100;

}  // namespace

std::string random_part(Seam& seam) {
  return side_file_random_part(seam.entropy());
}

Status create_side_file(Seam& seam, SeamFolder& folder, SideFileKind kind,
                        const std::string& stem,
                        std::unique_ptr<SeamFile>* file, std::string* name) {
  Status created;
  // Only kExists leads to another try. Success or any other failure stops at once, and after 100
  // taken names the last kExists status is returned.
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    *name = side_file_name(kind, stem, random_part(seam));
    created = folder.create(*name, file);
    if (created.ok() || created.failure().cause != FailureCause::kExists) {
      break;
    }
  }
  // A failed call never leaves a name in *name that was not made.
  if (!created.ok()) {
    name->clear();
  }
  return created;
}

Status create_file_to_name(Seam& seam, SeamFolder& folder,
                           const std::string& stem,
                           std::unique_ptr<SeamFile>* file,
                           std::string* unfinished) {
  unfinished->clear();
  Status unnamed = folder.create_unnamed(file);
  // Only kNotSupported falls back to a named unfinished file. Any other result of create_unnamed
  // is returned as is, with *unfinished left empty.
  if (unnamed.ok() || unnamed.failure().cause != FailureCause::kNotSupported) {
    return unnamed;
  }
  return create_side_file(seam, folder, SideFileKind::kUnfinished, stem, file,
                          unfinished);
}

Status name_side_file(Seam& seam, SeamFolder& folder, SeamFile& file,
                      const std::string& unfinished, SideFileKind kind,
                      const std::string& stem, std::string* name) {
  Status named;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    *name = side_file_name(kind, stem, random_part(seam));
    // An empty `unfinished` marks a file made without a name, which can only be linked in; a named
    // one is renamed from its unfinished name.
    named = unfinished.empty() ? folder.link(file, *name)
                               : folder.rename(&file, unfinished, *name, false);
    if (named.ok() || named.failure().cause != FailureCause::kExists) {
      break;
    }
  }
  if (!named.ok()) {
    name->clear();
  }
  return named;
}

}  // namespace tabrin
