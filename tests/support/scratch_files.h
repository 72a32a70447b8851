// Scratch files for the tests of the real file system: a directory of its
// own for each test, and short ways to write, read, open and save files
// there.
#ifndef TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
#define TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "table/file_system.h"

namespace tabrin {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("tabrin-fs-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }
  size_t entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
  }

 private:
  fs::path path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The file at `path` opened as a table file is, for a load; null, with a
// test failure, when it cannot be.
inline std::unique_ptr<TableFile> open_table(const std::string& path) {
  std::unique_ptr<TableFile> file;
  std::string err;
  EXPECT_TRUE(native_file_system().open_table_file(path, &file, &err))
      << path << ": " << err;
  return file;
}

inline std::string read_all(TableFile& file) {
  std::string content;
  std::string err;
  EXPECT_TRUE(file.read_in_pieces(
      [&](std::string_view piece, uint64_t) {
        content.append(piece);
        return true;
      },
      &err))
      << err;
  return content;
}

// The file at `path` as the program has it after a load: opened, read,
// closed, ready to be saved.
inline std::unique_ptr<TableFile> loaded(const std::string& path) {
  std::unique_ptr<TableFile> file = open_table(path);
  if (file != nullptr) {
    read_all(*file);
    file->close();
  }
  return file;
}

inline std::string content_of(const std::string& path) {
  const std::unique_ptr<TableFile> file = open_table(path);
  return file == nullptr ? std::string() : read_all(*file);
}

inline auto writes(std::string text) {
  return [text](ByteSink& sink) { return sink.write(text); };
}

// Saves `text` as the new content of the opened file; the reason of a
// failure goes to *err.
inline bool save_text(TableFile& file, const std::string& text,
                      std::string* err) {
  std::string backup_path;
  const bool saved = file.replace_content(writes(text), &backup_path, err);
  EXPECT_EQ("", backup_path);
  return saved;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
