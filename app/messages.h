// The messages of the load, the main menu and its saves, put together from
// the facts that the file layer and the load return: what failed and why,
// what the file holds now, what earlier runs and other programs left
// beside the table. Each is one string, shown in red by the caller; paths
// and names read from other programs' files are shown as the console shows
// them (Console::shown_name). The words are in app/app_texts.h, a cause's
// in app/failure_text.h.
#ifndef TABRIN_APP_MESSAGES_H_
#define TABRIN_APP_MESSAGES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file_change.h"
#include "files/file_system.h"
#include "files/status.h"
#include "table/load_failure.h"

namespace tabrin {

// What earlier runs left for the table at `file_path`, in the order to
// show them: a line for each file that a tabrin running now is writing,
// then one notice that lists every file an interrupted run left, each
// readable recovery file with the command that writes it into the table.
// Empty when none.
std::vector<std::string> leftover_messages(const Console& console,
                                           const std::string& file_path,
                                           const std::vector<Leftover>& found);

// The shell a command is given for: the POSIX shell, or Windows' cmd.
enum class Shell { kPosix, kCmd };

// The command that copies the content of `from` into the existing file
// `to`, so that `to` keeps its owner, permissions and ACL: `cp --` with
// both names in single quotes, or cmd's `copy /Y` with both in double
// quotes. Nothing where a name cannot be given that way: a name with a
// character a terminal would not show as it is, and for cmd a name with
// " or %, which quotes do not keep from cmd.
std::optional<std::string> copy_into_command(std::string_view from,
                                             std::string_view to, Shell shell);

// When a spreadsheet program's lock file is named: at the start, or just
// before a save.
enum class LockSeen { kAtStart, kBeforeSave };

// That the table at `file_path` may be open in a spreadsheet program, whose
// lock file `lock` is, with who has it open and since when, then what to
// do about it from where the user is.
std::string spreadsheet_lock_message(const Console& console,
                                     const std::string& file_path,
                                     const SpreadsheetLock& lock,
                                     LockSeen seen);

// That the save failed, why (where no backup could be made: each folder
// tried, and why it refused), and what the file holds now, with where its
// old content is kept when it may be damaged or is no longer at its name.
// Where another program holding the file stopped it: who may hold it, as a
// spreadsheet lock file beside it that `fs` finds says, and to close it
// there and save again.
std::string save_failure_message(const Console& console, FileSystem& fs,
                                 const std::string& file_path,
                                 const SaveOutcome& saved);

// That another program changed the file, so nothing was saved; what the
// user may do next depends on what the save was allowed to write over.
std::string changed_by_other_message(const Console& console,
                                     const std::string& file_path,
                                     OverChange over);

// A file that a save made and could not remove, and why (a backup that
// could not be made whole is said to be no copy of the old content); or a
// backup that stays until the program that holds it closes it.
std::string left_file_message(const Console& console, const LeftFile& left);

// Why a load gave no table; for a file that is text in no encoding, where
// the reading that got furthest stopped, and what its first bytes show it
// to be. For a file another program holds: who may, as for a save, and to
// close it there and start tabrin again.
std::string load_failure_message(const Console& console, FileSystem& fs,
                                 const std::string& file_path,
                                 const LoadFailure& failure);

// Where the changes not yet saved were kept, or why they could not be.
// Where the system could not tell where the table's folder is now, the
// path is where it was at the load, and the message says it may have
// moved.
std::string recovery_written_message(const Console& console,
                                     const std::string& recovery_path,
                                     bool folder_may_have_moved = false);
// `attempts`: each place tried and why it failed there, all named; where
// there are none, `failure` alone says why.
std::string recovery_failed_message(const Console& console,
                                    const Failure& failure,
                                    const std::vector<FolderAttempt>& attempts);

}  // namespace tabrin

#endif  // TABRIN_APP_MESSAGES_H_
