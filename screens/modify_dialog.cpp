#include "screens/modify_dialog.h"

#include <new>
#include <optional>
#include <string>

#include "console/multiinput.h"
#include "console/unicode_text.h"

namespace tabrin {

ScreenEnd modify_fields(Console& console, const Row& header, Row& row,
                        size_t koumokusuu) {
  console
      << "\n各項目の入力は複数行入力できます。\n"
      << "改行=ENTER、 入力の終了は、Ctrl+D (Linux) または Ctrl+Z "
         "(Windows)です。\n"
      << "1行のみ入力する場合でも ENTERを押して次にCRRL+〇としてください\n\n";
  while (true) {
    console << "\n修正する項目番号を入力してください\n";
    const std::optional<std::string> modify_temp =
        console.read_answer("入力終了はENTERのみ ->  ");
    if (!modify_temp) {
      return ScreenEnd::kInputEnded;
    }
    if (modify_temp->empty()) {
      break;
    }
    const std::optional<int64_t> item = parse_number_answer(*modify_temp);
    if (!item) {
      print_red(console, "無効な入力です。もう一度入力してください。");
      continue;
    }
    if (*item < 1 || static_cast<uint64_t>(*item) > koumokusuu) {
      continue;
    }
    const size_t modify_index = static_cast<size_t>(*item - 1);
    row.extend_to(modify_index + 1);
    console << "\n"
            << header[modify_index] << " = " << row[modify_index] << "\n"
            << "新しい値を入力してください:\n";
    // A change the row cannot hold, or that memory runs out for, is
    // refused; the cell keeps its value.
    try {
      if (!row.set(modify_index, multiinput(console))) {
        print_red(
            console,
            "1 行のデータが 4 GiB を超えるため、この変更は反映できません。");
      }
    } catch (const std::bad_alloc&) {
      print_red(console,
                "メモリが足りないため、この変更は反映できませんでした。");
    }
  }
  console << "\n";
  return ScreenEnd::kLeft;
}

}  // namespace tabrin
