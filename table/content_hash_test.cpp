/*
 * Checks ContentHash against published XXH64 values. It also checks that feeding the bytes in
 * pieces of any size, or asking for the value between pieces, gives the value of the whole.
 */
#include "table/content_hash.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

// 0, 1, ..., 255 three times, then "tabrin": 774 bytes.
std::string counting_bytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      bytes += static_cast<char>(b);
    }
  }
  return bytes + "tabrin";
}

// The values xxhsum -H1 gives, so that a file's hash is XXH64's.
TEST(ContentHash, IsXxh64) {
  // The lengths 31 and 32 fall on either side of the branch in value(). With fewer than 32 bytes
  // the lanes are skipped.
  const std::string bytes = counting_bytes();
  const struct {
    std::string text;
    uint64_t hash;
  } cases[] = {
      {"", 0xEF46DB3751D8E999u},
      {"a", 0xD24EC4F1A98C6E5Bu},
      {"abc", 0x44BC2CF5AD770999u},
      {bytes.substr(0, 31), 0xC346D2B59B4D8EE1u},  // no whole stripe
      {bytes.substr(0, 32), 0xCBF59C5116FF32B4u},  // one stripe exactly
      {bytes.substr(0, 37), 0xD93FA2DFEE5C24C9u},  // 8, 4 and 1 byte tails
      {bytes, 0x42AAF42C83B21C40u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_hash(c.text), c.hash) << c.text.size() << " bytes";
  }
}

TEST(ContentHash, PiecesOfEverySizeGiveTheValueOfTheWhole) {
  const std::string bytes = counting_bytes();
  const uint64_t whole = content_hash(bytes);
  // Pieces run from 1 byte to more than two stripes. That covers topping up pending_, exactly
  // filling it, and mixing whole stripes straight from the input. Most sizes do not divide 774, so
  // the last piece is short.
  for (size_t piece = 1; piece <= 70; ++piece) {
    ContentHash hash;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      hash.add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(hash.value(), whole) << "pieces of " << piece;
  }
}

TEST(ContentHash, ValueCanBeAskedBeforeMoreIsAdded) {
  ContentHash hash;
  hash.add("ab");
  EXPECT_EQ(hash.value(), content_hash("ab"));
  hash.add("c");
  EXPECT_EQ(hash.value(), content_hash("abc"));
}

}  // namespace
}  // namespace tabrin
