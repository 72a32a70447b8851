// Reads any bytes as a table file would be read, writes the table, reads
// that back, and checks that the same table comes out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "table/csv_format.h"
#include "table/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace tabrin;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string text;
  if (!find_invalid_utf8(input)) {
    text = input;
  } else if (decode_shift_jis(input, &text)) {
    text.clear();
    if (decode_cp932(input, &text)) {
      return 0;  // unreadable: loading refuses it
    }
  }
  Table table;
  if (parse_csv(std::move(text), &table) != ParseStatus::kOk) {
    return 0;
  }
  const std::string written = format_csv(table.header, table.data);
  if (find_invalid_utf8(written)) {
    std::abort();  // saved files are always UTF-8
  }
  Table again;
  if (parse_csv(written, &again) != ParseStatus::kOk ||
      !(again.header == table.header) || !(again.data == table.data)) {
    std::abort();
  }
  return 0;
}
