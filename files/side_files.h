// The names of the files tabrin makes for a table besides the table itself:
// the new version a save writes before putting it in place, the backup an
// overwrite keeps, and the recovery file that holds unsaved changes when a
// session ends without a choice. Each name starts with the table's own
// name, so that a later start finds what an interrupted run left, and
// never ends in ".csv", so that jobs over *.csv do not pick it up.
//
// Beside the table, in its folder (NAME is the table's file name):
//   .NAME.tabrin-new-XXXXXX         a complete new version, named only once
//                                   it was whole (as linkat of an O_TMPFILE)
//   .NAME.tabrin-partial-XXXXXX     written under its name, so possibly
//                                   unfinished
//   NAME.tabrin-backup-XXXXXX       the table's content before an overwrite
//   NAME.tabrin-recovery-YYYYMMDD-HHMMSS[-N]
//                                   the table with changes that were not saved
// In tabrin's private cache folder, NAME is followed by "." and eight hex
// digits of a hash of the table's absolute path, so that two tables of the
// same name in different folders never meet there.
//
// NAME is the table's name whole when it has 200 bytes or fewer, which
// leaves room for the longest of these within the 255 bytes a folder takes
// for a name. A longer one is cut, at a character boundary, and followed
// by "~" and eight hex digits of a hash of the whole name: tables whose
// names differ only past the cut never share their side files.
//
// XXXXXX is six random letters and digits; the recovery file carries the
// local time it was written at, and "-2", "-3", ... when that name is taken.
#ifndef TABRIN_FILES_SIDE_FILES_H_
#define TABRIN_FILES_SIDE_FILES_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin {

enum class SideFileKind {
  kNewVersion,
  kUnfinished,
  kBackup,
  kRecovery,
};

// The table's file name as side files carry it beside the table: whole
// where it leaves room for the longest suffix within the 255 bytes a folder
// takes for a name; else cut, at a character boundary, and followed by "~"
// and a hash of the whole name.
std::string side_file_stem(std::string_view table_name);

// The same for tabrin's private cache folder, for the table `table_name` in
// the folder whose absolute path is `folder_path`.
std::string side_file_stem_in_cache(std::string_view folder_path,
                                    std::string_view table_name);

// The name of a side file of the table whose stem is `stem`. `unique` is
// six random letters and digits, or, for a recovery file, the time as
// YYYYMMDD-HHMMSS with "-N" after it when the name is taken.
std::string side_file_name(SideFileKind kind, std::string_view stem,
                           std::string_view unique);

// Six letters and digits made from `entropy`, for the unique part of a
// name: the same entropy, the same letters.
std::string side_file_random_part(uint64_t entropy);

// The unique part of a recovery file's name written at `time`:
// YYYYMMDD-HHMMSS, and "-N" after it for the Nth name tried, from 2 on.
std::string recovery_unique(const std::tm& time, int attempt);

// Which side file of the table whose stem is `stem` the folder entry
// `entry` is; nullopt when it is none of that table's.
std::optional<SideFileKind> side_file_kind(std::string_view entry,
                                           std::string_view stem);

}  // namespace tabrin

#endif  // TABRIN_FILES_SIDE_FILES_H_
