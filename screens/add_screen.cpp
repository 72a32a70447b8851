#include "screens/add_screen.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_texts.h"
#include "console/multiinput.h"
#include "screens/screen_texts.h"

namespace tabrin {

namespace {

// The row added last, one "title = cell" line per title. A cell the row
// does not have is shown empty; cells beyond the last title are not shown.
// Its cells are not copied: one may be hundreds of megabytes.
void show_last_row(Console& console, const Row& header, const RowList& data) {
  size_t begun = 0;  // the lines begun
  if (const std::optional<RowId> last = data.last_id()) {
    data.for_each_cell_piece(*last, [&](size_t cell, std::string_view piece) {
      if (cell >= header.size()) {
        return;
      }
      if (cell == begun) {
        console << (cell > 0 ? "\n" : "") << inert(header[cell]) << " = ";
        ++begun;
      }
      console << inert(piece);
    });
  }
  if (begun > 0) {
    console << "\n";
  }
  for (size_t k = begun; k < header.size(); ++k) {
    console << inert(header[k]) << " = \n";
  }
}

// Appends the typed row. A row too large to hold, or one that memory runs
// out for, is refused with a message, and the table is as it was.
bool append_row(Console& console, RowList& data,
                const std::vector<std::string>& new_row) {
  uint64_t bytes = 0;
  for (const std::string& cell : new_row) {
    bytes += cell.size();
  }
  if (!Row::fits(bytes)) {
    print_red(console, texts::ROW_TOO_LARGE);
    return false;
  }
  try {
    data.push_back(Row(new_row));
  } catch (const std::bad_alloc&) {
    print_red(console, texts::ROW_NO_MEMORY);
    return false;
  }
  return true;
}

}  // namespace

ScreenEnd add_data(Console& console, const Row& header, RowList& data) {
  print_red(console, texts::ADD_START);
  while (true) {
    print_red(console, texts::LAST_ROW_BEFORE);
    show_last_row(console, header, data);
    print_red(console, texts::LAST_ROW_AFTER);
    console << texts::ADD_KEYS;
    std::vector<std::string> new_row;
    try {
      for (size_t i = 0; i < header.size(); ++i) {
        console << i + 1 << " . " << inert(header[i]) << " : \n";
        new_row.push_back(multiinput(console));
        if (console.input_lost()) {
          return ScreenEnd::kInputEnded;  // a row still being typed
        }
      }
    } catch (const std::bad_alloc&) {
      std::vector<std::string>().swap(new_row);
      print_red(console, texts::ROW_NO_MEMORY);
      return ScreenEnd::kLeft;
    }
    const std::optional<std::string> choice = console.read_answer(
        texts::ADD_QUESTION, {texts::END_KEY_ENDS_VALUES, texts::ADD_WAY_BACK});
    if (!choice) {
      // Every value of the row was ended: it is the user's, and goes with
      // the unsaved changes a session that ends now keeps.
      append_row(console, data, new_row);
      return ScreenEnd::kInputEnded;
    }
    // A row once begun is always kept; the answer only says whether
    // another follows.
    if (!append_row(console, data, new_row)) {
      return ScreenEnd::kLeft;
    }
    if (*choice == "2") {
      console << "\n";
      return ScreenEnd::kLeft;
    }
    console << "\n" << texts::SEPARATOR_LINE << "\n" << texts::NEXT_ROW;
  }
}

}  // namespace tabrin
