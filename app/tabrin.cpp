// tabrin: keep a table in a CSV file from the console.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/main_menu.h"
#include "console/console.h"
#include "console/console_window.h"
#include "console/progress_line.h"
#include "console/terminal.h"
#include "files/file_system.h"

int main(int argc, char** argv) {
  std::unique_ptr<tabrin::InputSource> in = tabrin::open_standard_input();
  std::unique_ptr<tabrin::OutputSink> out = tabrin::open_standard_output();
  tabrin::Console console(*in, *out);
  tabrin::ProgramEnd end = tabrin::ProgramEnd::kInputEnded;
  tabrin::begin_session();
  int status = 1;
  try {
    const std::vector<std::string> args =
        tabrin::command_line_arguments(argc, argv);
    const std::unique_ptr<tabrin::ProgressMeter> progress =
        tabrin::open_progress_line();
    status =
        tabrin::run_tabrin(args, console, tabrin::native_file_system(),
                           tabrin::executable_path(), progress.get(), &end);
  } catch (const std::exception& e) {
    // Only running out of memory before the main menu gets here (the menu
    // keeps unsaved changes first). The file is written only by a complete
    // save, so it is as it was.
    tabrin::print_cannot_go_on(console, e.what());
    end = tabrin::ProgramEnd::kOutOfMemory;
  }
  if (tabrin::waits_for_enter_at_end(tabrin::console_ownership(), end)) {
    try {
      console.wait_for_enter(tabrin::texts::PRESS_ENTER_TO_CLOSE);
    } catch (const std::bad_alloc&) {
      // Memory is short: the window closes without the wait.
    }
  }
  console.flush();
  tabrin::end_session();
  return status;
}
