// A file system in memory for tests, whose saves can be made to fail.
#ifndef TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <map>
#include <string>

#include "table/file_system.h"

namespace tabrin {

class FakeFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    return files.count(path) > 0;
  }

  // Hands the file over in pieces of piece_bytes (0: whole), so that tests
  // can cut a two-byte code between two pieces.
  bool read_file_in_pieces(
      const std::string& path,
      const std::function<bool(std::string_view piece, uint64_t file_size)>&
          take_piece,
      std::string* err) override {
    ++reads;
    auto it = files.find(path);
    if (it == files.end() || fail_reads) {
      *err = "Permission denied";
      return false;
    }
    const std::string& content = it->second;
    const size_t step = piece_bytes == 0 ? content.size() : piece_bytes;
    for (size_t at = 0; at < content.size(); at += step) {
      if (!take_piece(std::string_view(content).substr(at, step),
                      content.size())) {
        break;
      }
    }
    return true;
  }

  // Like the real one: the new content replaces the old only when all of
  // it was written.
  bool replace_file_content(
      const std::string& path,
      const std::function<bool(ByteSink&, std::string*)>& write_content,
      std::string* err) override {
    ++saves;
    if (fail_saves) {
      *err = "No space left on device";
      return false;
    }
    StringSink sink;
    if (!write_content(sink, err)) {
      return false;
    }
    files[path] = sink.text;
    return true;
  }

  std::map<std::string, std::string> files;
  size_t piece_bytes = 0;
  bool fail_reads = false;
  bool fail_saves = false;
  int reads = 0;
  int saves = 0;
};

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
