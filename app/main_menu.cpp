#include "app/main_menu.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_texts.h"
#include "app/guide_address.h"
#include "app/messages.h"
#include "console/colors.h"
#include "console/console_texts.h"
#include "console/row_display.h"
#include "console/terminal.h"
#include "files/held_interrupts.h"
#include "files/status.h"
#include "screens/add_screen.h"
#include "screens/screen_texts.h"
#include "screens/search_screen.h"
#include "table/csv_file.h"

namespace tabrin {

namespace {

// "--help" in any mix of ASCII letter case.
bool is_help_request(std::string_view arg) {
  constexpr std::string_view HELP = "--help";
  if (arg.size() != HELP.size()) {
    return false;
  }
  for (size_t i = 0; i < arg.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != HELP[i]) {
      return false;
    }
  }
  return true;
}

// Tells *end, where asked for, how the run ended, and returns the exit
// status of that end.
int ended(ProgramEnd how, ProgramEnd* end) {
  if (end != nullptr) {
    *end = how;
  }
  const bool orderly = how != ProgramEnd::kLoadFailed &&
                       how != ProgramEnd::kInputEnded &&
                       how != ProgramEnd::kOutOfMemory;
  return orderly ? 0 : 1;
}

int report_input_ended(Console& console, ProgramEnd* end) {
  print_red(console, texts::INPUT_ENDED);
  return ended(ProgramEnd::kInputEnded, end);
}

// What earlier runs left for the table: the files an interrupted run left,
// in one notice, and those that a tabrin running now is writing.
void report_leftovers(Console& console, const std::string& file_path,
                      const std::vector<Leftover>& found) {
  for (const std::string& message :
       leftover_messages(console, file_path, found)) {
    print_red(console, message);
  }
}

// The lock files of spreadsheet programs beside the table: it may be open
// in one (or one that crashed left its lock file).
void report_spreadsheet_locks(Console& console, FileSystem& fs,
                              const std::string& file_path, LockSeen seen) {
  for (const SpreadsheetLock& lock : fs.find_spreadsheet_locks(file_path)) {
    print_red(console,
              spreadsheet_lock_message(console, file_path, lock, seen));
  }
}

// The main menu's table, where it is saved, and how much of it is saved.
struct Session {
  Console& console;
  FileSystem& fs;
  TableFile& file;
  const std::string& file_path;
  Table& table;
  ProgressMeter* progress;
  uint64_t saved_changes;  // table.data.changes() at the load or last save

  bool has_unsaved_changes() const {
    return table.data.changes() != saved_changes;
  }
};

// Saves the whole table, unless another program changed the file in a
// way `over` does not allow writing over. When it is not saved, says why:
// that change, or the failure and what the file holds now, with where its
// old content is kept when it may be damaged. Names what the save could
// not remove. Returns how it ended.
SaveEnd save(Session& s, OverChange over) {
  Console& console = s.console;
  report_spreadsheet_locks(console, s.fs, s.file_path, LockSeen::kBeforeSave);
  SaveOutcome saved;
  try {
    saved = write_csv(s.file, s.table.header, s.table.data, over, s.progress);
  } catch (const std::bad_alloc& e) {
    // Before the file was touched: the save catches its own.
    saved.failure = out_of_memory(e.what());
  }
  if (saved.end == SaveEnd::kFailed) {
    print_red(console, save_failure_message(console, s.fs, s.file_path, saved));
  } else if (saved.end == SaveEnd::kChangedByOther) {
    print_red(console, changed_by_other_message(console, s.file_path, over));
  }
  for (const LeftFile& left : saved.left) {
    print_red(console, left_file_message(console, left));
  }
  if (saved.end == SaveEnd::kSaved) {
    s.saved_changes = s.table.data.changes();
  }
  return saved.end;
}

// The session ends without the user's choice: changes not yet saved go to
// a recovery file, never to the table itself, and a red line says where.
// Nothing is printed before it is written; a request to end waits, and a
// reader of the output that is gone ends nothing, until it is said.
void keep_unsaved_changes(Session& s) {
  if (!s.has_unsaved_changes()) {
    return;
  }
  const HeldInterrupts held;
  std::string recovery_path;
  RecoveryReport report;
  Status kept;
  try {
    kept = write_recovery_csv(s.file, s.table.header, s.table.data,
                              &recovery_path, &report);
  } catch (const std::bad_alloc& e) {
    kept = out_of_memory(e.what());
  }
  s.console.resume_output();
  print_red(s.console,
            kept.ok() ? recovery_written_message(s.console, recovery_path,
                                                 report.folder_may_have_moved)
                      : recovery_failed_message(s.console, kept.failure(),
                                                report.attempts));
  s.console.flush();
}

// Input ended at a prompt. When nobody chose that, what was not saved is
// kept first. At a request to end nothing more is said: the caller ends
// the program as the request would have.
int end_at_input_end(Session& s, ProgramEnd* end) {
  if (s.console.input_lost()) {
    keep_unsaved_changes(s);
  }
  if (s.console.end_requested()) {
    return ended(ProgramEnd::kInputEnded, end);
  }
  return report_input_ended(s.console, end);
}

void print_menu_titles(Console& console, const Row& header) {
  console << texts::MENU_TITLES;
  show_titles(console, header, " = ");
}

int run_menu_loop(Session& s, ProgramEnd* end) {
  Console& console = s.console;
  Table& table = s.table;
  while (true) {
    print_menu_titles(console, table.header);
    const std::optional<std::string> answer = console.read_answer(
        texts::MENU_PROMPT, {texts::END_KEY_ENDS_VALUES, texts::MENU_WAY_OUT});
    if (!answer) {
      return end_at_input_end(s, end);
    }
    console << "\n";
    if (*answer == "1" || answer->empty()) {
      if (search_and_modify(console, table.header, table.data) ==
          ScreenEnd::kInputEnded) {
        return end_at_input_end(s, end);
      }
    } else if (*answer == "2") {
      const size_t rows_before = table.data.size();
      if (add_data(console, table.header, table.data) ==
          ScreenEnd::kInputEnded) {
        return end_at_input_end(s, end);
      }
      // The screen adds every row begun, but one it had to refuse (too
      // large, or no memory left) may have been the only one.
      // Its save never writes over another program's change: the main
      // menu's 3 decides, after the warning.
      if (table.data.size() != rows_before &&
          save(s, OverChange::kNever) == SaveEnd::kSaved) {
        console << console.shown_name(s.file_path) << texts::ROWS_ADDED;
      }
    } else if (*answer == "3") {
      // A failed save keeps the program running, so that the user can
      // mend the cause and save again, or leave with 4. So does another
      // program's change, which the next 3 saves over.
      if (save(s, OverChange::kWhenWarned) == SaveEnd::kSaved) {
        console << texts::SAVED_AND_ENDED;
        return ended(ProgramEnd::kSaved, end);
      }
    } else if (*answer == "4") {
      console << texts::ENDED_WITHOUT_SAVING;
      return ended(ProgramEnd::kLeftWithoutSaving, end);
    } else {
      print_red(console, texts::INVALID_ANSWER);
    }
  }
}

}  // namespace

void print_cannot_go_on(Console& console, std::string_view what) {
  // Piece by piece into the console's buffer, which has its room already:
  // memory has run out.
  console << bcolors::RED << texts::CANNOT_GO_ON << what << bcolors::RESET
          << "\n";
}

int run_main_menu(Console& console, FileSystem& fs, TableFile& file,
                  const std::string& file_path, Table& table,
                  ProgressMeter* progress, ProgramEnd* end) {
  Session s{
      console, fs, file, file_path, table, progress, table.data.changes()};
  try {
    return run_menu_loop(s, end);
  } catch (const std::bad_alloc& e) {
    // Where the program cannot go on, what was not saved is kept first,
    // when memory allows.
    try {
      keep_unsaved_changes(s);
    } catch (const std::bad_alloc&) {
    }
    print_cannot_go_on(console, e.what());
    return ended(ProgramEnd::kOutOfMemory, end);
  }
}

void print_help(Console& console, std::string_view doc_address) {
  console << texts::HELP << console.shown_name(doc_address) << texts::HELP_END;
}

int run_tabrin(const std::vector<std::string>& args, Console& console,
               FileSystem& fs, std::string_view program_path,
               ProgressMeter* progress, ProgramEnd* end) {
  if (args.size() != 1 || is_help_request(args[0])) {
    print_help(console, guide_address(program_path, configured_guide_place(),
                                      [&fs](const std::string& path) {
                                        return fs.is_regular_file(path);
                                      }));
    return ended(ProgramEnd::kHelp, end);
  }
  const std::string& file_path = args[0];
  if (!fs.is_regular_file(file_path)) {
    console << console.shown_name(file_path) << texts::FILE_MISSING;
    return ended(ProgramEnd::kMissingFile, end);
  }
  // Before the load, so that it shows even when the file no longer loads.
  report_leftovers(console, file_path, fs.find_leftovers(file_path));
  report_spreadsheet_locks(console, fs, file_path, LockSeen::kAtStart);
  // Opened once: every read of the load and every save is of the file
  // found now.
  std::unique_ptr<TableFile> file;
  const Status opened = fs.open_table_file(file_path, &file);
  if (!opened.ok()) {
    print_red(console,
              load_failure_message(console, fs, file_path,
                                   LoadFailure::cannot_read(opened.failure())));
    return ended(ProgramEnd::kLoadFailed, end);
  }
  LoadFailure failure;
  Table table;
  const bool loaded = load_table(*file, &table, &failure, progress);
  file->close();
  if (!loaded) {
    print_red(console, load_failure_message(console, fs, file_path, failure));
    return ended(ProgramEnd::kLoadFailed, end);
  }
  return run_main_menu(console, fs, *file, file_path, table, progress, end);
}

}  // namespace tabrin
