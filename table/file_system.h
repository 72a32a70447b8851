// The file system as tabrin needs it: is there a file, read it piece by
// piece, replace its content safely. Paths are UTF-8 strings used as given; a
// relative path is taken from the working directory.
//
// The program uses native_file_system(); tests put a double in its place
// (for instance one whose saves fail).
#ifndef TABRIN_TABLE_FILE_SYSTEM_H_
#define TABRIN_TABLE_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "table/byte_sink.h"

namespace tabrin {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names an existing regular file (after following
  // symbolic links). Directories, devices and missing paths are not.
  virtual bool is_regular_file(const std::string& path) = 0;

  // Reads the file from its first byte to its end and hands it to
  // take_piece in order, a piece at a time, with the size the file had when
  // it was opened (a hint for reserving room). Reading stops early when
  // take_piece returns false. Returns false only when the file cannot be
  // read, with the system's reason in *err.
  virtual bool read_file_in_pieces(
      const std::string& path,
      const std::function<bool(std::string_view piece, uint64_t file_size)>&
          take_piece,
      std::string* err) = 0;

  // Replaces the file's whole content with what `write_content` writes to
  // the sink it is given; write_content returns false, with the reason in
  // its err, when it cannot write it all. The new content goes to a new file
  // beside the old one, which is flushed to disk and then renamed over it, so
  // that the file always holds either its old content or the whole new one. The
  // file keeps its permission bits; when `path` is a symbolic link, the
  // file it points to is replaced. A file the user may not write is not
  // replaced. On failure returns false with the reason in *err, and the old
  // file is left as it was.
  virtual bool replace_file_content(
      const std::string& path,
      const std::function<bool(ByteSink&, std::string* err)>& write_content,
      std::string* err) = 0;
};

FileSystem& native_file_system();

// Says that a large buffer that has just been allocated is about to be
// filled from start to end, such as a whole file's text: where the system
// can, it then backs it with large pages, which are far fewer to fault in.
// Only a hint; nothing changes where the system does not take it.
void prepare_large_buffer(char* buffer, size_t bytes);

}  // namespace tabrin

#endif  // TABRIN_TABLE_FILE_SYSTEM_H_
