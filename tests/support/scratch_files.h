// Scratch files for the tests that use the real file system or run the
// program: a directory of its own for each test, and short ways to write,
// read, open and save files there.
#ifndef TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
#define TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/failure_text.h"
#include "files/byte_sink.h"
#include "files/file_system.h"
#include "files/status.h"
#include "tests/support/failure_printing.h"

namespace tabrin {

namespace fs = std::filesystem;

// A UTF-8 path as the system takes it (wide on Windows).
inline fs::path native_path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_path(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes away.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path path = fs::temp_directory_path() /
                            ("tabrin-test-" + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(path, ec)) {
        path_ = path;
        return;
      }
    }
    ADD_FAILURE() << "cannot make a scratch directory";
  }
  ~ScratchDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string path() const { return utf8_path(path_); }

  // The path of `name` inside the directory.
  std::string file(std::string_view name) const {
    return utf8_path(path_ / native_path(name));
  }

  // The names of the directory's entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_, ec)) {
      names.push_back(utf8_path(entry.path().filename()));
    }
    if (ec) {
      ADD_FAILURE() << "cannot list " << path_ << ": " << ec.message();
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Points tabrin's private cache folder into `folder` for as long as the
// object lives: $XDG_CACHE_HOME on POSIX, %LOCALAPPDATA% on Windows.
class ScopedCacheHome {
 public:
  explicit ScopedCacheHome(const std::string& folder) {
    const char* before = std::getenv(VARIABLE);
    had_ = before != nullptr;
    before_ = had_ ? before : "";
    set(folder);
  }
  ~ScopedCacheHome() { set(had_ ? before_ : ""); }
  ScopedCacheHome(const ScopedCacheHome&) = delete;
  ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

  // The folder tabrin keeps its files in, inside `folder`.
  static std::string private_folder(const std::string& folder) {
    return utf8_path(native_path(folder) / "tabrin");
  }

 private:
#ifdef _WIN32
  static constexpr const char* VARIABLE = "LOCALAPPDATA";
  static void set(const std::string& value) {
    _putenv_s(VARIABLE, value.c_str());
  }
#else
  static constexpr const char* VARIABLE = "XDG_CACHE_HOME";
  static void set(const std::string& value) {
    if (value.empty()) {
      unsetenv(VARIABLE);
    } else {
      setenv(VARIABLE, value.c_str(), 1);
    }
  }
#endif
  bool had_ = false;
  std::string before_;
};

// The exact bytes of the file at `path`. Records a test failure and returns
// an empty string if it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return "";
  }
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  if (in.bad()) {
    ADD_FAILURE() << "cannot read " << path;
  }
  return bytes;
}

// Writes `bytes` to `path`, replacing it. Records a test failure if it
// cannot.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(native_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
  }
}

// The file at `path` opened as a table file is, for a load; null, with a
// test failure, when it cannot be.
inline std::unique_ptr<TableFile> open_table(const std::string& path) {
  std::unique_ptr<TableFile> file;
  const Status opened = native_file_system().open_table_file(path, &file);
  EXPECT_TRUE(opened.ok()) << path << ": " << opened;
  return file;
}

// The whole opened file as it reads it, piece by piece. Records a test
// failure, with the reason, if it cannot.
inline std::string read_all(TableFile& file) {
  std::string content;
  const Status read =
      file.read_in_pieces([&](std::string_view piece, uint64_t) {
        content.append(piece);
        return true;
      });
  EXPECT_TRUE(read.ok()) << read;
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

// What a save is given to write `text`.
inline auto writes(std::string text) {
  return [text](ByteSink& sink) { return sink.write(text); };
}

// Saves `text` as the new content of the opened file, as the main menu's
// 3 does; the reason of a failure goes to *err, and a save that wrote
// nothing over another program's change says so there.
inline bool save_text(TableFile& file, const std::string& text,
                      std::string* err) {
  const SaveOutcome saved =
      file.replace_content(writes(text), OverChange::kWhenWarned);
  EXPECT_EQ("", saved.backup_path);
  EXPECT_TRUE(saved.left.empty());
  *err = saved.end == SaveEnd::kChangedByOther
             ? "changed by another program"
             : describe_failure(saved.failure);
  return saved.saved();
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SCRATCH_FILES_H_
