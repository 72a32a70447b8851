#include "screens/modify_dialog.h"

#include <new>
#include <optional>
#include <string>

#include "console/answers.h"
#include "console/multiinput.h"
#include "screens/screen_texts.h"

namespace tabrin {

ScreenEnd modify_fields(Console& console, const Row& header, Row& row,
                        size_t koumokusuu) {
  console << texts::MODIFY_INTRO;
  while (true) {
    console << texts::ITEM_QUESTION;
    const std::optional<std::string> modify_temp =
        console.read_answer(texts::ITEM_PROMPT);
    if (!modify_temp) {
      return ScreenEnd::kInputEnded;
    }
    if (modify_temp->empty()) {
      break;
    }
    const std::optional<int64_t> item = parse_number_answer(*modify_temp);
    if (!item) {
      print_red(console, texts::INVALID_ANSWER);
      continue;
    }
    if (*item < 1 || static_cast<uint64_t>(*item) > koumokusuu) {
      continue;
    }
    const size_t modify_index = static_cast<size_t>(*item - 1);
    row.extend_to(modify_index + 1);
    console << "\n"
            << inert(header[modify_index]) << " = " << inert(row[modify_index])
            << "\n"
            << texts::NEW_VALUE_PROMPT;
    // A change the row cannot hold, or that memory runs out for, is
    // refused; the cell keeps its value.
    try {
      if (!row.set(modify_index, multiinput(console))) {
        print_red(console, texts::CHANGE_TOO_LARGE);
      }
    } catch (const std::bad_alloc&) {
      print_red(console, texts::CHANGE_NO_MEMORY);
    }
  }
  console << "\n";
  return ScreenEnd::kLeft;
}

}  // namespace tabrin
