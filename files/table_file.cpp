/*
 * Makes a file opened through the seam into the TableFile the rest of the program uses.
 * SeamFileSystem opens the table, takes its state as the loaded state, and hands both, with the
 * folder and name, to SeamTableFile. Reads, whether in pieces or in parts, record the stamp and
 * content hash of what was read in known_, and each save passes that record to save_safely with
 * the loaded state. Saves and recovery files go by folder and name, so they still work after
 * close() drops the read handle.
 */
#include "files/table_file.h"

#include <utility>

#include "files/beside_table.h"
#include "files/content_hash.h"
#include "files/held_interrupts.h"
#include "files/recovery_file.h"
#include "files/safe_save.h"
#include "files/whole_file.h"

namespace tabrin {

namespace {

// The file a table was loaded from: opened once, with the folder it was
// found in and its name there, where every save and recovery file goes.
class SeamTableFile : public TableFile {
 public:
  SeamTableFile(Seam& seam, std::unique_ptr<SeamFile> file, SeamPlace place,
                const FileState& loaded)
      : seam_(seam),
        file_(std::move(file)),
        place_(std::move(place)),
        loaded_(loaded) {}

  // The state is taken before reading, and its size goes with every piece as the expected total.
  // The record is made only when every piece was taken, so a read the taker stopped leaves known_
  // as it was.
  Status read_in_pieces(const PieceTaker& take_piece) override {
    if (file_ == nullptr) {
      return FailureCause::kNotFound;  // closed: nothing is read any more
    }
    FileState state;
    if (Status looked = file_->state(&state); !looked.ok()) {
      return looked;
    }
    PieceBuffer buffer;
    ContentHash hash;
    bool stopped = false;
    Status read = read_whole(
        *file_, buffer,
        [&](std::string_view piece) {
          hash.add(piece);
          return take_piece(piece, state.stamp.size);
        },
        &stopped);
    if (read.ok() && !stopped) {
      known_.own = FileRecord{state.stamp, hash.value()};
    }
    return read;
  }

  // A read in parts runs as begin_whole_read, then read_part and hash_read for each part in order,
  // then end_whole_read. The hash is reset here even when taking the state failed.
  Status begin_whole_read(uint64_t* size) override {
    *size = 0;
    if (file_ == nullptr) {
      return FailureCause::kNotFound;
    }
    Status looked = file_->state(&whole_read_);
    if (looked.ok()) {
      *size = whole_read_.stamp.size;
    }
    whole_read_hash_ = ContentHash();
    return looked;
  }

  // Hashes nothing: the caller hands the bytes it read to hash_read.
  Status read_part(uint64_t offset, char* buffer, size_t bytes,
                   size_t* got) override {
    *got = 0;
    if (file_ == nullptr) {
      return FailureCause::kNotFound;
    }
    return file_->read_at(offset, buffer, bytes, got);
  }

  void hash_read(std::string_view bytes) override {
    whole_read_hash_.add(bytes);
  }

  void hash_read(std::string_view bytes, const BlockSums& sums) override {
    whole_read_hash_.add(bytes, sums);
  }

  // Records whatever was hashed, so the caller must have hashed every byte in order for the record
  // to match the file.
  void end_whole_read() override {
    known_.own = FileRecord{whole_read_.stamp, whole_read_hash_.value()};
  }

  // Later reads return kNotFound.
  void close() override { file_.reset(); }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    // held lives for the whole save, ending only when it returns.
    const HeldInterrupts held;
    return save_safely({seam_, *place_.folder, place_.name, loaded_},
                       write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path,
                        RecoveryReport* report) override {
    return write_recovery_file(seam_, *place_.folder, place_.name,
                               write_content, recovery_path, report);
  }

 private:
  Seam& seam_;
  std::unique_ptr<SeamFile> file_;  // open for reading until close()
  const SeamPlace place_;
  const FileState loaded_;
  FileKnowledge known_;
  FileState whole_read_;         // the file as a read in parts began
  ContentHash whole_read_hash_;  // of the bytes that read hashed so far
};

}  // namespace

bool SeamFileSystem::is_regular_file(const std::string& path) {
  return seam_.is_regular_file(path);
}

// *file is set only when both the open and taking the state succeed; otherwise the first failure
// is returned and *file is left as it was.
Status SeamFileSystem::open_table_file(const std::string& path,
                                       std::unique_ptr<TableFile>* file) {
  std::unique_ptr<SeamFile> opened;
  SeamPlace place;
  Status status = seam_.open_table(path, &opened, &place);
  FileState loaded;
  if (status.ok()) {
    status = opened->state(&loaded);
  }
  if (status.ok()) {
    *file = std::make_unique<SeamTableFile>(seam_, std::move(opened),
                                            std::move(place), loaded);
  }
  return status;
}

std::vector<Leftover> SeamFileSystem::find_leftovers(const std::string& path) {
  return tabrin::find_leftovers(seam_, path);
}

std::vector<SpreadsheetLock> SeamFileSystem::find_spreadsheet_locks(
    const std::string& path) {
  return tabrin::find_spreadsheet_locks(seam_, path);
}

}  // namespace tabrin
