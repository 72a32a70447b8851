/*
 * Changes cells of one row at a time. The user gives item numbers until an empty answer. For each
 * valid number, show_old_value prints the title and the current cell by streaming its pieces,
 * multiinput reads the new value of one or more lines, and set_cell stores it. An answer that is
 * not a number gets a red message. A number out of range is asked again without one. A value too
 * large for the row, or one that memory runs out for, is refused, and the dialog goes on with the
 * next item.
 */
#include "screens/modify_dialog.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "console/console_texts.h"
#include "console/multiinput.h"
#include "screens/screen_texts.h"

namespace tabrin {

namespace {

// The title of cell i and the cell as it is, shown without copying it.
void show_old_value(Console& console, const Row& header, const RowList& data,
                    RowId id, size_t i) {
  console << "\n" << inert(header[i]) << " = ";
  // Every piece of every cell is visited but only those of cell i are printed, so a row shorter
  // than i prints nothing after " = ".
  data.for_each_cell_piece(id, [&](size_t cell, std::string_view piece) {
    if (cell == i) {
      console << inert(piece);
    }
  });
  console << "\n" << texts::NEW_VALUE_PROMPT;
}

}  // namespace

ScreenEnd modify_fields(Console& console, const Row& header, RowList& data,
                        RowId id, size_t koumokusuu, ComesNext comes_next) {
  // The end-key notice says how to get back from here, which differs when this row is the last
  // result and a new search follows.
  const EndKeyNotice end_key = {texts::END_KEY_ENDS_NEW_VALUE,
                                comes_next == ComesNext::kNextResult
                                    ? texts::ITEM_WAY_BACK_NEXT_ROW
                                    : texts::ITEM_WAY_BACK_LAST_ROW};
  console << texts::MODIFY_INTRO;
  while (true) {
    console << texts::ITEM_QUESTION;
    const std::optional<std::string> modify_temp =
        console.read_answer(texts::ITEM_PROMPT, end_key);
    if (!modify_temp) {
      return ScreenEnd::kInputEnded;
    }
    // An empty answer ends the dialog; the changes already stored stay.
    if (modify_temp->empty()) {
      break;
    }
    // Per the tests, " 2 ", full-width "２" and "+02" all give 2, while blank-only or text answers
    // give nothing.
    const std::optional<int64_t> item = parse_number_answer(*modify_temp);
    if (!item) {
      print_red(console, texts::INVALID_ANSWER);
      continue;
    }
    // Out of range asks again silently: with koumokusuu 2, answers 0, -1 and 3 all return to the
    // item question. The cast is reached only for values of at least 1.
    if (*item < 1 || static_cast<uint64_t>(*item) > koumokusuu) {
      continue;
    }
    // Item numbers start at 1, cells at 0: item 2 is cell 1.
    const size_t modify_index = static_cast<size_t>(*item - 1);
    show_old_value(console, header, data, id, modify_index);
    // A change the row cannot hold, or that memory runs out for, is
    // refused; the cell keeps its value.
    try {
      const std::string new_value = multiinput(console);
      // Input lost while the value was typed leaves it incomplete, so it is never stored.
      if (console.input_lost()) {
        return ScreenEnd::kInputEnded;  // a value still being typed
      }
      // A false return means the row would grow too large; the cell keeps its old value.
      if (!data.set_cell(id, modify_index, new_value)) {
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
