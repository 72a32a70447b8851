#include "files/content_hash.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "text/vector_scan.h"

namespace tabrin {
namespace {

// 0, 1, ..., 255 nine times, then "tabrin": 2310 bytes, over two blocks of
// 1024 bytes.
std::string counting_bytes() {
  std::string bytes;
  for (int round = 0; round < 9; ++round) {
    for (int b = 0; b < 256; ++b) {
      bytes += static_cast<char>(b);
    }
  }
  return bytes + "tabrin";
}

// Runs `check` at every vector level the processor has, then goes back to
// the best.
template <typename Check>
void at_every_level(Check check) {
  for (const VectorLevel level : supported_vector_levels()) {
    SCOPED_TRACE(vector_level_name(level));
    use_vector_level_for_testing(level);
    check();
  }
  use_vector_level_for_testing(supported_vector_levels().back());
}

// The values xxhsum -H3 gives, so that a file's hash is XXH3-64's: each
// size range of the short inputs, and the long ones around a stripe and a
// block.
TEST(ContentHash, IsXxh3) {
  const std::string bytes = counting_bytes();
  const struct {
    size_t size;
    uint64_t hash;
  } cases[] = {
      {0, 0x2d06800538d394c2u},    {3, 0x5f4299fc161c9cbbu},
      {8, 0x3a1c2d7c85af88f8u},    {16, 0x8355e3a6f61770dbu},
      {17, 0x9ef341a99de37328u},   {128, 0x85c6174c7ff4c46bu},
      {129, 0xec7642b431ba3e5au},  {240, 0x375a384d957fe865u},
      {241, 0x02e8cd95421c6d02u},  {1024, 0xa870f92984398d22u},
      {1025, 0x78c86e91ee939852u}, {1088, 0x280d4e7cb6579eb6u},
      {2048, 0xdd420471ff96bd00u}, {2310, 0xb1de05e83c3ef54fu},
  };
  at_every_level([&] {
    for (const auto& c : cases) {
      EXPECT_EQ(content_hash(bytes.substr(0, c.size)), c.hash)
          << c.size << " bytes";
    }
    EXPECT_EQ(content_hash("abc"), 0x78af5f94892f3950u);
  });
}

TEST(ContentHash, PiecesOfEverySizeGiveTheValueOfTheWhole) {
  const std::string bytes = counting_bytes();
  const uint64_t whole = content_hash(bytes);
  at_every_level([&] {
    for (size_t piece = 1; piece <= 300; ++piece) {
      ContentHash hash;
      for (size_t at = 0; at < bytes.size(); at += piece) {
        hash.add(std::string_view(bytes).substr(at, piece));
      }
      EXPECT_EQ(hash.value(), whole) << "pieces of " << piece;
    }
  });
}

TEST(ContentHash, ValueCanBeAskedBeforeMoreIsAdded) {
  const std::string bytes = counting_bytes();
  ContentHash hash;
  size_t added = 0;
  for (const size_t more : {2, 1, 1500, 807}) {
    hash.add(std::string_view(bytes).substr(added, more));
    added += more;
    EXPECT_EQ(hash.value(), content_hash(bytes.substr(0, added))) << added;
  }
}

// A stretch summed apart from the hash gives the value of adding it
// plainly, wherever it begins and ends against the blocks, in whatever
// pieces its sums are made.
TEST(ContentHash, BlockSumsGiveTheValueOfTheWhole) {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    bytes += counting_bytes();
  }
  const std::string_view all(bytes);
  const uint64_t whole = content_hash(all);
  at_every_level([&] {
    for (const size_t from : {0, 1, 240, 241, 1023, 1024, 1025, 2047, 3000}) {
      for (const size_t to : {from + 1, from + 1024, from + 2049, all.size()}) {
        if (to > all.size()) {
          continue;
        }
        const std::string_view stretch = all.substr(from, to - from);
        for (const size_t piece : {size_t{1}, size_t{700}, stretch.size()}) {
          BlockSums sums(stretch, from);
          for (size_t at = from; at < to;) {
            at = std::min(to, at + piece);
            sums.sum_to(at);
          }
          ContentHash hash;
          hash.add(all.substr(0, from));
          hash.add(stretch, sums);
          hash.add(all.substr(to));
          EXPECT_EQ(hash.value(), whole)
              << from << " to " << to << ", summed in pieces of " << piece;
          EXPECT_EQ(content_hash(all.substr(0, to)),
                    [&] {
                      ContentHash upto;
                      upto.add(all.substr(0, from));
                      upto.add(stretch, sums);
                      return upto.value();
                    }())
              << "ending with the stretch, " << from << " to " << to;
        }
      }
    }
  });
}

}  // namespace
}  // namespace tabrin
