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

#include <string>
#include <string_view>
#include <vector>

#include "console/console_text.h"
#include "console/terminal.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetConsoleMode(handle, &mode) != 0;
}

// The console's modes and colours as tabrin found them, put back when it
// ends: by the console streams' destructors at an orderly end, and by a
// control handler at Ctrl+C or Ctrl+Break outside a save (a save holds
// those with a handler of its own, which the console asks first).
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

BOOL WINAPI restore_at_interrupt(DWORD /*type*/) {
  restore_input();
  restore_output();
  return FALSE;  // and the program ends as it would have
}

void restore_at_interrupts() {
  static const bool registered =
      SetConsoleCtrlHandler(restore_at_interrupt, TRUE) != 0;
  (void)registered;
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
      restore_at_interrupts();
      SetConsoleMode(handle, (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_PROCESSED_INPUT) &
                                 ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT});
    }
  }
  ~ConsoleInput() override {
    restore_input();
    found.input = nullptr;
  }

  size_t read_some(char* buffer, size_t capacity) override {
    while (true) {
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
          return 0;  // a read error ends input like its end does
        }
        got = 0;  // Ctrl+C, as below
      }
      if (got == 0) {
        // Ctrl+C or Ctrl+Break, whose handler is ending the process on
        // its own thread; the end-of-input key comes as U+001A. Wait for
        // the end rather than take it for one, and read again if the
        // program goes on.
        Sleep(100);
        continue;
      }
      decoder_.feed(std::u16string_view(
          reinterpret_cast<const char16_t*>(units_.data()), got));
    }
  }

  bool is_terminal() const override { return true; }

 private:
  // The console takes typing up to the size of the read: a line this
  // long is read whole, and a longer one in parts.
  static constexpr size_t READ_UNITS = 32768;

  HANDLE handle_;
  std::vector<wchar_t> units_;
  ConsoleInputDecoder decoder_;
};

class ByteInput : public InputSource {
 public:
  explicit ByteInput(HANDLE handle) : handle_(handle) {}

  size_t read_some(char* buffer, size_t capacity) override {
    const DWORD want =
        capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE: its end.
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) {
      return 0;
    }
    return got;
  }

  bool is_terminal() const override { return false; }

 private:
  HANDLE handle_;
};

class ConsoleOutput : public OutputSink {
 public:
  explicit ConsoleOutput(HANDLE handle, DWORD mode) : handle_(handle) {
    found.output = handle;
    found.output_mode = mode;
    restore_at_interrupts();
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
  ~ConsoleOutput() override {
    restore_output();
    found.output = nullptr;
  }

  void write(std::string_view bytes) override {
    if (virtual_terminal_) {
      write_units(encoder_.encode(bytes));
      return;
    }
    for (const ColoredText& piece : colors_.filter(bytes)) {
      if (piece.color != color_ && found.has_attributes) {
        SetConsoleTextAttribute(
            handle_, console_attributes(piece.color, found.attributes));
      }
      color_ = piece.color;
      write_units(encoder_.encode(piece.text));
    }
  }

  bool is_terminal() const override { return true; }

 private:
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
