/*
 * Decides whether to wait for Enter at exit: first from who shares the console and whether either
 * standard stream is redirected, then from how the run ended.
 */
#include "console/console_window.h"

namespace tabrin {

bool waits_for_enter_at_end(const ConsoleOwnership& console, ProgramEnd end) {
  if (console.process_count != 1 || !console.input_is_console ||
      !console.output_is_console) {
    return false;
  }
  switch (end) {
    case ProgramEnd::kHelp:
    case ProgramEnd::kMissingFile:
    case ProgramEnd::kLoadFailed:
    case ProgramEnd::kSaved:
    case ProgramEnd::kLeftWithoutSaving:
    case ProgramEnd::kOutOfMemory:
      return true;
    case ProgramEnd::kInputEnded:
      break;
  }
  return false;
}

}  // namespace tabrin
