#include "screens/add_screen.h"

#include <optional>
#include <string>
#include <vector>

#include "console/multiinput.h"
#include "screens/screen_texts.h"

namespace tabrin {

namespace {

// The row added last, one "title = cell" line per title. A cell the row
// does not have is shown empty; cells beyond the last title are not shown.
void show_last_row(Console& console, const Row& header, const RowList& data) {
  const Row no_row;
  const Row& last = data.empty() ? no_row : data.back();
  for (size_t k = 0; k < header.size(); ++k) {
    console << header[k] << " = " << (k < last.size() ? last[k] : "") << "\n";
  }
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
    for (size_t i = 0; i < header.size(); ++i) {
      console << i + 1 << " . " << header[i] << " : \n";
      new_row.push_back(multiinput(console));
    }
    const std::optional<std::string> choice =
        console.read_answer(texts::ADD_QUESTION);
    if (!choice) {
      return ScreenEnd::kInputEnded;
    }
    // A row once begun is always kept; the answer only says whether
    // another follows.
    if (*choice == "2") {
      data.push_back(Row(new_row));
      console << "\n";
      return ScreenEnd::kLeft;
    }
    console << "\n" << texts::SEPARATOR_LINE << "\n";
    data.push_back(Row(new_row));
    console << texts::NEXT_ROW;
  }
}

}  // namespace tabrin
