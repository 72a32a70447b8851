#include "files/spreadsheet_locks.h"

#include <vector>

#include "text/utf8.h"

namespace tabrin {

namespace {

// The fields of the entry that `content` starts with, up to its ";".
std::vector<std::string> lock_fields(std::string_view content) {
  std::vector<std::string> fields(1);
  for (size_t at = 0; at < content.size(); ++at) {
    const char c = content[at];
    if (c == '\\' && at + 1 < content.size()) {
      fields.back() += content[++at];
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == ';' || c == '\n' || c == '\r') {
      break;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

constexpr size_t OWNER_FILE_MIN_BYTES = 162;
constexpr size_t EXCEL_NAME_AT = 55;
constexpr size_t WORD_NAME_AT = 54;

// True when `units` is a name: no zero unit, every surrogate in a pair.
bool is_utf16_name(std::u16string_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == 0 || is_low_surrogate(units[i])) {
      return false;
    }
    if (is_high_surrogate(units[i]) &&
        (++i == units.size() || !is_low_surrogate(units[i]))) {
      return false;
    }
  }
  return true;
}

// The UTF-16 name whose 16-bit length is at byte `at`; empty when what is
// there is no name.
std::string utf16_name_at(std::string_view content, size_t at) {
  const auto unit_at = [&content](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(content[i]) |
                                 static_cast<unsigned char>(content[i + 1])
                                     << 8);
  };
  const size_t units = unit_at(at);
  if (units == 0 || at + 2 + 2 * units > content.size()) {
    return "";
  }
  std::u16string name;
  for (size_t i = 0; i < units; ++i) {
    name += unit_at(at + 2 + 2 * i);
  }
  std::string utf8;
  if (is_utf16_name(name)) {
    append_utf16_as_utf8(name, &utf8);
  }
  return utf8;
}

}  // namespace

std::string libreoffice_lock_name(std::string_view table_name) {
  return ".~lock." + std::string(table_name) + "#";
}

std::string excel_owner_name(std::string_view table_name) {
  return "~$" + std::string(table_name);
}

std::string libreoffice_lock_user(std::string_view content) {
  const std::vector<std::string> fields = lock_fields(content);
  for (size_t i = 0; i < fields.size() && i < 2; ++i) {
    if (!fields[i].empty()) {
      return fields[i];
    }
  }
  return "";
}

std::string excel_owner_user(std::string_view content) {
  // A name empty in the code page is empty in UTF-16 too; what lies at the
  // other program's offset is then padding, not a length.
  if (content.size() < OWNER_FILE_MIN_BYTES || content[0] == '\0') {
    return "";
  }
  std::string name = utf16_name_at(content, EXCEL_NAME_AT);
  return name.empty() ? utf16_name_at(content, WORD_NAME_AT) : name;
}

}  // namespace tabrin
