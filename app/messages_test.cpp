#include "app/messages.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/scratch_files.h"
#endif

namespace tabrin {
namespace {

// The command that puts a recovery file's content back into the table:
// every name quoted for its shell, or no command where quoting cannot
// carry the name safely.
TEST(CopyIntoCommand, QuotesBothNamesOrGivesNone) {
  const struct {
    const char* from;
    const char* to;
    Shell shell;
    std::optional<std::string> command;
  } cases[] = {
      {"a b/.名簿.csv.tabrin-recovery-1", "名簿.csv", Shell::kPosix,
       "cp -- 'a b/.名簿.csv.tabrin-recovery-1' '名簿.csv'"},
      {"/c/it's $HOME `x` *", "-n.csv", Shell::kPosix,
       "cp -- '/c/it'\\''s $HOME `x` *' '-n.csv'"},
      {"C:\\Users\\山田\\a & b.csv", "a.csv", Shell::kCmd,
       "copy /Y \"C:\\Users\\山田\\a & b.csv\" \"a.csv\""},
      {"100%.csv", "a.csv", Shell::kCmd, std::nullopt},
      {"a.csv", "say \"x\".csv", Shell::kCmd, std::nullopt},
      {"a\nb", "a.csv", Shell::kPosix, std::nullopt},
      {"a.csv", "x\x1b]0;t\x07.csv", Shell::kPosix, std::nullopt},
      {"a\u202e.csv", "a.csv", Shell::kCmd, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(c.command, copy_into_command(c.from, c.to, c.shell));
  }
}

#ifndef _WIN32
// Run by the shell, the command writes the content into the table itself:
// the table keeps its inode and its permissions.
TEST(CopyIntoCommand, RunByTheShellKeepsTheTablesFileAndMode) {
  ScratchDir dir;
  const std::string from = dir.file("it's $x `y`");
  const std::string to = dir.file("-名簿.csv");
  write_file(from, "new\r\n");
  write_file(to, "old\r\n");
  ASSERT_EQ(0, ::chmod(to.c_str(), 0640));
  struct stat before {};
  ASSERT_EQ(0, ::stat(to.c_str(), &before));
  const std::optional<std::string> command =
      copy_into_command(from, to, Shell::kPosix);
  ASSERT_TRUE(command);
  ASSERT_EQ(0, std::system(command->c_str()));
  struct stat after {};
  ASSERT_EQ(0, ::stat(to.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_EQ("new\r\n", read_file(to));
}
#endif

}  // namespace
}  // namespace tabrin
