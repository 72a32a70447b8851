// The one place that picks the platform's seam: everything else reaches it
// through native_seam() and native_file_system().
#include "files/file_system.h"
#include "files/seam.h"
#include "files/table_file.h"

#ifdef _WIN32
#include "files/win32/seam.h"
#else
#include "files/posix/seam.h"
#endif

namespace tabrin {

Seam& native_seam() {
#ifdef _WIN32
  static win32::WindowsSeam seam;
#else
  static posix::PosixSeam seam;
#endif
  return seam;
}

FileSystem& native_file_system() {
  static SeamFileSystem file_system(native_seam());
  return file_system;
}

}  // namespace tabrin
