// tabrin: keep a table in a CSV file from the console.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "console/console.h"
#include "console/progress_line.h"
#include "console/terminal.h"
#include "table/file_system.h"

int main(int argc, char** argv) {
  std::unique_ptr<tabrin::InputSource> in = tabrin::open_standard_input();
  std::unique_ptr<tabrin::OutputSink> out = tabrin::open_standard_output();
  tabrin::Console console(*in, *out);
  tabrin::begin_session();
  int status = 1;
  try {
    const std::vector<std::string> args =
        tabrin::command_line_arguments(argc, argv);
    const std::unique_ptr<tabrin::ProgressMeter> progress =
        tabrin::open_progress_line();
    status = tabrin::run_tabrin(args, console, tabrin::native_file_system(),
                                tabrin::executable_path(), progress.get());
  } catch (const std::exception& e) {
    // Only running out of memory before the main menu gets here (the menu
    // keeps unsaved changes first). The file is written only by a complete
    // save, so it is as it was.
    tabrin::print_cannot_go_on(console, e.what());
  }
  console.flush();
  tabrin::end_session();
  return status;
}
