// The Windows console and standard handles. A console is read with
// ReadConsoleW and written with WriteConsoleW, in UTF-16, whatever its code
// page: reading UTF-8 bytes from a console under code page 65001 gives NUL
// for every non-ASCII character on many Windows versions. Pipes and files
// carry UTF-8 bytes as they are, with no CR added to line ends.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/end_request.h"
#include "console/terminal.h"
#include "console/windows_console_codec.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetConsoleMode(handle, &mode) != 0;
}

// The console's modes and colours as tabrin found them, put back when it
// ends: by the console streams' destructors at an orderly end, and by the
// control handler at Ctrl+C or Ctrl+Break outside a save (a save holds
// those with a handler of its own, which the console asks first). The
// streams fill it in before begin_session() registers the handler, and
// nothing writes it afterwards: the handler reads it on a thread of its
// own.
struct FoundConsole {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  HANDLE output = nullptr;
  DWORD output_mode = 0;
  bool has_attributes = false;
  WORD attributes = 0;
};
FoundConsole found;

void restore_input() {
  if (found.input != nullptr) {
    SetConsoleMode(found.input, found.input_mode);
  }
}

void restore_output() {
  if (found.output != nullptr) {
    if (found.has_attributes) {
      SetConsoleTextAttribute(found.output, found.attributes);
    }
    SetConsoleMode(found.output, found.output_mode);
  }
}

// A request to end (the console window closed, a logoff, a shutdown),
// made on the control handler's thread.
EndRequest end_request;
HANDLE main_thread = nullptr;  // to wake it from a wait for input

// The system ends the program five seconds after its window is closed.
constexpr std::chrono::milliseconds PROMPT_WAIT{4000};

// On the main thread, where it waits for input after a request to end:
// takes the end over, or, when the handler gave up, waits to be ended.
void reach_prompt_after_request() {
  if (!end_request.take_over()) {
    Sleep(INFINITE);
  }
}

// On the handler's thread: the main thread may be waiting for input, or
// busy (searching, saving) and reach a prompt soon. Once it is there it
// keeps the unsaved changes and ends the program, and this thread waits
// for that; if it does not get there in time, nothing is written.
void wait_for_prompt() {
  if (end_request.request_and_wait(PROMPT_WAIT, std::chrono::milliseconds(100),
                                   [] { CancelSynchronousIo(main_thread); })) {
    Sleep(INFINITE);
  }
}

BOOL WINAPI on_console_event(DWORD type) {
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT ||
      type == CTRL_SHUTDOWN_EVENT) {
    wait_for_prompt();
  }
  restore_input();
  restore_output();
  return FALSE;  // and the program ends as it would have
}

class ConsoleInput : public InputSource {
 public:
  explicit ConsoleInput(HANDLE handle) : handle_(handle), units_(READ_UNITS) {
    // Whatever the parent left, the dialogue needs whole lines, echoed as
    // typed, with Ctrl+C handled by the system; keys come as characters,
    // not escape sequences.
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
      found.input = handle;
      found.input_mode = mode;
      SetConsoleMode(handle, (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_PROCESSED_INPUT) &
                                 ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT});
    }
  }
  ~ConsoleInput() override { restore_input(); }

  size_t read_some(char* buffer, size_t capacity) override {
    while (!gone_) {
      if (end_request.requested()) {
        reach_prompt_after_request();
        return 0;
      }
      if (std::optional<size_t> count = decoder_.take(buffer, capacity)) {
        return *count;
      }
      DWORD got = 0;
      if (!ReadConsoleW(handle_, units_.data(),
                        static_cast<DWORD>(units_.size()), &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_ENOUGH_MEMORY && units_.size() > 1024) {
          // Older consoles take less at once: lines are read in parts.
          units_.resize(units_.size() / 2);
          continue;
        }
        if (error != ERROR_OPERATION_ABORTED) {
          gone_ = true;  // a console that cannot be read is gone
          return 0;
        }
        got = 0;  // Ctrl+C, or a request to end, as below
      }
      if (got == 0) {
        // Ctrl+C or Ctrl+Break, whose handler is ending the process on
        // its own thread, or a request to end; the end-of-input key comes
        // as U+001A. Wait for the end rather than take it for one, and
        // read again if the program goes on.
        if (!end_request.requested()) {
          Sleep(100);
        }
        continue;
      }
      decoder_.feed(std::u16string_view(
          reinterpret_cast<const char16_t*>(units_.data()), got));
    }
    return 0;
  }

  bool is_terminal() const override { return true; }

  InputStop stopped() const override {
    return end_request.requested() ? InputStop::kEndRequested
           : gone_                 ? InputStop::kTerminalGone
                                   : InputStop::kNone;
  }

 private:
  // The console takes typing up to the size of the read: a line this
  // long is read whole, and a longer one in parts.
  static constexpr size_t READ_UNITS = 32768;

  HANDLE handle_;
  bool gone_ = false;
  std::vector<wchar_t> units_;
  ConsoleInputDecoder decoder_;
};

class ByteInput : public InputSource {
 public:
  explicit ByteInput(HANDLE handle) : handle_(handle) {}

  size_t read_some(char* buffer, size_t capacity) override {
    if (end_request.requested()) {
      reach_prompt_after_request();
      return 0;
    }
    const DWORD want =
        capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE: its end.
    // A request to end cancels the read.
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) {
      if (end_request.requested()) {
        reach_prompt_after_request();
      }
      return 0;
    }
    return got;
  }

  bool is_terminal() const override { return false; }

  InputStop stopped() const override {
    return end_request.requested() ? InputStop::kEndRequested
                                   : InputStop::kNone;
  }

 private:
  HANDLE handle_;
};

class ConsoleOutput : public OutputSink, private ColoredTextSink {
 public:
  explicit ConsoleOutput(HANDLE handle, DWORD mode) : handle_(handle) {
    found.output = handle;
    found.output_mode = mode;
    // Colours as escape codes. An old console refuses: then the colour
    // codes become text attributes, and other escape sequences are
    // dropped.
    virtual_terminal_ =
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!virtual_terminal_ && GetConsoleScreenBufferInfo(handle, &info)) {
      found.has_attributes = true;
      found.attributes = info.wAttributes;
    }
  }
  ~ConsoleOutput() override { restore_output(); }

  // Allocates nothing: the console's last write may come from a
  // destructor, or after memory ran out.
  void write(std::string_view bytes) override {
    if (virtual_terminal_) {
      write_text(bytes);
      return;
    }
    colors_.filter(bytes, *this);
  }

  bool is_terminal() const override { return true; }

 private:
  void text(std::string_view plain) override { write_text(plain); }
  void color(TextColor color) override {
    if (color != color_ && found.has_attributes) {
      SetConsoleTextAttribute(handle_,
                              console_attributes(color, found.attributes));
    }
    color_ = color;
  }

  void write_text(std::string_view bytes) {
    encoder_.encode(bytes, units_, std::size(units_),
                    [this](std::u16string_view units) { write_units(units); });
  }

  void write_units(std::u16string_view units) {
    while (!units.empty()) {
      // Modest pieces: old consoles refuse very large writes.
      const size_t want = console_piece_size(units, 8192);
      DWORD written = 0;
      if (!WriteConsoleW(handle_, units.data(), static_cast<DWORD>(want),
                         &written, nullptr) ||
          written == 0) {
        return;  // nowhere left to say anything
      }
      units.remove_prefix(written);
    }
  }

  HANDLE handle_;
  bool virtual_terminal_ = false;
  ConsoleOutputEncoder encoder_;
  ColorCodeFilter colors_;
  TextColor color_ = TextColor::kAtStart;
  char16_t units_[8192];
};

class ByteOutput : public OutputSink {
 public:
  explicit ByteOutput(HANDLE handle) : handle_(handle) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD want = bytes.size() > 0x10000000
                             ? 0x10000000
                             : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), want, &written, nullptr) ||
          written == 0) {
        return;  // nowhere left to say anything
      }
      bytes.remove_prefix(written);
    }
  }

 private:
  HANDLE handle_;
};

// tabrin reads and writes through the handles, but whatever else uses the
// C runtime's streams must not turn LF into CR LF either.
void use_binary_mode() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace

std::unique_ptr<InputSource> open_standard_input() {
  use_binary_mode();
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(handle)) {
    return std::make_unique<ConsoleInput>(handle);
  }
  return std::make_unique<ByteInput>(handle);
}

std::unique_ptr<OutputSink> open_standard_output() {
  use_binary_mode();
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr &&
      GetConsoleMode(handle, &mode)) {
    return std::make_unique<ConsoleOutput>(handle, mode);
  }
  return std::make_unique<ByteOutput>(handle);
}

void begin_session() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                  &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_session() {
  if (end_request.requested()) {
    restore_input();
    restore_output();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

// A request to end waits anyway: the control handler gives the main
// thread its time. Windows has no signal for a pipe whose reader is gone.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    // Without the wide command line, the runtime's narrow one is the best
    // there is.
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    std::string arg;
    append_utf16_as_utf8(reinterpret_cast<const char16_t*>(words[i]), &arg);
    args.push_back(std::move(arg));
  }
  LocalFree(words);
  return args;
}

std::string executable_path() {
  std::wstring units(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, units.data(),
                                            static_cast<DWORD>(units.size()));
    if (length == 0) {
      return "";
    }
    if (length < units.size()) {
      units.resize(length);
      break;
    }
    units.resize(units.size() * 2);  // cut short: ask again
  }
  // A long-path form names the same file: \\?\C:\a is C:\a, and
  // \\?\UNC\host\share is \\host\share.
  if (units.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    units.erase(0, 8);
    units.insert(0, L"\\\\");
  } else if (units.rfind(L"\\\\?\\", 0) == 0) {
    units.erase(0, 4);
  }
  std::string path;
  append_utf16_as_utf8(reinterpret_cast<const char16_t*>(units.c_str()), &path);
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  return path;
}

ConsoleOwnership console_ownership() {
  ConsoleOwnership console;
  console.input_is_console = is_console(GetStdHandle(STD_INPUT_HANDLE));
  console.output_is_console = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
  if (console.input_is_console && console.output_is_console) {
    // The count comes back even when the list does not fit.
    DWORD ids[1];
    console.process_count = GetConsoleProcessList(ids, 1);
  }
  return console;
}

}  // namespace tabrin
