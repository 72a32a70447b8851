#include "files/win32/recovery_file.h"

#include <windows.h>

#include <ctime>
#include <new>

#include "files/byte_sink.h"
#include "files/win32/file_io.h"
#include "files/win32/private_folder.h"
#include "files/win32/side_files.h"

namespace tabrin::win32 {

namespace {

// Writes straight to a file that tabrin alone has open.
class HandleSink : public ByteSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}
  Status write(std::string_view bytes) override {
    return status_of(write_all(file_, bytes));
  }

 private:
  HANDLE file_;
};

// The local time now, as the parts of a recovery file's name.
std::tm local_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm time = {};
  time.tm_year = now.wYear - 1900;
  time.tm_mon = now.wMonth - 1;
  time.tm_mday = now.wDay;
  time.tm_hour = now.wHour;
  time.tm_min = now.wMinute;
  time.tm_sec = now.wSecond;
  return time;
}

// Gives the whole file at `partial` its recovery name in `folder`, never
// replacing a file already there; *path is then where it is.
DWORD name_recovery_file(const std::wstring& partial,
                         const std::wstring& folder, const std::string& stem,
                         std::string* path) {
  const std::tm time = local_time();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::wstring name =
        folder + to_wide(side_file_name(SideFileKind::kRecovery, stem,
                                        recovery_unique(time, attempt)));
    if (MoveFileExW(partial.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
      *path = shown_path(name);
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      return error;
    }
  }
  return ERROR_ALREADY_EXISTS;
}

// Writes a recovery file of the table whose side files begin with `stem`
// into `folder`: under an unfinished save's name, flushed, then renamed.
Status write_recovery_into(const std::wstring& folder, const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  Handle file;
  std::wstring partial;
  const DWORD created = create_side_file(folder, SideFileKind::kUnfinished,
                                         stem, &file, &partial);
  if (created != ERROR_SUCCESS) {
    return failure_of(created);
  }
  HandleSink sink(file.get());
  Status written = write_content(sink);
  if (written.ok()) {
    DWORD error = ERROR_SUCCESS;
    if (!FlushFileBuffers(file.get()) || !file.close()) {
      error = GetLastError();
    } else {
      error = name_recovery_file(partial, folder, stem, recovery_path);
      if (error == ERROR_SUCCESS) {
        return Status();
      }
    }
    written = failure_of(error);
  }
  file.close();
  DeleteFileW(partial.c_str());
  return written;
}

}  // namespace

Status write_recovery_file(const std::wstring& target,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  recovery_path->clear();
  try {
    const TablePlace place(target);
    Status written = write_recovery_into(place.folder, place.stem(),
                                         write_content, recovery_path);
    if (written.ok()) {
      return written;
    }
    std::wstring folder;
    written = private_folder(true, &folder);
    if (written.ok()) {
      written = write_recovery_into(folder, place.cache_stem(), write_content,
                                    recovery_path);
    }
    return written;
  } catch (const std::bad_alloc& e) {
    return out_of_memory(e.what());
  }
}
}  // namespace tabrin::win32
