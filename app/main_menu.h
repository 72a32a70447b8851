// The program as a whole: the command-line check, the help text, loading
// the table, the main menu, and every save of the file.
#ifndef TABRIN_APP_MAIN_MENU_H_
#define TABRIN_APP_MAIN_MENU_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_window.h"
#include "files/file_system.h"
#include "table/progress.h"
#include "table/table.h"

namespace tabrin {

// Runs tabrin with its command-line arguments (without the program name)
// and returns the exit status: 0 on every orderly end; 1 when the file
// cannot be loaded, input ends at a prompt or memory runs out. After the
// file check and before the load, it names in red what earlier runs left
// beside the table (a backup, a new version or an unfinished save, a
// recovery file), and a lock file that says another program may have it
// open. `program_path` is the
// program's own file (see executable_path), from which the help text finds
// the guide that it names. A long load or save shows its progress on
// `progress`, where there is one. How the run ended goes to *end, where
// asked for.
int run_tabrin(const std::vector<std::string>& args, Console& console,
               FileSystem& fs, std::string_view program_path,
               ProgressMeter* progress = nullptr, ProgramEnd* end = nullptr);

// The red line that the program cannot go on, with what ran out. Writes
// into the console's buffer without allocating: memory has run out.
void print_cannot_go_on(Console& console, std::string_view what);

// The help text, whose line 15 names `doc_address`, as messages show
// paths (Console::shown_name).
void print_help(Console& console, std::string_view doc_address);

// The main menu on a loaded table, until the user saves and quits or quits
// without saving; returns the exit status and sets *end as run_tabrin
// does. Saves go to `file`; messages name it by `file_path`, and before
// each one a lock file of a spreadsheet program that `fs` finds beside it
// is named.
//
// When input is lost (Console::input_lost: on a terminal, or at a request
// to end) or memory runs out, changes not yet saved are written to a
// recovery file of `file` first, and a red line says where. At a request
// to end nothing is printed before that, and it returns 1 without another
// word: the caller then ends the program as the request would have.
int run_main_menu(Console& console, FileSystem& fs, TableFile& file,
                  const std::string& file_path, Table& table,
                  ProgressMeter* progress = nullptr, ProgramEnd* end = nullptr);

}  // namespace tabrin

#endif  // TABRIN_APP_MAIN_MENU_H_
