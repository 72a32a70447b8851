// Files on Windows. Paths are UTF-8 inside tabrin and UTF-16 at every system
// call, so a Japanese file name works whatever the code page. Files are
// read and written as bytes, never in text mode, which would turn CR LF into
// CR CR LF.
//
// The reasons given for a failure are the system's messages in English, as
// on Linux; a Windows without English messages gives them in its own
// language.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "table/file_system.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Paths as the wide strings of the system calls.
std::wstring to_wide(const std::string& text) {
  std::u16string units;
  append_utf8_as_utf16(text, &units);
  return std::wstring(units.begin(), units.end());
}

std::string to_utf8(std::wstring_view wide) {
  std::string text;
  append_utf16_as_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()),
                          wide.size()),
      &text);
  return text;
}

// The system's message for `error`: English where the system has it, else
// its own language; without a trailing period or line end, like strerror.
std::string system_reason(DWORD error) {
  const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)};
  for (const DWORD language : languages) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&message), 0,
        nullptr);
    if (length == 0) {
      continue;
    }
    std::wstring_view text(message, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                             text.back() == L' ' || text.back() == L'.')) {
      text.remove_suffix(1);
    }
    std::string reason = to_utf8(text);
    LocalFree(message);
    if (!reason.empty()) {
      return reason;
    }
  }
  return "Windows error " + std::to_string(error);
}

// Closes the handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Returns false, with the error in GetLastError(), if closing fails.
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

class HandleSink : public ByteSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle) {}
  bool write(std::string_view bytes, std::string* err) override {
    while (!bytes.empty()) {
      const DWORD want = bytes.size() > 0x10000000
                             ? 0x10000000
                             : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), want, &written, nullptr)) {
        *err = system_reason(GetLastError());
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  HANDLE handle_;
};

// The absolute form of `path`: ReplaceFileW refuses a bare file name.
std::wstring full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return path;
  }
  std::wstring full(size, L'\0');
  const DWORD length =
      GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return path;
  }
  full.resize(length);
  return full;
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The folder that holds `path`, with its separator, or "" for the working
// directory ("C:" alone is the working directory of that drive).
std::wstring directory_part(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1]) && path[end - 1] != L':') {
    --end;
  }
  return path.substr(0, end);
}

// A new, empty file beside `target`, created by this call so that no other
// save can have it too. Returns its handle and fills *temp_path.
HANDLE create_temporary_beside(const std::wstring& target,
                               std::wstring* temp_path) {
  const std::wstring directory = directory_part(target);
  const std::wstring base = target.substr(directory.size());
  const std::wstring stem = directory + L"." + base + L".tabrin-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    *temp_path = stem + std::to_wstring(GetTickCount() + attempt) + L".tmp";
    const HANDLE handle =
        CreateFileW(temp_path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Writes the content into the new file, flushes it to disk and closes it.
// On failure returns false with the reason in *err.
bool write_flush_close(
    Handle& file,
    const std::function<bool(ByteSink&, std::string*)>& write_content,
    std::string* err) {
  HandleSink sink(file.get());
  bool written = write_content(sink, err);
  if (written && !FlushFileBuffers(file.get())) {
    *err = system_reason(GetLastError());
    written = false;
  }
  if (!file.close() && written) {
    *err = system_reason(GetLastError());
    written = false;
  }
  return written;
}

// Puts the new file in the old one's place. ReplaceFileW keeps the old
// file's attributes and access rights. Sets *only_copy when a failure left
// the old file gone and the new one under its temporary name, which must
// then be kept.
DWORD move_into_place(const std::wstring& temp_path, const std::wstring& target,
                      bool exists, bool* only_copy) {
  *only_copy = false;
  if (exists &&
      ReplaceFileW(target.c_str(), temp_path.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return ERROR_SUCCESS;
  }
  bool old_file_moved = false;
  if (exists) {
    const DWORD error = GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      return error;
    }
    // The old file is out of the way and the new one still under its
    // temporary name: moving it is the way back to a whole file.
    old_file_moved = true;
  }
  if (MoveFileExW(temp_path.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  *only_copy = old_file_moved;
  return GetLastError();
}

class WindowsFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    const std::wstring wide = to_wide(path);
    // No access asked for: this works on files that others hold open.
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too, to say what they are.
    Handle file(CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
      return false;  // missing, or a device such as CON or NUL
    }
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file.get(), &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool read_file_in_pieces(
      const std::string& path,
      const std::function<bool(std::string_view piece, uint64_t file_size)>&
          take_piece,
      std::string* err) override {
    const std::wstring wide = to_wide(path);
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      *err = system_reason(GetLastError());
      return false;
    }
    LARGE_INTEGER size;
    const uint64_t file_size =
        GetFileSizeEx(file.get(), &size) && size.QuadPart > 0
            ? static_cast<uint64_t>(size.QuadPart)
            : 0;
    constexpr DWORD PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer.get(), PIECE, &got, nullptr)) {
        *err = system_reason(GetLastError());
        return false;
      }
      if (got == 0 ||
          !take_piece(std::string_view(buffer.get(), got), file_size)) {
        return true;
      }
    }
  }

  bool replace_file_content(
      const std::string& path,
      const std::function<bool(ByteSink&, std::string*)>& write_content,
      std::string* err) override {
    const std::wstring target = full_path(to_wide(path));
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
      // A file the user may not write, or that another program (Excel)
      // holds open, is refused here, before anything is written.
      const DWORD error = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? ERROR_ACCESS_DENIED
                              : writable_error(target);
      if (error != ERROR_SUCCESS) {
        *err = system_reason(error);
        return false;
      }
    }
    std::wstring temp_path;
    Handle file(create_temporary_beside(target, &temp_path));
    if (!file.valid()) {
      *err = system_reason(GetLastError());
      return false;
    }
    bool saved = write_flush_close(file, write_content, err);
    if (saved && exists) {
      // ReplaceFileW carries the old file's attributes over on Windows, but
      // not on every system that offers it (Wine): give them to the new
      // file first. Failing to is no reason to fail the save.
      SetFileAttributesW(
          temp_path.c_str(),
          attributes &
              (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    bool only_copy = false;
    if (saved) {
      const DWORD error =
          move_into_place(temp_path, target, exists, &only_copy);
      if (error != ERROR_SUCCESS) {
        *err = system_reason(error);
        saved = false;
      }
    }
    if (!saved) {
      if (only_copy) {
        *err += " (the table is saved in " + to_utf8(temp_path) + ")";
      } else {
        DeleteFileW(temp_path.c_str());
      }
      return false;
    }
    return true;
  }

 private:
  // ERROR_SUCCESS when the file could be opened for writing now.
  static DWORD writable_error(const std::wstring& target) {
    Handle file(
        CreateFileW(target.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() ? ERROR_SUCCESS : GetLastError();
  }
};

}  // namespace

// Windows backs memory with large pages only for processes granted the
// right to lock pages, which tabrin does not ask for: nothing to do.
void prepare_large_buffer(char* /*buffer*/, size_t /*bytes*/) {}

FileSystem& native_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace tabrin
