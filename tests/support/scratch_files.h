// Scratch files for the tests of the real file system: a directory of its
// own for each test, and short ways to write, read and replace files there.
#ifndef TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
#define TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_

#include <filesystem>
#include <fstream>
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

inline std::string content_of(const std::string& path) {
  std::string content;
  std::string err;
  EXPECT_TRUE(native_file_system().read_whole_file(path, &content, &err))
      << err;
  return content;
}

inline auto writes(std::string text) {
  return [text](ByteSink& sink) { return sink.write(text); };
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
