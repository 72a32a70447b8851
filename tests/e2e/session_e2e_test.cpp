// How a session ends when nobody chose to end it, run as a user meets it
// in a terminal: the window closes (SIGHUP, or a terminal that hangs up
// with the hang-up ignored), the system asks the program to end (SIGTERM),
// Ctrl+C, or the end-of-input key pressed ten times at a prompt. Changes
// not yet saved are kept in a recovery file beside the table, byte for
// byte what a save would write, and the table itself is never touched;
// the next start names what was left, before the load. Over a pipe the
// end of input stays the script's own end. And the terminal's UTF-8 line
// editing, which tabrin turns on for typing and puts back on every way
// out; and memory running out where it used to end the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"

namespace tabrin {
namespace {

#define SKIP_UNLESS_LINUX_BUILD()                                   \
  if (runs_under_launcher()) {                                      \
    GTEST_SKIP() << "tests the Linux build's terminal and signals"; \
  }

const char* const TABLE = "members_utf8.csv";
// members_utf8.csv as a save writes it once 山田's row is deleted.
const std::string WITHOUT_YAMADA =
    "会員番号,氏名,メール\r\n"
    "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n";
const std::string CTRL_D = "\x04";

// Up to the main menu after deleting 山田's row, which is then not saved.
std::vector<PtyStep> delete_yamada() {
  return {{MENU_PROMPT, "1\n"},     {KEYWORD1_PROMPT, "山田\n"},
          {KEYWORD2_PROMPT, "\n"},  {ROW_PROMPT, "4\n"},
          {KEYWORD1_PROMPT, "x\n"}, {KEYWORD2_PROMPT, "y\n"},
          {OPERATOR_PROMPT, "3\n"}};
}
const char* const DELETE_YAMADA_PIPED = "1\n山田\n\n4\nx\ny\n3\n";

// The main menu's prompt answered with `typed`, each time after `before`:
// ten times for Ctrl+D, which only the tenth time ends the session.
std::vector<PtyStep> at_main_menu(const std::string& typed,
                                  const std::function<void()>& before) {
  return std::vector<PtyStep>(typed == CTRL_D ? 10 : 1,
                              PtyStep(MENU_PROMPT, typed, before));
}

// A run in `dir` whose process id is put in *pid once it has started, so
// that a step can send it a signal.
RunOptions signalled_run(const ScratchDir& dir, int* pid) {
  RunOptions options;
  options.working_dir = dir.path();
  options.started = [pid](int started) { *pid = started; };
  return options;
}

// `table` in `dir`, in a pseudo-terminal: 山田's row deleted, then SIGTERM
// at the main menu, the deletion not saved.
RunResult terminated_after_deleting_yamada(const ScratchDir& dir,
                                           const std::string& table) {
  int pid = 0;
  std::vector<PtyStep> steps = delete_yamada();
  steps.push_back({MENU_PROMPT, "", [&pid] { kill(pid, SIGTERM); }});
  return run_in_pty({table}, steps, signalled_run(dir, &pid));
}

// The recovery files in `dir`: every entry but the table.
std::vector<std::string> recovery_files(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.entries()) {
    if (name != TABLE) {
      found.push_back(name);
    }
  }
  return found;
}

// The one recovery file a run left in `dir`: its name is the table's, then
// ".tabrin-recovery-" and the time; it holds exactly what a save would
// write; only its owner may read it.
void expect_one_recovery_file(const ScratchDir& dir, const std::string& saved) {
  const std::vector<std::string> found = recovery_files(dir);
  ASSERT_EQ(1u, found.size());
  const std::string& name = found[0];
  EXPECT_TRUE(name.starts_with(std::string(TABLE) + ".tabrin-recovery-"))
      << name;
  EXPECT_FALSE(name.ends_with(".csv")) << name;
  EXPECT_BYTES(saved, read_file(dir.file(name)));
  struct stat status = {};
  ASSERT_EQ(0, stat(dir.file(name).c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 07777u);
}

// Each way a terminal session ends without a choice, after a deletion not
// yet saved: one complete recovery file, the table untouched, and the end
// the program would have had: by the signal, or as ten keys end input.
TEST(SessionEnd, KeepsUnsavedChangesWhenTheTerminalSessionEnds) {
  SKIP_UNLESS_LINUX_BUILD();
  const struct {
    const char* name;
    int signal;  // sent at the main menu; 0 for none
    std::string typed;
    bool hang_up;
    int exit_status;
    std::string after;  // printed after the line naming the file
  } cases[] = {
      {"SIGHUP", SIGHUP, "", false, 128 + SIGHUP, ""},
      {"SIGTERM", SIGTERM, "", false, 128 + SIGTERM, ""},
      {"Ctrl+C", 0, "\x03", false, 128 + SIGINT, ""},
      {"a terminal that hangs up, the hang-up ignored", 0, "", true, 1, ""},
      {"ten Ctrl+D", 0, CTRL_D, false, 1, INPUT_ENDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_fixture(dir, TABLE);
    int pid = 0;
    RunOptions options = signalled_run(dir, &pid);
    options.hang_up_after_steps = c.hang_up;
    if (c.hang_up) {
      options.prefix = {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\""};
    }
    std::vector<PtyStep> steps = delete_yamada();
    for (const PtyStep& step : at_main_menu(c.typed, [&pid, &c] {
           if (c.signal != 0) {
             kill(pid, c.signal);
           }
         })) {
      steps.push_back(step);
    }
    const RunResult result = run_in_pty({TABLE}, steps, options);
    if (result.no_pty) {
      GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
    }
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(c.exit_status, result.exit_status);
    EXPECT_BYTES(fixture_bytes(TABLE), read_file(dir.file(TABLE)));
    expect_one_recovery_file(dir, WITHOUT_YAMADA);
    if (!c.hang_up) {
      // Nothing else is printed after the menu's prompt, or after the last
      // notice of the end-of-input key.
      const std::string before =
          c.typed == CTRL_D ? END_KEY_LINE_END : std::string(MENU_PROMPT);
      const size_t line = result.out.rfind(RED + "保存していない変更を ");
      ASSERT_NE(std::string::npos, line) << printable(result.out);
      EXPECT_TRUE(result.out.substr(0, line).ends_with(before))
          << printable(result.out);
      const std::string named =
          result.out.substr(line, result.out.size() - line - c.after.size());
      EXPECT_TRUE(named.ends_with(recovery_files(dir).at(0) +
                                  " に残しました。" + RESET + "\n"))
          << printable(named);
      EXPECT_TRUE(result.out.ends_with(c.after));
    }
  }
}

// The table's folder renamed while tabrin runs: the recovery file is
// written into it all the same, and the red line names it where it is now.
TEST(SessionEnd, TheRecoveryFileIsNamedWhereItsFolderIsNow) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  fs::create_directory(native_path(dir.file("before")));
  write_file(dir.file("before/" + std::string(TABLE)), fixture_bytes(TABLE));
  int pid = 0;
  RunOptions options = signalled_run(dir, &pid);
  std::vector<PtyStep> steps = delete_yamada();
  for (const PtyStep& step : at_main_menu("", [&pid, &dir] {
         fs::rename(native_path(dir.file("before")),
                    native_path(dir.file("after")));
         kill(pid, SIGHUP);
       })) {
    steps.push_back(step);
  }
  const RunResult result =
      run_in_pty({"before/" + std::string(TABLE)}, steps, options);
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(128 + SIGHUP, result.exit_status);
  std::vector<std::string> kept;
  for (const auto& entry :
       fs::directory_iterator(native_path(dir.file("after")))) {
    const std::string name = utf8_path(entry.path().filename());
    if (name != TABLE) {
      kept.push_back(name);
    }
  }
  ASSERT_EQ(1u, kept.size());
  EXPECT_TRUE(result.out.ends_with(RED + "保存していない変更を " +
                                   dir.file("after/" + kept[0]) +
                                   " に残しました。" + RESET + "\n"))
      << printable(result.out);
}

// A row typed to its last value stands at the add screen's question: each
// way a session ends there without a choice keeps it in the recovery
// file, in a terminal and over pipes, and leaves the table untouched.
TEST(SessionEnd, KeepsARowTypedToTheEndAtTheAddScreensQuestion) {
  SKIP_UNLESS_LINUX_BUILD();
  const std::string with_row =
      fixture_bytes(TABLE) + "1003,鈴木,s@example.com\r\n";
  const struct {
    const char* name;
    bool in_terminal;
    int signal;  // sent at the question; 0 for none
    std::string typed;
    bool hang_up;
    int exit_status;
  } cases[] = {
      {"SIGHUP", true, SIGHUP, "", false, 128 + SIGHUP},
      {"SIGTERM", true, SIGTERM, "", false, 128 + SIGTERM},
      {"Ctrl+C", true, 0, "\x03", false, 128 + SIGINT},
      {"a terminal that hangs up, the hang-up ignored", true, 0, "", true, 1},
      {"ten Ctrl+D", true, 0, CTRL_D, false, 1},
      {"SIGTERM over pipes", false, SIGTERM, "", false, 128 + SIGTERM},
      {"SIGHUP over pipes", false, SIGHUP, "", false, 128 + SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_fixture(dir, TABLE);
    int pid = 0;
    RunOptions options = signalled_run(dir, &pid);
    options.hang_up_after_steps = c.hang_up;
    if (c.hang_up) {
      options.prefix = {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\""};
    }
    // A value ends with Ctrl+D at a line's start in a terminal, and with a
    // line of it over a pipe.
    const std::string end = c.in_terminal ? CTRL_D : CTRL_D + "\n";
    std::vector<PtyStep> steps = {{MENU_PROMPT, "2\n"},
                                  {"1 . 会員番号 : \n", "1003\n" + end},
                                  {"2 . 氏名 : \n", "鈴木\n" + end},
                                  {"3 . メール : \n", "s@example.com\n" + end}};
    const int answers = c.typed == CTRL_D ? 10 : 1;
    for (int i = 0; i < answers; ++i) {
      steps.push_back({ADD_QUESTION, c.typed, [&pid, &c] {
                         if (c.signal != 0) {
                           kill(pid, c.signal);
                         }
                       }});
    }
    const RunResult result = c.in_terminal
                                 ? run_in_pty({TABLE}, steps, options)
                                 : run_piped_in_steps({TABLE}, steps, options);
    if (result.no_pty) {
      GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
    }
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(c.exit_status, result.exit_status);
    EXPECT_BYTES(fixture_bytes(TABLE), read_file(dir.file(TABLE)));
    expect_one_recovery_file(dir, with_row);
    if (!c.hang_up) {  // a terminal gone shows nothing more
      EXPECT_NE(std::string::npos,
                result.out.find(recovery_files(dir).at(0) + " に残しました。"))
          << printable(result.out);
    }
  }
}

// Without changes since the load or the last save, nothing is written and
// nothing more is said; over a pipe the end of input writes nothing even
// with changes, as before.
TEST(SessionEnd, LeavesNothingWithoutUnsavedChangesOrOverAPipe) {
  SKIP_UNLESS_LINUX_BUILD();
  {
    SCOPED_TRACE("SIGTERM after a search that changed nothing");
    ScratchDir dir;
    copy_fixture(dir, TABLE);
    int pid = 0;
    RunOptions options = signalled_run(dir, &pid);
    const RunResult result =
        run_in_pty({TABLE},
                   {{MENU_PROMPT, "1\n"},
                    {KEYWORD1_PROMPT, "x\n"},
                    {KEYWORD2_PROMPT, "y\n"},
                    {OPERATOR_PROMPT, "3\n"},
                    {MENU_PROMPT, "", [&pid] { kill(pid, SIGTERM); }}},
                   options);
    if (result.no_pty) {
      GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
    }
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(128 + SIGTERM, result.exit_status);
    EXPECT_TRUE(result.out.ends_with(MENU_PROMPT)) << printable(result.out);
    EXPECT_EQ(std::vector<std::string>{TABLE}, dir.entries());
  }
  {
    SCOPED_TRACE("the end of piped input after a deletion");
    ScratchDir dir;
    copy_fixture(dir, TABLE);
    RunOptions options;
    options.working_dir = dir.path();
    const RunResult result = run_piped({TABLE}, DELETE_YAMADA_PIPED, options);
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_TRUE(result.out.ends_with(MENU_PROMPT + INPUT_ENDED));
    EXPECT_EQ(std::vector<std::string>{TABLE}, dir.entries());
  }
}

// A termination that comes while a save is under way waits for its end;
// when the save failed, the changes it did not save go to a recovery file
// before the program ends. The save's rename is failed, and the signal
// sent as it is entered, by strace.
TEST(SessionEnd, ASignalHeldDuringAFailedSaveKeepsTheChanges) {
  SKIP_UNLESS_LINUX_BUILD();
  if (std::system("strace -qq -o /dev/null true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  RunOptions options;
  options.working_dir = dir.path();
  options.prefix = {
      "/usr/bin/env",
      "strace",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "inject=renameat,renameat2:error=EIO:signal=SIGTERM:when=1"};
  const RunResult result =
      run_piped({TABLE}, std::string(DELETE_YAMADA_PIPED) + "3\n", options);
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(128 + SIGTERM, result.exit_status);
  // Nothing is said between the signal and the line naming the file.
  EXPECT_TRUE(result.out.ends_with(" に残しました。" + RESET + "\n"))
      << printable(result.out);
  EXPECT_EQ(std::string::npos, result.out.find("に保存できませんでした"))
      << printable(result.out);
  EXPECT_BYTES(fixture_bytes(TABLE), read_file(dir.file(TABLE)));
  expect_one_recovery_file(dir, WITHOUT_YAMADA);
}

// A recovery file that the table's folder takes but cannot give its name
// (here a quota met at that moment) is written again in tabrin's private
// cache folder, and the message names it there.
TEST(SessionEnd, ARecoveryFileTheFolderCannotNameGoesToTheCache) {
  SKIP_UNLESS_LINUX_BUILD();
  if (std::system("strace -qq -o /dev/null true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  const std::string cache = dir.file("cache");
  RunOptions options;
  options.working_dir = dir.path();
  // The save fails and a termination request comes; of the links that
  // follow (the save's two, then the recovery file's two tries beside the
  // table: by descriptor, then through /proc), the last two fail.
  options.prefix = {"/usr/bin/env",
                    "XDG_CACHE_HOME=" + cache,
                    "strace",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-e",
                    "inject=renameat,renameat2:error=EIO:signal=SIGTERM:when=1",
                    "-e",
                    "inject=linkat:error=EDQUOT:when=3..4"};
  const RunResult result =
      run_piped({TABLE}, std::string(DELETE_YAMADA_PIPED) + "3\n", options);
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(128 + SIGTERM, result.exit_status);
  EXPECT_BYTES(fixture_bytes(TABLE), read_file(dir.file(TABLE)));
  EXPECT_EQ((std::vector<std::string>{"cache"}), recovery_files(dir));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(cache + "/tabrin")) {
    kept.push_back(entry.path());
  }
  ASSERT_EQ(1u, kept.size());
  const std::string name = kept[0].filename().string();
  EXPECT_TRUE(name.starts_with(std::string(TABLE) + ".")) << name;
  EXPECT_NE(std::string::npos, name.find(".tabrin-recovery-")) << name;
  EXPECT_BYTES(WITHOUT_YAMADA, read_file(kept[0].string()));
  EXPECT_TRUE(
      result.out.ends_with(kept[0].string() + " に残しました。" + RESET + "\n"))
      << printable(result.out);
}

// The next start names the recovery file before the load, even when the
// table no longer loads, and then goes on as usual.
TEST(SessionEnd, TheNextStartNamesTheRecoveryFileBeforeTheLoad) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  RunOptions options;
  options.working_dir = dir.path();
  const RunResult ended = terminated_after_deleting_yamada(dir, TABLE);
  if (ended.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << ended.problem;
  }
  ASSERT_EQ(1u, recovery_files(dir).size());
  const std::string recovery = recovery_files(dir)[0];
  for (const bool loads : {true, false}) {
    SCOPED_TRACE(loads ? "the table loads" : "the table no longer loads");
    if (!loads) {
      write_file(dir.file(TABLE), "\x80\xFD");
    }
    const RunResult next = run_piped({TABLE}, "4\n", options);
    EXPECT_BYTES("", next.problem);
    EXPECT_TRUE(next.out.starts_with(
        RED +
        "以前の tabrin の実行が途中で終わり、次のファイルが残っています。\n"))
        << printable(next.out);
    const size_t named = next.out.find(recovery + "（保存されなかった変更、");
    EXPECT_NE(std::string::npos, named) << printable(next.out);
    const std::string after_notice =
        loads ? main_menu(MEMBERS_TITLES) + AFTER_ANSWER + ENDED_WITHOUT_SAVING
              : unreadable_message(TABLE, "UTF-8", 1, 1);
    EXPECT_TRUE(next.out.ends_with(
        "これらのファイルはそのままにしてあります。tabrin "
        "などで開いて確かめ、残すか削除するかを決めてください。" +
        RESET + "\n" + after_notice))
        << printable(next.out);
    // Left for the user to open, keep or delete.
    EXPECT_EQ(1u, recovery_files(dir).size());
  }

  // The command the notice gives, run by the shell where tabrin started,
  // puts the unsaved changes into the table, which stays the same file
  // with the same permissions.
  ASSERT_EQ(0, chmod(dir.file(TABLE).c_str(), 0640));
  struct stat before = {};
  ASSERT_EQ(0, stat(dir.file(TABLE).c_str(), &before));
  const RunResult notice = run_piped({TABLE}, "4\n", options);
  const std::string start = "表に書き戻すには（表の所有者と権限はそのまま）: ";
  const size_t command_at = notice.out.find(start);
  ASSERT_NE(std::string::npos, command_at) << printable(notice.out);
  const size_t command_begin = command_at + start.size();
  const std::string command = notice.out.substr(
      command_begin, notice.out.find('\n', command_begin) - command_begin);
  EXPECT_EQ("cp -- '" + dir.file(recovery) + "' '" + TABLE + "'", command);
  ASSERT_EQ(0, std::system(("cd '" + dir.path() + "' && " + command).c_str()));
  EXPECT_BYTES(WITHOUT_YAMADA, read_file(dir.file(TABLE)));
  struct stat after = {};
  ASSERT_EQ(0, stat(dir.file(TABLE).c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 07777);
}

// Two tables whose names are too long to be kept whole in the names of
// their side files, and differ only at the end: the recovery file of one
// is named at the start of that one alone.
TEST(SessionEnd, ALongNamedTablesRecoveryFileIsNamedForItAlone) {
  SKIP_UNLESS_LINUX_BUILD();
  std::string common;
  for (int i = 0; i < 66; ++i) {
    common += "名";
  }
  const std::string v1 = common + "_v1.csv";
  const std::string v2 = common + "_v2.csv";
  ScratchDir dir;
  for (const std::string& name : {v1, v2}) {
    write_file(dir.file(name), fixture_bytes(TABLE));
  }
  RunOptions options;
  options.working_dir = dir.path();
  const RunResult ended = terminated_after_deleting_yamada(dir, v2);
  if (ended.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << ended.problem;
  }
  std::vector<std::string> recovery;
  for (const std::string& name : dir.entries()) {
    if (name != v1 && name != v2) {
      recovery.push_back(name);
    }
  }
  ASSERT_EQ(1u, recovery.size());
  EXPECT_BYTES(WITHOUT_YAMADA, read_file(dir.file(recovery[0])));

  const RunResult first = run_piped({v1}, "4\n", options);
  EXPECT_BYTES("", first.problem);
  EXPECT_EQ(std::string::npos, first.out.find("途中で終わり"))
      << printable(first.out);
  EXPECT_TRUE(first.out.ends_with(main_menu(MEMBERS_TITLES) + AFTER_ANSWER +
                                  ENDED_WITHOUT_SAVING))
      << printable(first.out);

  const RunResult second = run_piped({v2}, "4\n", options);
  EXPECT_NE(std::string::npos,
            second.out.find(recovery[0] + "（保存されなかった変更、"))
      << printable(second.out);
}

// A side file that a tabrin running now holds (its lock taken, as while
// it writes one) is no leftover of an interrupted run.
TEST(SessionEnd, AFileAnotherTabrinIsWritingIsNotReportedAsLeftOver) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  const std::string name =
      std::string(TABLE) + ".tabrin-recovery-20261214-103000";
  write_file(dir.file(name), WITHOUT_YAMADA);
  const int fd = open(dir.file(name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, fd);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
  RunOptions options;
  options.working_dir = dir.path();
  const RunResult result = run_piped({TABLE}, "4\n", options);
  close(fd);
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(std::string::npos, result.out.find("途中で終わり"))
      << printable(result.out);
  EXPECT_TRUE(result.out.ends_with(main_menu(MEMBERS_TITLES) + AFTER_ANSWER +
                                   ENDED_WITHOUT_SAVING))
      << printable(result.out);
}

// The terminal's modes as "stty -a" lists them.
std::string terminal_modes(const std::string& terminal) {
  std::string modes;
  FILE* stty = popen(("stty -a -F " + terminal).c_str(), "r");
  if (stty == nullptr) {
    ADD_FAILURE() << "cannot run stty";
    return modes;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, stty)) > 0) {
    modes.append(buffer, got);
  }
  EXPECT_EQ(0, pclose(stty)) << "stty failed on " << terminal;
  return modes;
}

bool has_utf8_editing(const std::string& modes) {
  return modes.find(" iutf8") != std::string::npos &&
         modes.find(" -iutf8") == std::string::npos;
}

void set_utf8_editing(const std::string& terminal, bool on) {
  EXPECT_EQ(0,
            std::system(
                ("stty -F " + terminal + (on ? " iutf8" : " -iutf8")).c_str()));
}

// A terminal run whose terminal has its UTF-8 line editing on or off at
// the start, with its modes as stty lists them before the start and after
// the end, and the program's process id.
struct WatchedTerminal {
  RunOptions options(const ScratchDir& dir, bool utf8_editing) {
    RunOptions options;
    options.working_dir = dir.path();
    options.started = [this](int started) { pid = started; };
    options.before_start = [this, utf8_editing](const std::string& path) {
      terminal = path;
      set_utf8_editing(path, utf8_editing);
      before = terminal_modes(path);
    };
    options.after_end = [this](const std::string& path) {
      after = terminal_modes(path);
    };
    return options;
  }

  int pid = 0;
  std::string terminal;
  std::string before;
  std::string after;
};

// With the terminal's UTF-8 line editing off, as a new terminal often
// has it, Backspace after a kanji still erases the kanji: typed as a
// keyword, and as a new value.
TEST(Utf8LineEditing, BackspaceErasesAWholeCharacter) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  WatchedTerminal watched;
  const std::string typed = "山本\x7f田";
  const RunResult result = run_in_pty({TABLE},
                                      {{MENU_PROMPT, "1\n"},
                                       {KEYWORD1_PROMPT, typed + "\n"},
                                       {KEYWORD2_PROMPT, "\n"},
                                       {ROW_PROMPT, "3\n"},
                                       {ITEM_PROMPT_LINE, "2\n"},
                                       {NEW_VALUE, typed + "\n" + CTRL_D},
                                       {ITEM_PROMPT_LINE, "\n"},
                                       {KEYWORD1_PROMPT, "x\n"},
                                       {KEYWORD2_PROMPT, "y\n"},
                                       {OPERATOR_PROMPT, "3\n"},
                                       {MENU_PROMPT, "3\n"}},
                                      watched.options(dir, false));
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_NE(std::string::npos, result.out.find(green("山田") + "太郎"))
      << printable(result.out);
  EXPECT_BYTES(
      "会員番号,氏名,メール\r\n"
      "1001,山田,yamada@example.com\r\n"
      "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n",
      read_file(dir.file(TABLE)));
  EXPECT_FALSE(has_utf8_editing(watched.before));
  EXPECT_BYTES(watched.before, watched.after);
}

// On every way out the terminal is as it was: the flag cleared again when
// tabrin set it, left set when it was set before.
TEST(Utf8LineEditing, PutBackOnEveryWayOut) {
  SKIP_UNLESS_LINUX_BUILD();
  const struct {
    const char* name;
    std::string typed;  // at the main menu
    int signal;         // sent there instead
    int exit_status;
  } ends[] = {
      {"4", "4\n", 0, 0},
      {"ten Ctrl+D", CTRL_D, 0, 1},
      {"Ctrl+C", "\x03", 0, 128 + SIGINT},
      {"SIGHUP, the terminal still open", "", SIGHUP, 128 + SIGHUP},
  };
  for (const bool set_before : {false, true}) {
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string(end.name) +
                   (set_before ? ", iutf8 set before" : ", iutf8 off"));
      ScratchDir dir;
      copy_fixture(dir, TABLE);
      WatchedTerminal watched;
      bool set_while_running = false;
      const RunResult result = run_in_pty(
          {TABLE},
          at_main_menu(end.typed,
                       [&] {
                         set_while_running =
                             has_utf8_editing(terminal_modes(watched.terminal));
                         if (end.signal != 0) {
                           kill(watched.pid, end.signal);
                         }
                       }),
          watched.options(dir, set_before));
      if (result.no_pty) {
        GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
      }
      EXPECT_BYTES("", result.problem);
      EXPECT_EQ(end.exit_status, result.exit_status);
      EXPECT_TRUE(set_while_running);
      EXPECT_EQ(set_before, has_utf8_editing(watched.before));
      EXPECT_BYTES(watched.before, watched.after);
    }
  }
}

// A job control shell that takes the terminal back while tabrin is stopped
// may reset its modes; continued, tabrin turns the UTF-8 line editing on
// again before it reads.
TEST(Utf8LineEditing, OnAgainAfterAStop) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  copy_fixture(dir, TABLE);
  WatchedTerminal watched;
  bool on_again = false;
  const auto stop_reset_continue = [&] {
    kill(watched.pid, SIGSTOP);
    set_utf8_editing(watched.terminal, false);
    kill(watched.pid, SIGCONT);
    // Typing must wait until the flag is back: the terminal applies it to
    // each key as it comes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!on_again && std::chrono::steady_clock::now() < deadline) {
      on_again = has_utf8_editing(terminal_modes(watched.terminal));
    }
  };
  const RunResult result =
      run_in_pty({TABLE},
                 {{MENU_PROMPT, "1\n"},
                  {KEYWORD1_PROMPT, "山本\x7f田\n", stop_reset_continue},
                  {KEYWORD2_PROMPT, "\n"},
                  {ROW_PROMPT, "5\n"},
                  {MENU_PROMPT, "4\n"}},
                 watched.options(dir, false));
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(0, result.exit_status);
  EXPECT_TRUE(on_again);
  EXPECT_NE(std::string::npos, result.out.find(green("山田") + "太郎"))
      << printable(result.out);
  EXPECT_BYTES(watched.before, watched.after);
}

#if defined(__SANITIZE_ADDRESS__)
#define TABRIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABRIN_UNDER_ASAN 1
#endif
#endif

#ifdef TABRIN_UNDER_ASAN
#define SKIP_UNDER_A_MEMORY_LIMIT() \
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit"
#else
#define SKIP_UNDER_A_MEMORY_LIMIT() SKIP_UNLESS_LINUX_BUILD()
#endif

// The words that run tabrin with at most `kilobytes` of address space.
std::vector<std::string> memory_limit_prefix(int kilobytes) {
  return {"/bin/sh", "-c",
          "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\""};
}

// big.csv in a scratch folder: titles and one row whose second cell holds
// 300 MB, which fits in the memory tabrin is given once but not twice.
struct HugeCellTable {
  static constexpr size_t CELL_BYTES = size_t{300} << 20;
  static constexpr std::string_view HEAD = "名前,メモ\r\n1,";

  HugeCellTable() {
    write_file(dir.file("big.csv"),
               std::string(HEAD) + std::string(CELL_BYTES, 'x') + "\r\n");
    options.working_dir = dir.path();
    options.prefix = memory_limit_prefix(550000);
    options.deadline_seconds = 120;
  }

  ScratchDir dir;
  RunOptions options;
};

// The add screen shows the last row, whose cell of 300 MB fits in memory
// once but not twice: it is shown without a copy, the new row is added and
// saved, and the run ends as usual.
TEST(MemoryRunsOut, TheAddScreenShowsAHugeLastCellWithoutACopy) {
  SKIP_UNDER_A_MEMORY_LIMIT();
  const HugeCellTable table;
  const RunResult result = run_piped(
      {"big.csv"}, "2\n山田\n\x04\nメモ\n\x04\n2\n4\n", table.options);
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES("", result.err);
  EXPECT_EQ(0, result.exit_status);
  const std::string cell_line_start = "名前 = 1\nメモ = ";
  const size_t shown = result.out.find(cell_line_start);
  ASSERT_NE(std::string::npos, shown) << "the last row is not shown";
  const size_t cell_at = shown + cell_line_start.size();
  EXPECT_EQ(HugeCellTable::CELL_BYTES,
            result.out.find_first_not_of('x', cell_at) - cell_at)
      << "the cell is not shown whole";
  EXPECT_TRUE(result.out.ends_with(added_message("big.csv") +
                                   main_menu({"名前", "メモ"}) + AFTER_ANSWER +
                                   ENDED_WITHOUT_SAVING))
      << printable(result.out.substr(result.out.size() - 500));
  struct stat status = {};
  ASSERT_EQ(0, stat(table.dir.file("big.csv").c_str(), &status));
  EXPECT_EQ(HugeCellTable::HEAD.size() + HugeCellTable::CELL_BYTES + 2 +
                std::string("山田,メモ\r\n").size(),
            static_cast<size_t>(status.st_size));
}

// A search through a cell of 300 MB needs more memory than is left: it
// says so, and the session goes on with the table as it was.
TEST(MemoryRunsOut, ASearchSaysSoAndTheSessionGoesOn) {
  SKIP_UNDER_A_MEMORY_LIMIT();
  const HugeCellTable table;
  const RunResult result =
      run_piped({"big.csv"}, "1\nx\n\na\nb\n3\n4\n", table.options);
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES("", result.err);
  EXPECT_EQ(0, result.exit_status);
  const std::string keywords =
      "キーワード１(ENTERのみで全データ表示) => キーワード２ => ";
  EXPECT_NE(std::string::npos,
            result.out.find(keywords + "\n" + SEARCH_NO_MEMORY +
                            search_titles({"名前", "メモ"}) + keywords))
      << printable(result.out.substr(0, 2000));
  EXPECT_TRUE(result.out.ends_with(main_menu({"名前", "メモ"}) + AFTER_ANSWER +
                                   ENDED_WITHOUT_SAVING))
      << printable(result.out.substr(result.out.size() - 500));
}

// A Shift_JIS load that runs out of memory as its text grows (half-width
// katakana take three times their bytes) ends with the red message, at
// whatever point of the decoding it runs out, never by std::terminate.
TEST(MemoryRunsOut, AShiftJisLoadEndsWithTheMessage) {
  SKIP_UNDER_A_MEMORY_LIMIT();
  ScratchDir dir;
  {
    // ﾔﾏﾀﾞﾀﾛｳ,ﾄｳｷｮｳﾄﾁﾖﾀﾞｸ in Shift_JIS, 30 MB of it.
    const std::string row =
        "\xD4\xCF\xC0\xDE\xC0\xDB\xB3,\xC4\xB3\xB7\xAC\xB3\xC4\xC1\xAE\xC0\xDE"
        "\xB8\r\n";
    std::string bytes = "\x96\xBC\x91\x4F\r\n";
    while (bytes.size() < (30 << 20)) {
      bytes += row;
    }
    write_file(dir.file("kana.csv"), bytes);
  }
  for (int kilobytes = 60000; kilobytes <= 140000; kilobytes += 20000) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KiB");
    RunOptions options;
    options.working_dir = dir.path();
    options.prefix = memory_limit_prefix(kilobytes);
    options.deadline_seconds = 60;
    const RunResult result = run_piped({"kana.csv"}, "4\n", options);
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(1, result.exit_status);
    EXPECT_BYTES(red("処理を続けられないため終了します: std::bad_alloc"),
                 result.out);
  }
}

}  // namespace
}  // namespace tabrin
