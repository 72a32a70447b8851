// A fast 64-bit hash of a file's bytes (XXH3-64, seed 0, the default
// secret), to tell whether a file still holds what tabrin read or wrote.
// Fed in pieces as the bytes are read or written, it gives the same value
// as over the whole at once, and the same as `xxhsum -H3`. The long inputs
// go through AVX2 or SSE2 where the processor has them (the level the
// loops of text/vector_scan.h use), so that hashing a file as it is loaded
// or saved costs little beside reading or writing it.
// Not for security: anyone can make two files with the same hash on
// purpose; what it tells apart is another program's ordinary change.
#ifndef TABRIN_FILES_CONTENT_HASH_H_
#define TABRIN_FILES_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/file_system.h"

namespace tabrin {

// Most of the work of hashing a stretch of the input, done apart from the
// hash it goes into, so that another thread can do it while the bytes are
// in its cache: the input is taken in blocks of 1 KiB, each summed on its
// own, and only a short step a block is left for the hash, which must
// take them in order. The stretch's whole blocks are summed but for its
// last byte, which the hash takes itself.
class BlockSums {
 public:
  // For `bytes`, the input from byte `offset` on; they need be there only
  // when sum_to reaches them.
  BlockSums(std::string_view bytes, uint64_t offset);

  // Sums every block that ends at or before input byte `end` (its bytes
  // are there now) and is not summed yet.
  void sum_to(uint64_t end);

 private:
  friend class ContentHash;
  static constexpr size_t BLOCK_BYTES = 1024;

  std::string_view bytes_;
  uint64_t offset_;
  uint64_t first_block_;  // where the first whole block begins
  size_t blocks_;         // whole blocks to sum
  size_t summed_ = 0;
  LargeBuffer sums_;  // eight 64-bit lanes a block
};

class ContentHash {
 public:
  ContentHash();

  // Takes the next bytes.
  void add(std::string_view bytes);
  // The same for the bytes that `sums` was made for, with its blocks
  // summed (the stretch must start where the bytes taken so far end).
  void add(std::string_view bytes, const BlockSums& sums);
  // The hash of every byte added so far; more may be added afterwards.
  uint64_t value() const;

 private:
  static constexpr size_t BUFFER_BYTES = 256;

  uint64_t lanes_[8];
  uint64_t total_bytes_ = 0;
  // Bytes not yet taken into the lanes: the whole input while it is short,
  // else its last bytes (at least one), and before them, at the buffer's
  // end, the last 64 bytes taken.
  unsigned char buffer_[BUFFER_BYTES];
  size_t buffered_bytes_ = 0;
  size_t stripes_in_block_ = 0;  // of the block being taken in
};

// The hash of `bytes` at once.
uint64_t content_hash(std::string_view bytes);

}  // namespace tabrin

#endif  // TABRIN_FILES_CONTENT_HASH_H_
