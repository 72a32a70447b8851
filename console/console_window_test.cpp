/*
 * Checks waits_for_enter_at_end along two axes: console ownership with the end fixed at kSaved,
 * then every ProgramEnd both with a console of its own and with a shared one.
 */
#include "console/console_window.h"

#include <gtest/gtest.h>

namespace tabrin {
namespace {

TEST(ConsoleWindow, WaitsOnlyInAConsoleOfItsOwnAtAnEndWithAMessage) {
  const ConsoleOwnership own = {1, true, true};
  const struct {
    const char* name;
    ConsoleOwnership console;
    bool waits;
  } consoles[] = {
      {"started from Explorer, a shortcut or a task", own, true},
      {"no console, or the system cannot tell", {0, true, true}, false},
      {"started from cmd: the console is shared", {2, true, true}, false},
      {"started from cmd under another program", {3, true, true}, false},
      {"input redirected", {1, false, true}, false},
      {"output redirected", {1, true, false}, false},
      {"both redirected", {1, false, false}, false},
  };
  // Fixing the end at kSaved, which waits, isolates the ownership checks: only a count of 1 with
  // both streams not redirected passes.
  for (const auto& c : consoles) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.waits, waits_for_enter_at_end(c.console, ProgramEnd::kSaved));
  }
  const struct {
    const char* name;
    ProgramEnd end;
    bool waits;
  } ends[] = {
      {"help", ProgramEnd::kHelp, true},
      {"missing file", ProgramEnd::kMissingFile, true},
      {"load failure", ProgramEnd::kLoadFailed, true},
      {"answer 3", ProgramEnd::kSaved, true},
      {"answer 4", ProgramEnd::kLeftWithoutSaving, true},
      {"out of memory", ProgramEnd::kOutOfMemory, true},
      {"end of input", ProgramEnd::kInputEnded, false},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.waits, waits_for_enter_at_end(own, c.end));
    // A console shared with a second process never waits, whatever the end, so the ownership check
    // overrides every ProgramEnd.
    EXPECT_FALSE(waits_for_enter_at_end({2, true, true}, c.end));
  }
}

}  // namespace
}  // namespace tabrin
