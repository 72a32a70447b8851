/*
 * Opens a table file for reading, with all sharing allowed and through with_retries, and resolves
 * its path from the handle. Reads go in 64 KiB pieces, hashing every byte. The stamp and the hash
 * are kept only when the file is read to its end. Saves replace the resolved path and are handed
 * what that read kept. Recovery files are written beside the same path.
 */
#include "files/win32/table_file.h"

#include <windows.h>

#include <utility>

#include "files/content_hash.h"
#include "files/file_change.h"
#include "files/held_interrupts.h"
#include "files/win32/file_io.h"
#include "files/win32/recovery_file.h"
#include "files/win32/replace.h"

namespace tabrin::win32 {

namespace {

class WindowsTableFile : public TableFile {
 public:
  WindowsTableFile(HANDLE file, std::wstring target)
      : file_(file), target_(std::move(target)) {}

  Status read_in_pieces(const PieceTaker& take_piece) override {
    // The stamp is taken once, before the first read, and every piece is handed over with its size
    // as the expected total.
    const FileStamp stamp = stamp_of(file_.get());
    LARGE_INTEGER start = {};
    // Rewinding lets a second read start from the first byte again.
    if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
      return failure_of(GetLastError());
    }
    constexpr DWORD PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    ContentHash hash;
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file_.get(), buffer.get(), PIECE, &got, nullptr)) {
        return failure_of(GetLastError());
      }
      // Only a read that reaches the end records stamp and hash; a taker that stops early returns
      // success and leaves known_ as it was.
      if (got == 0) {
        known_.own = FileRecord{stamp, hash.value()};
        return Status();
      }
      const std::string_view piece(buffer.get(), got);
      hash.add(piece);
      if (!take_piece(piece, stamp.size)) {
        return Status();
      }
    }
  }

  void close() override { file_.close(); }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    // held lives until save_by_replacing returns, so the interrupts stay held through the whole
    // save.
    const HeldInterrupts held;
    return save_by_replacing(target_, write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path) override {
    return write_recovery_file(target_, write_content, recovery_path);
  }

 private:
  Handle file_;
  // The file found at the load, links resolved, as a long path.
  const std::wstring target_;
  FileKnowledge known_;
};

// The file `file` is, with links resolved, as a long path; `fallback`
// where the system cannot say.
std::wstring final_path(HANDLE file, const std::wstring& fallback) {
  // Asked with no buffer, the call gives the size needed including the terminator; the second call
  // gives the length without it. A 20-character path gives 21, then 20. A length of at least size
  // means the path changed between the calls.
  const DWORD size = GetFinalPathNameByHandleW(
      file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (size == 0) {
    return fallback;
  }
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(
      file, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= size) {
    return fallback;
  }
  path.resize(length);
  return path;
}

}  // namespace

std::wstring table_target(const std::string& path) {
  const std::wstring wide = long_path(path);
  // Access 0 and backup semantics open folders and unreadable files too, only to ask their final
  // path; if the open fails, the unresolved long path is used.
  Handle file(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() ? final_path(file.get(), wide) : wide;
}

Status open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file) {
  const std::wstring wide = long_path(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = with_retries(false, [&] {
    handle =
        CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return last_error_unless(handle != INVALID_HANDLE_VALUE);
  });
  if (error != ERROR_SUCCESS) {
    return failure_of(error);
  }
  // The table file owns the handle from here on.
  auto opened =
      std::make_unique<WindowsTableFile>(handle, final_path(handle, wide));
  // A pipe, a device or a folder is refused; returning here destroys opened, which holds the
  // handle.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FailureCause::kNotRegularFile;
  }
  *file = std::move(opened);
  return Status();
}

}  // namespace tabrin::win32
