// A fast 64-bit hash of a file's bytes (XXH64, seed 0), to tell whether a
// file still holds what tabrin read or wrote. Fed in pieces as the bytes
// are read or written, it gives the same value as over the whole at once.
// Not for security: anyone can make two files with the same hash on
// purpose; what it tells apart is another program's ordinary change.
#ifndef TABRIN_TABLE_CONTENT_HASH_H_
#define TABRIN_TABLE_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabrin {

class ContentHash {
 public:
  ContentHash();

  // Takes the next bytes.
  void add(std::string_view bytes);
  // The hash of every byte added so far; more may be added afterwards.
  uint64_t value() const;

 private:
  static constexpr size_t STRIPE_BYTES = 32;

  uint64_t lanes_[4];
  uint64_t total_bytes_ = 0;
  unsigned char pending_[STRIPE_BYTES];  // a stripe not yet whole
  size_t pending_bytes_ = 0;
};

// The hash of `bytes` at once.
uint64_t content_hash(std::string_view bytes);

}  // namespace tabrin

#endif  // TABRIN_TABLE_CONTENT_HASH_H_
