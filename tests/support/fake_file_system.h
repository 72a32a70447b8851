// The file system of tests: tabrin's own policies (files/table_file.h) on a
// seam in memory (tests/support/memory_seam.h), wrapped to fail any step
// of a save (tests/support/save_faults.h). Saves, recovery files and the
// look for leftovers run exactly as in the program; only the files are in
// memory, and the steps chosen fail.
#ifndef TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "files/safe_save.h"
#include "files/side_files.h"
#include "files/table_file.h"
#include "tests/support/fault_seam.h"
#include "tests/support/memory_seam.h"
#include "tests/support/save_faults.h"

namespace tabrin {

class FakeFileSystem : public FileSystem, public MemorySeam {
 public:
  FakeFileSystem() {
    faults_.decide = [this](const SeamCall& call) { return steps_(call); };
  }
  FakeFileSystem(const FakeFileSystem&) = delete;
  FakeFileSystem& operator=(const FakeFileSystem&) = delete;

  bool is_regular_file(const std::string& path) override {
    return MemorySeam::is_regular_file(path);
  }
  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override {
    std::unique_ptr<TableFile> opened;
    Status status = policies_.open_table_file(path, &opened);
    if (status.ok()) {
      *file = std::make_unique<Counted>(*this, std::move(opened), path);
    }
    return status;
  }
  std::vector<Leftover> find_leftovers(const std::string& path) override {
    return policies_.find_leftovers(path);
  }
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override {
    return policies_.find_spreadsheet_locks(path);
  }

  // A side file of the table at `path`, beside it, with the random part
  // the seam always gives; and in the cache folder.
  static std::string side_file_of(const std::string& path, SideFileKind kind) {
    return fake_path_of(fake_folder_of(path),
                        side_file_name(kind, side_file_stem(fake_name_of(path)),
                                       side_file_random_part(FAKE_ENTROPY)));
  }
  std::string cached_side_file_of(const std::string& path,
                                  SideFileKind kind) const {
    return fake_path_of(
        cache_folder,
        side_file_name(
            kind,
            side_file_stem_in_cache(fake_folder_of(path), fake_name_of(path)),
            side_file_random_part(FAKE_ENTROPY)));
  }
  // The backup a save of `path` makes beside it when it overwrites the
  // file.
  static std::string backup_of(const std::string& path) {
    return side_file_of(path, SideFileKind::kBackup);
  }

  // Saves the table at `path` straight through the save, with what is
  // known of it; on a seam that overwrites or not.
  SaveOutcome save_directly(const std::string& path,
                            const ContentWriter& write_content, OverChange over,
                            FileKnowledge* known, bool overwrites = true) {
    SeamPlace place;
    faults_.find_place(path, &place);
    FileState loaded;
    place.folder->state_of(place.name, &loaded);
    steps_.table_folder = fake_folder_of(path);
    steps_.table_name = fake_name_of(path);
    steps_.begin_save();
    faults_.overwrites = overwrites;
    SaveOutcome saved =
        save_safely({faults_, *place.folder, place.name, loaded}, write_content,
                    over, known);
    faults_.overwrites.reset();
    steps_.end();
    return saved;
  }

  // The steps every save fails at, and what the system allows
  // (tests/support/save_faults.h).
  std::set<SaveStep>& fail_at = steps_.fail_at;
  size_t& fail_after_bytes = steps_.fail_after_bytes;
  Failure& fail_with = steps_.fail_with;
  bool& folder_refuses_new_files = steps_.folder_refuses_new_files;
  bool& no_unnamed_files = steps_.no_unnamed_files;
  bool& cannot_carry = steps_.cannot_carry;
  bool& rename_refused = steps_.rename_refused;
  bool& fail_recovery = steps_.fail_recovery;
  std::set<std::string>& unreadable = steps_.unreadable;
  bool& cache_refused = steps_.cache_refused;

  int saves = 0;

  // Whether the seam may overwrite a file it cannot replace: as on Windows
  // when false.
  void may_overwrite(bool overwrites) { faults_.overwrites = overwrites; }

 private:
  // The table file, counting saves and telling the faults what runs.
  class Counted : public TableFile {
   public:
    Counted(FakeFileSystem& fs, std::unique_ptr<TableFile> file,
            const std::string& path)
        : fs_(fs), file_(std::move(file)), path_(path) {}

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
      ++fs_.saves;
      begin(true);
      SaveOutcome saved = file_->replace_content(write_content, over);
      fs_.steps_.end();
      return saved;
    }
    Status write_recovery(const ContentWriter& write_content,
                          std::string* recovery_path,
                          RecoveryReport* report) override {
      begin(false);
      Status written =
          file_->write_recovery(write_content, recovery_path, report);
      fs_.steps_.end();
      return written;
    }

   private:
    void begin(bool save) {
      fs_.steps_.table_folder = fake_folder_of(path_);
      fs_.steps_.table_name = fake_name_of(path_);
      if (save) {
        fs_.steps_.begin_save();
      } else {
        fs_.steps_.begin_recovery();
      }
    }

    FakeFileSystem& fs_;
    std::unique_ptr<TableFile> file_;
    const std::string path_;
  };

  SaveFaults steps_;
  FaultSeam faults_{static_cast<MemorySeam&>(*this)};
  SeamFileSystem policies_{faults_};
};

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
