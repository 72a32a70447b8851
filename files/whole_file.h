// A file opened through the seam as a whole: read from its first byte to
// its end a piece at a time (to load it, to hash it, to copy it), or
// written from its first byte on.
#ifndef TABRIN_FILES_WHOLE_FILE_H_
#define TABRIN_FILES_WHOLE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "files/byte_sink.h"
#include "files/content_hash.h"
#include "files/seam.h"
#include "files/status.h"

namespace tabrin {

// A buffer for reading files piece by piece, allocated when first used.
// 64 KiB: a piece stays in the processor's cache while it is used.
class PieceBuffer {
 public:
  static constexpr size_t BYTES = size_t{1} << 16;
  char* get() {
    if (bytes_ == nullptr) {
      bytes_.reset(new char[BYTES]);
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<char[]> bytes_;
};

// Hands each piece of the file, from its first byte on, to take(piece),
// which returns false to stop; *stopped then says so. Fails when a read
// failed.
Status read_whole(SeamFile& file, PieceBuffer& buffer,
                  const std::function<bool(std::string_view)>& take,
                  bool* stopped);

// The hash of the whole file (content_hash).
Status hash_whole(SeamFile& file, PieceBuffer& buffer, uint64_t* hash);

// Copies the whole of `from` to the start of `to`; *copied is how many
// bytes.
Status copy_whole(SeamFile& from, SeamFile& to, PieceBuffer& buffer,
                  uint64_t* copied);

// Writes content into a file from its first byte on, counting and hashing
// it. A large piece goes on in parts, each hashed just before it is
// written, while it is still in the processor's cache; a stretch of
// several megabytes (a saved table's unchanged text) is hashed by a
// second thread, block by block, while this one writes it.
class FileSink : public ByteSink {
 public:
  explicit FileSink(SeamFile& file) : file_(file) {}

  Status write(std::string_view bytes) override;

  uint64_t written = 0;
  ContentHash hash;

 private:
  static constexpr size_t PART_BYTES = size_t{1} << 20;
  static constexpr size_t SUMMED_APART_BYTES = size_t{8} << 20;

  Status write_parts(std::string_view bytes, bool hashes);

  SeamFile& file_;
};

}  // namespace tabrin

#endif  // TABRIN_FILES_WHOLE_FILE_H_
