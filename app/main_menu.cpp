#include "app/main_menu.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_texts.h"
#include "app/guide_address.h"
#include "console/colors.h"
#include "console/row_display.h"
#include "console/terminal.h"
#include "screens/add_screen.h"
#include "screens/screen_texts.h"
#include "screens/search_screen.h"
#include "table/csv_file.h"
#include "table/failure_reason.h"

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

int report_input_ended(Console& console) {
  print_red(console,
            "入力が終了したため、ファイルを上書きせずに終了しました。");
  return 1;
}

// A time as the user's clock shows it, to the minute.
std::string local_time(int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&time);
  char text[32];
  const size_t size = local == nullptr ? 0
                                       : std::strftime(text, sizeof text,
                                                       "%Y-%m-%d %H:%M", local);
  return std::string(text, size);
}

std::string_view leftover_holds(SideFileKind kind) {
  switch (kind) {
    case SideFileKind::kBackup:
      return texts::LEFTOVER_BACKUP;
    case SideFileKind::kNewVersion:
      return texts::LEFTOVER_NEW_VERSION;
    case SideFileKind::kUnfinished:
      return texts::LEFTOVER_UNFINISHED;
    case SideFileKind::kRecovery:
      break;
  }
  return "";
}

// What earlier runs left for the table: the files an interrupted run left,
// in one notice, and those that a tabrin running now is writing.
void report_leftovers(Console& console, const std::vector<Leftover>& found) {
  std::string interrupted;
  for (const Leftover& leftover : found) {
    const std::string path = console.shown_name(leftover.path);
    if (leftover.being_written) {
      print_red(console, path + std::string(texts::LEFTOVER_BEING_WRITTEN));
      continue;
    }
    interrupted += "  " + path + "（";
    if (leftover.kind == SideFileKind::kRecovery) {
      interrupted += std::string(texts::LEFTOVER_RECOVERY_BEFORE) +
                     local_time(leftover.modified_time) +
                     std::string(texts::LEFTOVER_RECOVERY_AFTER);
    } else {
      interrupted += leftover_holds(leftover.kind);
    }
    interrupted += "）\n";
  }
  if (!interrupted.empty()) {
    print_red(console, std::string(texts::LEFTOVERS_FOUND) + "\n" +
                           interrupted +
                           std::string(texts::LEFTOVERS_LEFT_ALONE));
  }
}

// The lock files of spreadsheet programs beside the table: it may be open
// in one (or one that crashed left its lock file).
void report_spreadsheet_locks(Console& console, FileSystem& fs,
                              const std::string& file_path) {
  for (const SpreadsheetLock& lock : fs.find_spreadsheet_locks(file_path)) {
    std::string who = console.shown_name(lock.user);
    if (!who.empty()) {
      who += "、";
    }
    print_red(console, console.shown_name(file_path) +
                           std::string(texts::MAY_BE_OPEN) +
                           console.shown_name(lock.path) + "（" + who +
                           local_time(lock.modified_time) + "）" +
                           std::string(texts::LOCK_FILE_AFTER));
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

// Saves the whole table. On failure says why, and whether the file is as
// it was or may be damaged, with where its old content is then kept.
bool save(Session& s) {
  report_spreadsheet_locks(s.console, s.fs, s.file_path);
  std::string backup_path;
  std::string err;
  bool saved = false;
  try {
    saved = write_csv(s.file, s.table.header, s.table.data, &backup_path, &err,
                      s.progress);
  } catch (const std::bad_alloc& e) {
    // Before the file was touched: the save catches its own.
    err = out_of_memory_reason(e.what());
  }
  if (saved) {
    s.saved_changes = s.table.data.changes();
    return true;
  }
  std::string message = s.file_path + " に保存できませんでした: " + err + "。";
  if (backup_path.empty()) {
    message += "ファイルは保存前の内容のままです。";
  } else {
    message += "ファイルが壊れているおそれがあります。保存前の内容は " +
               backup_path + " に残してあります。";
  }
  print_red(s.console, message);
  return false;
}

// The session ends without the user's choice: changes not yet saved go to
// a recovery file, never to the table itself, and a red line says where.
// Nothing is printed before it is written; a request to end waits, and a
// reader of the output that is gone ends nothing, until it is said.
void keep_unsaved_changes(Session& s) {
  if (!s.has_unsaved_changes()) {
    return;
  }
  const HeldEndRequests held;
  std::string recovery_path;
  std::string err;
  bool kept = false;
  try {
    kept = write_recovery_csv(s.file, s.table.header, s.table.data,
                              &recovery_path, &err);
  } catch (const std::bad_alloc& e) {
    err = out_of_memory_reason(e.what());
  }
  s.console.resume_output();
  if (kept) {
    print_red(s.console, std::string(texts::RECOVERY_WRITTEN_BEFORE) +
                             s.console.shown_name(recovery_path) +
                             std::string(texts::RECOVERY_WRITTEN_AFTER));
  } else {
    print_red(s.console, std::string(texts::RECOVERY_FAILED) + err + "。");
  }
  s.console.flush();
}

// Input ended at a prompt. When nobody chose that, what was not saved is
// kept first. At a request to end nothing more is said: the caller ends
// the program as the request would have.
int end_at_input_end(Session& s) {
  if (s.console.input_lost()) {
    keep_unsaved_changes(s);
  }
  if (s.console.end_requested()) {
    return 1;
  }
  return report_input_ended(s.console);
}

void print_menu_titles(Console& console, const Row& header) {
  // Each line of a message stays whole.
  // clang-format off
  console << "\n"
          << "このファイルの表題（1行目に格納されているデータ）は下記のとおりです。\n"
          << "検索はすべての項目について縦断的に行います。\n\n";
  // clang-format on
  show_titles(console, header, " = ");
}

int run_menu_loop(Session& s) {
  Console& console = s.console;
  Table& table = s.table;
  while (true) {
    print_menu_titles(console, table.header);
    const std::optional<std::string> answer = console.read_answer(
        "1 = 検索／修正／削除   2 = 追加  3 = 上書きして終了  4 = "
        "上書きせずに終了-> ");
    if (!answer) {
      return end_at_input_end(s);
    }
    console << "\n";
    if (*answer == "1" || answer->empty()) {
      if (search_and_modify(console, table.header, table.data) ==
          ScreenEnd::kInputEnded) {
        return end_at_input_end(s);
      }
    } else if (*answer == "2") {
      const size_t rows_before = table.data.size();
      if (add_data(console, table.header, table.data) ==
          ScreenEnd::kInputEnded) {
        return end_at_input_end(s);
      }
      // The screen adds every row begun, but one it had to refuse (too
      // large, or no memory left) may have been the only one.
      if (table.data.size() != rows_before && save(s)) {
        console << s.file_path << " にデータを追加しました。\n";
      }
    } else if (*answer == "3") {
      // A failed save keeps the program running, so that the user can
      // mend the cause and save again, or leave with 4.
      if (save(s)) {
        console << "データを上書きして終了しました\n";
        return 0;
      }
    } else if (*answer == "4") {
      console << "\nデータを変更せず、上書きせずに終了しました。\n\n";
      return 0;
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
                  ProgressMeter* progress) {
  Session s{
      console, fs, file, file_path, table, progress, table.data.changes()};
  try {
    return run_menu_loop(s);
  } catch (const std::bad_alloc& e) {
    // Where the program cannot go on, what was not saved is kept first,
    // when memory allows.
    try {
      keep_unsaved_changes(s);
    } catch (const std::bad_alloc&) {
    }
    print_cannot_go_on(console, e.what());
    return 1;
  }
}

void print_help(Console& console, std::string_view doc_address) {
  // Each line of the help text stays whole.
  // clang-format off
  console << "\n"
          << "このプログラムはマトリックス形式の csv ファイルを読み込んで\n"
          << "２行目以下のデータの検索・修正・追加・削除を行うためのものです。\n"
          << "csv ファイルの１行目はデータのタイトル行になります。\n"
          << "１行目のタイトル業は、各項目カンマ（\",\"）で区切られている必要があります。\n"
          << "２行目以下のデータもカンマ（\",\"）で区切られている必要があります。\n"
          << "データの項目数（タイトル数）と２行目以下の列数は同じでなければなりません。\n"
          << "テキストエディタまたは Excel などで１行目のタイトル業だけ作成して csv\n"
          << "ファイルして保存すれば、その時点からこのプログラムが使えるようになります。\n"
          << "セルに相当する各項目のデータは、ダブルクォーテーションで囲まれていれば、\n"
          << "その中に改行を含んでいても構いません。\n"
          << "\n"
          << "使用法: tabrin csvfile.csv\n"
          << "\n"
          << "詳しくは " << doc_address << "\n"
          << "\n"
          << "を参照してください。\n"
          << "\n";
  // clang-format on
}

int run_tabrin(const std::vector<std::string>& args, Console& console,
               FileSystem& fs, std::string_view program_path,
               ProgressMeter* progress) {
  if (args.size() != 1 || is_help_request(args[0])) {
    print_help(console, guide_address(program_path, configured_guide_place(),
                                      [&fs](const std::string& path) {
                                        return fs.is_regular_file(path);
                                      }));
    return 0;
  }
  const std::string& file_path = args[0];
  if (!fs.is_regular_file(file_path)) {
    console << file_path << " は存在しません。\n";
    return 0;
  }
  // Before the load, so that it shows even when the file no longer loads.
  report_leftovers(console, fs.find_leftovers(file_path));
  report_spreadsheet_locks(console, fs, file_path);
  // Opened once: every read of the load and every save is of the file
  // found now.
  std::unique_ptr<TableFile> file;
  std::string err;
  if (!fs.open_table_file(file_path, &file, &err)) {
    print_red(console, cannot_load_message(file_path, err));
    return 1;
  }
  Table table;
  const bool loaded = load_table(*file, file_path, &table, &err, progress);
  file->close();
  if (!loaded) {
    print_red(console, err);
    return 1;
  }
  return run_main_menu(console, fs, *file, file_path, table, progress);
}

}  // namespace tabrin
