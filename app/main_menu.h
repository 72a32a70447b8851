// The program as a whole: the command-line check, the help text, loading
// the table, the main menu, and every save of the file.
#ifndef TABRIN_APP_MAIN_MENU_H_
#define TABRIN_APP_MAIN_MENU_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_window.h"
#include "table/file_system.h"
#include "table/progress.h"
#include "table/table.h"

namespace tabrin {

// Runs tabrin with its command-line arguments (without the program name)
// and returns the exit status: 0 on every orderly end; 1 when the file
// cannot be loaded or input ends at a prompt. `program_path` is the
// program's own file (see executable_path), from which the help text finds
// the guide that it names. A long load or save shows its progress on
// `progress`, where there is one. How the run ended goes to *end, where
// asked for.
int run_tabrin(const std::vector<std::string>& args, Console& console,
               FileSystem& fs, std::string_view program_path,
               ProgressMeter* progress = nullptr, ProgramEnd* end = nullptr);

// The help text, whose line 15 names `doc_address`, as messages show
// paths (Console::shown_name).
void print_help(Console& console, std::string_view doc_address);

// The main menu on a loaded table, until the user saves and quits or quits
// without saving; returns the exit status and sets *end as run_tabrin
// does. Saves go to `file`; messages name it by `file_path`.
int run_main_menu(Console& console, TableFile& file,
                  const std::string& file_path, Table& table,
                  ProgressMeter* progress = nullptr, ProgramEnd* end = nullptr);

}  // namespace tabrin

#endif  // TABRIN_APP_MAIN_MENU_H_
