// Holds a file open the way another program does (Excel shares it for
// reading only) for as long as a program it starts runs, so that the
// end-to-end tests can run tabrin.exe against a held table under Wine.
//
//   hold_file.exe SHARING FILE PROGRAM ARGUMENT...
//
// SHARING says what the holder lets others do meanwhile: none, read,
// read-write or read-write-delete. The file is opened for reading and
// writing, as a spreadsheet program opens what it edits. PROGRAM runs with
// this program's standard streams; hold_file exits with its exit status,
// or 125 when the file cannot be held or the program not started.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int CANNOT_RUN = 125;

bool share_mode_of(std::wstring_view sharing, DWORD* mode) {
  const struct {
    std::wstring_view name;
    DWORD mode;
  } modes[] = {
      {L"none", 0},
      {L"read", FILE_SHARE_READ},
      {L"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {L"read-write-delete",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const auto& m : modes) {
    if (m.name == sharing) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

// `word` as one argument of a command line; the tests pass no quotes.
std::wstring quoted(std::wstring_view word) {
  return L"\"" + std::wstring(word) + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  DWORD sharing = 0;
  if (argc < 4 || !share_mode_of(argv[1], &sharing)) {
    std::fputs("usage: hold_file.exe SHARING FILE PROGRAM ARGUMENT...\n",
               stderr);
    return CANNOT_RUN;
  }
  const HANDLE held =
      CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n",
                 GetLastError());
    return CANNOT_RUN;
  }
  std::wstring command = quoted(argv[3]);
  for (int i = 4; i < argc; ++i) {
    command += L" " + quoted(argv[i]);
  }
  // The program gets this one's standard streams (pipes in the tests),
  // and no other handle: the held file is not inherited.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE stream :
       {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "hold_file: cannot start the program: error %lu\n",
                 GetLastError());
    return CANNOT_RUN;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = CANNOT_RUN;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(held);
  return static_cast<int>(status);
}
