#include "table/safe_save.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

const std::string OUT_OF_MEMORY = "メモリが足りません（std::bad_alloc）";

// Writes half the content, then runs out of memory on the `failing_pass`th
// time it is run (from 1), and writes the whole content on the others.
struct RunsOutOfMemory {
  int failing_pass;
  int passes = 0;
  bool operator()(ByteSink& sink, std::string* err) {
    if (!sink.write("new,", err)) {
      return false;
    }
    if (++passes == failing_pass) {
      throw std::bad_alloc();
    }
    return sink.write("content\r\n", err);
  }
};

// Memory running out while the content is made is a failed save like any
// other: the file as it was, nothing left beside it.
TEST(SaveSafely, MemoryRunningOutLeavesTheFileAsItWas) {
  const struct {
    const char* name;
    bool folder_refuses;
    int failing_pass;
  } cases[] = {
      {"the ordinary way", false, 1},
      {"overwriting: measuring the content", true, 1},
      {"overwriting: writing it over the old", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    fs.folder_refuses_new_files = c.folder_refuses;
    FakeSaveSteps steps(fs, "t.csv");
    RunsOutOfMemory writer{c.failing_pass};
    std::string backup_path;
    std::string err;
    EXPECT_FALSE(
        save_safely(steps, &steps, std::ref(writer), &backup_path, &err));
    EXPECT_EQ(OUT_OF_MEMORY, err);
    EXPECT_EQ("", backup_path);
    EXPECT_EQ((std::map<std::string, std::string>{{"t.csv", "old"}}), fs.files);
  }
}

// Without a way to overwrite (Windows), a folder that takes no new file
// ends the save with its reason.
TEST(SaveSafely, WithoutOverwritingTheOrdinaryWaysReasonStands) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "old";
  fs.folder_refuses_new_files = true;
  FakeSaveSteps steps(fs, "t.csv");
  std::string backup_path;
  std::string err;
  EXPECT_FALSE(save_safely(
      steps, nullptr,
      [](ByteSink& sink, std::string* write_err) {
        return sink.write("new", write_err);
      },
      &backup_path, &err));
  EXPECT_EQ(PERMISSION_DENIED, err);
  EXPECT_EQ("old", fs.files["t.csv"]);
}

}  // namespace
}  // namespace tabrin
