/*
 * Checks the trimming of final line ends case by case, then the reading of a value from a scripted
 * console that holds more input after it.
 */
#include "console/multiinput.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/scripted_console.h"

namespace tabrin {
namespace {

TEST(Multiinput, StripsFinalLineEnds) {
  // Each case names itself through SCOPED_TRACE, so a failure shows which typed text went wrong.
  const struct {
    const char* name;
    std::string typed;
    std::string value;
  } cases[] = {
      {"nothing", "", ""},
      {"one line", "abc\n", "abc"},
      {"two lines", "a\nb\n", "a\nb"},
      {"several empty lines at the end", "a\n\n\n", "a"},
      {"empty lines and spaces at the start stay", "\n\n  a\n", "\n\n  a"},
      {"CR LF lines lose every final CR and LF", "a\r\nb\r\n\r\n", "a\r\nb"},
      {"LF CR LF at the end goes", "a\n\r\n", "a"},
      {"CR LF CR LF mixed", "a\r\n\r\r\n", "a"},
      {"a lone final CR stays", "a\r", "a\r"},
      {"CR after LFs keeps the LFs", "a\n\r", "a\n\r"},
      {"LFs after a CR go, the CR stays", "a\r\n\n", "a\r"},
      {"spaces at the end stay", "a\n  \n", "a\n  "},
      {"tabs at the end stay", "a\t\n", "a\t"},
      {"no line end", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, strip_final_line_ends(c.typed));
  }
}

TEST(Multiinput, ReadsAValueAndLeavesTheNextLineForTheNextPrompt) {
  // The value's lines, the end mark and then the next answer: the read must stop after the mark's
  // line so that the next prompt gets "3".
  PipeSession session("a\r\nb\r\n\x1a\r\n3\n");
  EXPECT_EQ("a\r\nb", multiinput(session.console));
  EXPECT_EQ("3", session.console.read_answer("", {}));
  // Nothing is printed, since the caller, not multiinput, says which keys end a value.
  EXPECT_EQ("", session.printed());
}

}  // namespace
}  // namespace tabrin
