/*
 * Checks the lock-file names made for a table, and the user read back from LibreOffice lock files
 * and from Excel and Word owner files, including contents that must yield no user.
 */
#include "files/spreadsheet_locks.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/spreadsheet_lock_files.h"

namespace tabrin {
namespace {

TEST(SpreadsheetLocks, LockFileNames) {
  EXPECT_EQ(".~lock.名簿.csv#", libreoffice_lock_name("名簿.csv"));
  EXPECT_EQ("~$名簿.csv", excel_owner_name("名簿.csv"));
}

TEST(SpreadsheetLocks, LibreOfficeNamesTheFirstUserNameThatIsNotEmpty) {
  // The entry ends at its first unescaped ";", so ";ghost,x;" gives a single empty field and no
  // user. In "a\;b\\c" each backslash makes the next character plain, giving "a;b\c".
  const struct {
    const char* name;
    std::string content;
    std::string user;
  } cases[] = {
      {"the name from its options, with an escaped comma",
       "山田\\, 太郎,yamada,pc-01,14.12.2026 09:30,"
       "file:///home/yamada/.config/libreoffice/4;",
       "山田, 太郎"},
      {"no name in its options: the system's",
       ",yamada,pc-01,14.12.2026 09:30,file:///home/yamada/.config/"
       "libreoffice/4;\n",
       "yamada"},
      {"escaped semicolon and backslash", "a\\;b\\\\c,x;", "a;b\\c"},
      {"fields after the entry's end are not its", ";ghost,x;", ""},
      {"an empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.user, libreoffice_lock_user(c.content));
  }
}

TEST(SpreadsheetLocks, ExcelAndWordOwnerFilesNameTheUserInUtf16) {
  // 山田 in code page 932.
  const std::string cp932_name = "\x8E\x52\x93\x63";
  // 54 and 162 match the reader's Word offset and its minimum size, and 161 bytes is one short of
  // that minimum. Byte 57 is the first unit after the length at 55, and 200 "x" bytes give lengths
  // that reach past the end.
  const struct {
    const char* name;
    std::string content;
    std::string user;
  } cases[] = {
      {"Excel", excel_owner_file(cp932_name, "山田"), "山田"},
      {"Word", excel_owner_file(cp932_name, "山田", 54, 162), "山田"},
      {"a character beyond the basic plane",
       excel_owner_file("?", "\U00020BB7野"), "\U00020BB7野"},
      {"too short", excel_owner_file(cp932_name, "山田").substr(0, 161), ""},
      {"a half of a surrogate pair",
       excel_owner_file("?", "a").replace(57, 2, "\x00\xD8", 2), ""},
      {"a length past the end",
       excel_owner_file(cp932_name, "山田").replace(55, 2, "\xFF\x00", 2), ""},
      {"no owner file", std::string(200, 'x'), ""},
      {"an empty name", excel_owner_file("", ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.user, excel_owner_user(c.content));
  }
}

}  // namespace
}  // namespace tabrin
