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

class ConsoleInput : public InputSource {
 public:
  explicit ConsoleInput(HANDLE handle) : handle_(handle) {}

  size_t read_some(char* buffer, size_t capacity) override {
    while (true) {
      if (std::optional<size_t> count = decoder_.take(buffer, capacity)) {
        return *count;
      }
      wchar_t units[4096];
      DWORD got = 0;
      if (!ReadConsoleW(handle_, units, 4096, &got, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) {
          // Ctrl+C: the default handler is ending the process on its own
          // thread. Wait for it rather than take the read as an end.
          Sleep(100);
          continue;
        }
        return 0;  // a read error ends input like its end does
      }
      if (got == 0) {
        return 0;
      }
      decoder_.feed(
          std::u16string_view(reinterpret_cast<const char16_t*>(units), got));
    }
  }

  bool is_terminal() const override { return true; }

 private:
  HANDLE handle_;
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
  explicit ConsoleOutput(HANDLE handle) : handle_(handle) {}

  void write(std::string_view bytes) override {
    const std::u16string units = encoder_.encode(bytes);
    const wchar_t* rest = reinterpret_cast<const wchar_t*>(units.data());
    size_t left = units.size();
    while (left > 0) {
      // Modest pieces: old consoles refuse very large writes.
      const DWORD want = left > 8192 ? 8192 : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteConsoleW(handle_, rest, want, &written, nullptr) ||
          written == 0) {
        return;  // nowhere left to say anything
      }
      rest += written;
      left -= written;
    }
  }

 private:
  HANDLE handle_;
  ConsoleOutputEncoder encoder_;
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
    // Colours as escape codes. An old console refuses, and then shows the
    // codes as they are: they are written either way.
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return std::make_unique<ConsoleOutput>(handle);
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

}  // namespace tabrin
