// The file system on Windows: wide and long paths, folders and devices, the
// read-only attribute, files that other programs hold, and saves that keep
// the file's attributes; and where the seam (files/win32/seam.h) answers
// as only Windows does: files moved closed, names never taken twice, the
// places of a table and of the private folder.
#include "files/file_system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/held_interrupts.h"
#include "files/seam.h"
#include "files/side_files.h"
#include "files/win32/file_io.h"
#include "files/win32/held_interrupts.h"
#include "tests/support/scratch_files.h"
#include "tests/support/spreadsheet_lock_files.h"

namespace tabrin {
namespace {

std::wstring wide(const std::string& utf8) {
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      text.data(), size);
  return text;
}

// Writes a file whatever its name, Japanese or longer than 260 characters.
void write_wide(const std::string& path, const std::string& content) {
  const std::wstring long_name = L"\\\\?\\" + wide(path);
  HANDLE file = CreateFileW(long_name.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
            nullptr);
  CloseHandle(file);
}

// The names in a folder, whatever the length of its path.
std::vector<std::wstring> names_in(std::string folder) {
  while (folder.ends_with('\\') || folder.ends_with('/')) {
    folder.pop_back();
  }
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW((L"\\\\?\\" + wide(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot list " << folder;
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// The cause a call failed with, or nullopt when it succeeded.
std::optional<FailureCause> cause_of(const Status& status) {
  if (status.ok()) {
    return std::nullopt;
  }
  return status.failure().cause;
}

// A reason as tabrin gives it: text, without a final period or line end.
void expect_reason(const std::string& err) {
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(std::string::npos, err.find_last_of(".\r\n", std::string::npos))
      << err;
}

TEST(WindowsFileSystem, RegularFilesOnly) {
  ScratchDir dir;
  write_file(dir.file("a.csv"), "x");
  fs::create_directory(dir.file("folder"));
  FileSystem& files = native_file_system();
  EXPECT_TRUE(files.is_regular_file(dir.file("a.csv")));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder")));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder") + "\\"));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder") + "/"));
  EXPECT_FALSE(files.is_regular_file(dir.file("missing.csv")));
  EXPECT_FALSE(files.is_regular_file("NUL"));
  EXPECT_FALSE(files.is_regular_file("CON"));
}

TEST(WindowsFileSystem, JapaneseNamesAreWidePaths) {
  ScratchDir dir;
  // Joined by hand: std::filesystem would take the UTF-8 name for the
  // code page's.
  const std::string path = dir.file("") + "会員名簿.csv";
  write_wide(path, "old");
  EXPECT_TRUE(native_file_system().is_regular_file(path));
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "氏名\r\n山田\r\n", &err)) << err;
  EXPECT_TRUE(fs::is_regular_file(fs::path(wide(path))));
  EXPECT_EQ("氏名\r\n山田\r\n", read_file(path));
  EXPECT_EQ(std::vector<std::wstring>{L"会員名簿.csv"}, names_in(dir.file("")));
}

// Paths of more than 260 characters, and a name as long as a name may be:
// the temporary names beside it are short.
TEST(WindowsFileSystem, LongPathsAndNamesAreSaved) {
  ScratchDir dir;
  std::string folder = dir.file(std::string(120, 'a'));
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(folder)).c_str(), nullptr));
  folder += "\\" + std::string(120, 'b');
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(folder)).c_str(), nullptr));
  const std::string path = folder + "\\" + std::string(246, 'c') + ".csv";
  ASSERT_GT(path.size(), 500u);
  write_wide(path, "old");
  EXPECT_TRUE(native_file_system().is_regular_file(path));
  const std::unique_ptr<TableFile> file = open_table(path);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("old", read_all(*file));
  file->close();
  std::string err;
  ASSERT_TRUE(save_text(*file, "new", &err)) << err;
  EXPECT_EQ("new", read_file(path));
  EXPECT_EQ(std::vector<std::wstring>{wide(std::string(246, 'c') + ".csv")},
            names_in(folder));
}

TEST(WindowsFileSystem, ReadsAndWritesBytes) {
  ScratchDir dir;
  const std::string big(3 << 20, 'x');  // more than one read
  write_file(dir.file("big.csv"), big + "\r\n\x1a\r\r\nend");
  EXPECT_EQ(big + "\r\n\x1a\r\r\nend", read_file(dir.file("big.csv")));
  const std::unique_ptr<TableFile> file = loaded(dir.file("big.csv"));
  ASSERT_NE(nullptr, file);
  std::string err;
  // LF and CR LF inside a cell stay as they are: no text mode.
  ASSERT_TRUE(save_text(*file, "a,\"1\n2\r\n3\"\r\n", &err)) << err;
  EXPECT_EQ("a,\"1\n2\r\n3\"\r\n", read_file(dir.file("big.csv")));
  EXPECT_EQ(1u, dir.entries().size());
  std::unique_ptr<TableFile> missing;
  const Status opened =
      native_file_system().open_table_file(dir.file("missing.csv"), &missing);
  ASSERT_FALSE(opened.ok());
  expect_reason(opened.failure().system_text);
}

// Each of ReplaceFileW's own failures leaves the two files in another
// place, and the save decides by its cause what to do about them.
TEST(WindowsFileSystem, EachReplaceFailureHasACauseOfItsOwn) {
  const struct {
    DWORD error;
    FailureCause cause;
  } cases[] = {
      {ERROR_UNABLE_TO_REMOVE_REPLACED, FailureCause::kReplacedNotRemoved},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, FailureCause::kReplacementNotMoved},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, FailureCause::kOldUnderBackupName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Failure failure = win32::failure_of(c.error);
    EXPECT_EQ(c.cause, failure.cause);
    EXPECT_FALSE(failure.system_text.empty());
  }
}

TEST(WindowsFileSystem, ReplaceKeepsTheFilesAttributes) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::wstring wide_path = wide(path);
  ASSERT_TRUE(SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "new", &err)) << err;
  EXPECT_EQ("new", read_file(path));
  EXPECT_NE(0u, GetFileAttributesW(wide_path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(1u, dir.entries().size());
  SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileSystem, ReadOnlyFileIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::wstring wide_path = wide(path);
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  ASSERT_TRUE(SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string err;
  EXPECT_FALSE(save_text(*file, "new", &err));
  expect_reason(err);
  EXPECT_TRUE(err.starts_with("アクセスが許可されていません（")) << err;
  EXPECT_EQ("old", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
  SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program holding the file: for a moment (an antivirus, a sync
// client), the save waits for it; for good (Excel), it fails and says so,
// and the file is as it was.
TEST(WindowsFileSystem, FileHeldByAnotherProgram) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  const auto hold = [&] {
    return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE held = hold();
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  std::string err;
  EXPECT_FALSE(save_text(*file, "new", &err));
  EXPECT_TRUE(err.starts_with("ファイルが他のプログラムで使用中です（")) << err;
  CloseHandle(held);
  EXPECT_EQ("old", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());

  held = hold();
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  std::thread let_go([held] {
    Sleep(200);
    CloseHandle(held);
  });
  EXPECT_TRUE(save_text(*file, "new", &err)) << err;
  let_go.join();
  EXPECT_EQ("new", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
}

// Ctrl+C, or closing the console window, during a save: held until the
// save is over. Then Ctrl+C ends the program as Windows' own handling would
// end it, while a close goes on to the console's own handler, which keeps
// the unsaved changes. Wine has no console that could send them, so the
// handler the save puts in place is called here as the console would call
// it: Ctrl+C in the program's thread, closing in a thread of its own that
// waits.
TEST(WindowsFileSystemDeathTest, ConsoleInterruptsWaitUntilTheSaveIsOver) {
  const auto save_interrupted = [] {
    {
      const HeldInterrupts held;
      if (!hold_console_interrupt(CTRL_C_EVENT)) {
        ExitProcess(1);  // not held
      }
      std::fputs("the save went on\n", stderr);
    }
    ExitProcess(0);  // not reached: the interrupt ends the program
  };
  EXPECT_EXIT(save_interrupted(),
              testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
              "the save went on");

  // Holds nest: Ctrl+C within an inner hold waits for the outermost.
  const auto nested = [] {
    {
      const HeldInterrupts outer;
      {
        const HeldInterrupts inner;
        hold_console_interrupt(CTRL_C_EVENT);
      }
      std::fputs("held past the inner hold\n", stderr);
    }
    ExitProcess(0);  // not reached
  };
  EXPECT_EXIT(nested(),
              testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
              "held past the inner hold");

  std::atomic<bool> save_over{false};
  std::atomic<bool> passed_on{false};
  std::thread console;
  {
    const HeldInterrupts held;
    console = std::thread([&] {
      passed_on = !hold_console_interrupt(CTRL_CLOSE_EVENT) && save_over;
    });
    Sleep(100);
    save_over = true;
  }
  console.join();
  EXPECT_TRUE(passed_on) << "the close was not passed on after the save";
}

// What earlier runs left for a table; one that a running tabrin has open
// (shared with no one) is being written. Another table's are not its.
// And the lock files of LibreOffice and Excel, with the user each names.
TEST(WindowsFileSystem, LeftoversAndSpreadsheetLocksAreFound) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "table");
  write_file(dir.file("t.csv.tabrin-backup-a1b2c3"), "x");
  write_file(dir.file(".t.csv.tabrin-partial-a1b2c3"), "x");
  write_file(dir.file("u.csv.tabrin-backup-a1b2c3"), "x");
  HANDLE held = CreateFileW(
      wide(dir.file(".t.csv.tabrin-partial-a1b2c3")).c_str(), GENERIC_WRITE, 0,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  std::vector<Leftover> found = native_file_system().find_leftovers(path);
  CloseHandle(held);
  ASSERT_EQ(2u, found.size());
  std::sort(
      found.begin(), found.end(),
      [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
  EXPECT_EQ(SideFileKind::kUnfinished, found[0].kind);
  EXPECT_TRUE(found[0].being_written);
  EXPECT_EQ(SideFileKind::kBackup, found[1].kind);
  EXPECT_FALSE(found[1].being_written);

  write_file(dir.file(".~lock.t.csv#"), "山田\\, 太郎,yamada,pc,x,y;");
  write_file(dir.file("~$t.csv"), excel_owner_file("\x8E\x52\x93\x63", "山田"));
  const std::vector<SpreadsheetLock> locks =
      native_file_system().find_spreadsheet_locks(path);
  ASSERT_EQ(2u, locks.size());
  EXPECT_EQ("山田, 太郎", locks[0].user);
  EXPECT_EQ("山田", locks[1].user);
}

// Windows moves only a closed file: a rename closes it first, and the file
// answers for itself under its new name afterwards. A file tabrin makes is
// shared with no one until then, which is how a later start tells one
// being written; and no name is ever taken twice.
TEST(WindowsSeam, FilesAreMovedClosedAndAnswerUnderTheirNewNames) {
  ScratchDir dir;
  write_file(dir.file("taken.csv"), "other");
  Seam& seam = native_seam();
  SeamPlace place;
  ASSERT_TRUE(seam.find_place(dir.file("taken.csv"), &place).ok());
  SeamFolder& folder = *place.folder;
  std::unique_ptr<SeamFile> file;
  ASSERT_TRUE(folder.create("new.csv", &file).ok());
  ASSERT_TRUE(file->write_at(3, "def").ok());
  ASSERT_TRUE(file->write_at(0, "abc").ok());
  ASSERT_TRUE(file->flush().ok());

  std::unique_ptr<SeamFile> other;
  EXPECT_EQ(FailureCause::kInUse,
            cause_of(folder.open("new.csv", Access::kRead, &other)));
  EXPECT_EQ(FailureCause::kExists, cause_of(folder.create("new.csv", &other)));
  EXPECT_EQ(FailureCause::kExists,
            cause_of(folder.rename(file.get(), "new.csv", "taken.csv", false)));
  EXPECT_EQ("other", read_file(dir.file("taken.csv")));

  ASSERT_TRUE(folder.rename(file.get(), "new.csv", "moved.csv", false).ok());
  FileState state;
  ASSERT_TRUE(file->state(&state).ok());
  EXPECT_TRUE(state.regular);
  EXPECT_EQ(6u, state.stamp.size);
  ASSERT_TRUE(folder.rename(file.get(), "moved.csv", "taken.csv", true).ok());
  ASSERT_TRUE(file->state(&state).ok());
  EXPECT_EQ(6u, state.stamp.size);
  char bytes[16];
  size_t got = 0;
  ASSERT_TRUE(file->read_at(4, bytes, sizeof bytes, &got).ok());
  EXPECT_EQ("ef", std::string(bytes, got));
  ASSERT_TRUE(file->read_at(6, bytes, sizeof bytes, &got).ok());
  EXPECT_EQ(0u, got);
  ASSERT_TRUE(file->close().ok());
  EXPECT_FALSE(file->state(&state).ok());
  EXPECT_EQ("abcdef", read_file(dir.file("taken.csv")));
  EXPECT_EQ(std::vector<std::string>{"taken.csv"}, dir.entries());
}

// The folder of a table is the same whether the path was written in
// another case or as it is on the disk, so that a lock file beside it is
// found once; and it is shown without its last separator.
TEST(WindowsSeam, APathInAnotherCaseLeadsToTheSamePlace) {
  ScratchDir dir;
  fs::create_directory(native_path(dir.file("Folder")));
  const std::string path = dir.file("Folder\\Table.csv");
  write_file(path, "x");
  write_file(dir.file("Folder\\~$Table.csv"),
             excel_owner_file("\x8E\x52\x93\x63", "山田"));
  std::string typed = dir.file("FOLDER\\table.CSV");
  Seam& seam = native_seam();
  SeamPlace found;
  SeamPlace given;
  ASSERT_TRUE(seam.find_place(typed, &found).ok());
  ASSERT_TRUE(seam.find_given_place(typed, &given).ok());
  EXPECT_EQ(found.folder->path(), given.folder->path());
  EXPECT_EQ(found.name, given.name);
  EXPECT_TRUE(found.folder->path().ends_with("\\Folder"))
      << found.folder->path();
  EXPECT_EQ(found.folder->path() + "\\" + found.name,
            found.folder->path_of(found.name));
  EXPECT_EQ(1u, native_file_system().find_spreadsheet_locks(typed).size());
}

// %LOCALAPPDATA%\tabrin, made when asked for; where it would be is said
// also when it cannot be made, and nothing without LOCALAPPDATA.
TEST(WindowsSeam, PrivateFolderIsInLocalAppData) {
  ScratchDir dir;
  Seam& seam = native_seam();
  std::unique_ptr<SeamFolder> folder;
  std::string path;
  {
    const ScopedCacheHome home(dir.path());
    ASSERT_TRUE(seam.open_private_folder(true, &folder, &path).ok());
    EXPECT_EQ(ScopedCacheHome::private_folder(dir.path()), path);
    EXPECT_EQ(path, folder->path());
    EXPECT_TRUE(fs::is_directory(native_path(path)));
  }
  {
    write_file(dir.file("a file"), "x");
    const ScopedCacheHome home(dir.file("a file"));
    EXPECT_FALSE(seam.open_private_folder(true, &folder, &path).ok());
    EXPECT_EQ(ScopedCacheHome::private_folder(dir.file("a file")), path);
  }
  {
    const ScopedCacheHome home("");
    EXPECT_EQ(FailureCause::kNoHome,
              cause_of(seam.open_private_folder(true, &folder, &path)));
    EXPECT_EQ("", path);
  }
}

}  // namespace
}  // namespace tabrin
