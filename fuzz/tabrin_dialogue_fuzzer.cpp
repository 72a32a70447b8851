// Plays arbitrary console input against the whole program, a terminal or a
// pipe handing it over in reads of random sizes, on a table file in memory
// whose saves fail at random steps of either way of saving. Checks that
// nothing crashes, that every saved file reads back to the table that was
// saved, that a failed save leaves the file as it was (or, where the
// message says so, its old content in the backup it names), and that
// nothing else ever touches the file or leaves anything beside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "app/main_menu.h"
#include "console/console.h"
#include "table/csv_file.h"
#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

const char* const PATH = "t.csv";

// Tables to start from: UTF-8 with a quoted cell of two lines, Shift_JIS,
// titles only, and one whose rows have other cell counts.
const char* const FILES[] = {
    ("会員番号,氏名,メール\r\n1001,山田太郎,yamada@example.com\r\n"
     "1002,佐藤花子,\"sato@example.com\r\n（平日のみ）\"\r\n"),
    "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\r\n\xB1,\"a\r\nb\"\r\n\\,x\r\n",
    "a,b\r\n",
    "x\n\n\"\"\n1,2,3\n,\n",
};

[[noreturn]] void fail(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Hands the input over in reads of sizes the fuzzer chose. On a terminal,
// each Ctrl+D byte is the end-of-input key.
class FuzzedInput : public InputSource {
 public:
  FuzzedInput(std::string bytes, uint64_t sizes, bool is_terminal)
      : bytes_(std::move(bytes)), sizes_(sizes), is_terminal_(is_terminal) {}

  size_t read_some(char* buffer, size_t capacity) override {
    sizes_ = sizes_ * 6364136223846793005u + 1442695040888963407u;
    size_t n = std::min<size_t>(
        {capacity, bytes_.size() - at_, static_cast<size_t>(sizes_ >> 59) + 1});
    if (is_terminal_) {
      const size_t key = bytes_.find('\x04', at_);
      if (key == at_) {
        ++at_;
        return 0;
      }
      if (key != std::string::npos) {
        n = std::min(n, key - at_);
      }
    }
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool is_terminal() const override { return is_terminal_; }

 private:
  std::string bytes_;
  size_t at_ = 0;
  uint64_t sizes_;
  bool is_terminal_;
};

// A terminal's output when the input is one, so that control characters
// in the table take the path that shows them.
class NoOutput : public OutputSink {
 public:
  explicit NoOutput(bool is_terminal) : is_terminal_(is_terminal) {}
  void write(std::string_view) override {}
  bool is_terminal() const override { return is_terminal_; }

 private:
  bool is_terminal_;
};

// The table file the program saves to, which checks every save against
// the table it saves and makes each one fail as the fuzzer chose.
class CheckedTableFile : public TableFile {
 public:
  CheckedTableFile(FakeFileSystem& fs, std::unique_ptr<TableFile> file,
                   const Table& table, uint64_t failures)
      : fs_(fs),
        file_(std::move(file)),
        table_(table),
        bytes_(fs.files[PATH]),
        failures_(failures) {}

  Status read_in_pieces(const PieceTaker& take_piece) override {
    return file_->read_in_pieces(take_piece);
  }
  Status begin_whole_read(uint64_t* size) override {
    return file_->begin_whole_read(size);
  }
  Status read_part(uint64_t offset, char* buffer, size_t bytes,
                   size_t* got) override {
    return file_->read_part(offset, buffer, bytes, got);
  }
  void hash_read(std::string_view bytes) override { file_->hash_read(bytes); }
  void hash_read(std::string_view bytes, const BlockSums& sums) override {
    file_->hash_read(bytes, sums);
  }
  void end_whole_read() override { file_->end_whole_read(); }
  void close() override { file_->close(); }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    expect_untouched();
    choose_failures();
    const SaveOutcome saved = file_->replace_content(write_content, over);
    // What the save could not remove it names: the user removes it.
    for (const LeftFile& left : saved.left) {
      if (fs_.files.erase(left.path) == 0) {
        fail("a file named as left behind is not there");
      }
    }
    const bool holds_table =
        saved.saved() || (saved.end == SaveEnd::kFailed &&
                          saved.file == FileAfterFailure::kNewNotFlushed);
    if (holds_table) {
      expect_table_saved();
      bytes_ = fs_.files[PATH];
      restored_by_user_ = false;
      return saved;
    }
    // Only the user's putting back of a backup changes the file between
    // saves, as another program would.
    if (saved.end == SaveEnd::kChangedByOther && !restored_by_user_) {
      fail("another program's change where there is none");
    }
    if (saved.file == FileAfterFailure::kMaybeDamaged) {
      // The file may be damaged: its old content must be in the backup,
      // beside the file or, where its folder took none, in the cache.
      const auto backup = fs_.files.find(saved.backup_path);
      if (backup == fs_.files.end() || backup->second != bytes_ ||
          saved.backup_path.find(".tabrin-backup-") == std::string::npos) {
        fail("the backup named does not hold the file's old content");
      }
      fs_.files[PATH] = bytes_;  // as the user would put it back
      fs_.files.erase(saved.backup_path);
      restored_by_user_ = true;
    }
    expect_untouched();
    return saved;
  }

  void expect_untouched() const {
    if (fs_.files.size() != 1 || fs_.files.at(PATH) != bytes_) {
      fail("the file changed outside a save, or something is beside it");
    }
  }

 private:
  void choose_failures() {
    failures_ = failures_ * 2862933555777941757u + 3037000493u;
    uint64_t bits = failures_;
    const auto take = [&bits](unsigned count) {
      const uint64_t value = bits & ((uint64_t{1} << count) - 1);
      bits >>= count;
      return value;
    };
    fs_.folder_refuses_new_files = take(2) == 0;
    fs_.cannot_carry = take(3) == 0;
    fs_.rename_refused = take(3) == 0;
    fs_.fail_at.clear();
    if (take(1) == 0) {
      for (int step = 0; step <= static_cast<int>(SaveStep::kRemoveBackup);
           ++step) {
        if (take(3) == 0) {
          fs_.fail_at.insert(static_cast<SaveStep>(step));
        }
      }
    }
    fs_.fail_after_bytes = static_cast<size_t>(take(10));
  }

  void expect_table_saved() const {
    FakeFileSystem saved;
    saved.files[PATH] = fs_.files.at(PATH);
    std::unique_ptr<TableFile> file;
    if (!saved.open_table_file(PATH, &file).ok()) {
      fail("the saved file cannot be opened");
    }
    DecodedTable read;
    LoadFailure failure;
    if (!read_csv(*file, &read, &failure) || !read.is_decoded) {
      fail("the saved file is not a UTF-8 table");
    }
    if (!(read.table.header == table_.header) ||
        !(read.table.data == table_.data)) {
      fail("the saved file reads back to another table");
    }
    if (fs_.files.size() != 1) {
      fail("a save left something beside the file");
    }
  }

  FakeFileSystem& fs_;
  std::unique_ptr<TableFile> file_;
  const Table& table_;
  std::string bytes_;  // what the file holds now
  uint64_t failures_;
  bool restored_by_user_ = false;
};

}  // namespace
}  // namespace tabrin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tabrin;
  FuzzedDataProvider provider(data, size);
  const bool is_terminal = provider.ConsumeBool();
  const size_t file_index =
      provider.ConsumeIntegralInRange<size_t>(0, std::size(FILES) - 1);
  const uint64_t read_sizes = provider.ConsumeIntegral<uint64_t>();
  const uint64_t failures = provider.ConsumeIntegral<uint64_t>();

  FakeFileSystem fs;
  fs.files[PATH] = FILES[file_index];
  std::unique_ptr<TableFile> opened;
  if (!fs.open_table_file(PATH, &opened).ok()) {
    fail("the table file cannot be opened");
  }
  Table table;
  LoadFailure failure;
  const bool loaded = load_table(*opened, &table, &failure);
  opened->close();
  if (!loaded) {
    fail("the table file does not load");
  }
  CheckedTableFile file(fs, std::move(opened), table, failures);

  FuzzedInput in(provider.ConsumeRemainingBytesAsString(), read_sizes,
                 is_terminal);
  NoOutput out(is_terminal);
  Console console(in, out);
  run_main_menu(console, fs, file, PATH, table);
  file.expect_untouched();
  return 0;
}
