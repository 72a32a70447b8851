// Lock files as spreadsheet programs write them beside a file they have
// open, for tests of what tabrin reads from them. A LibreOffice lock file
// made in its format is tests/fixtures/libreoffice_lock_escaped_comma.
#ifndef TABRIN_TESTS_SUPPORT_SPREADSHEET_LOCK_FILES_H_
#define TABRIN_TESTS_SUPPORT_SPREADSHEET_LOCK_FILES_H_

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tabrin {

// An owner file as Excel writes one (Word: `name_at` 54, 162 bytes): the
// length of the user name in the Windows code page, that name, spaces up
// to byte `name_at`, the name's length in UTF-16 units as 16 bits, the
// name in UTF-16, and spaces in UTF-16 up to `size` bytes.
inline std::string excel_owner_file(std::string_view code_page_name,
                                    std::string_view name, size_t name_at = 55,
                                    size_t size = 165) {
  std::string bytes(1, static_cast<char>(code_page_name.size()));
  bytes += code_page_name;
  bytes.resize(name_at, ' ');
  std::u16string units;
  append_utf8_as_utf16(name, &units);
  bytes += static_cast<char>(units.size() & 0xFF);
  bytes += static_cast<char>(units.size() >> 8);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  while (bytes.size() < size) {
    bytes += bytes.size() % 2 == name_at % 2 ? ' ' : '\0';
  }
  return bytes;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SPREADSHEET_LOCK_FILES_H_
