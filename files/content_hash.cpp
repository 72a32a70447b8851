/*
 * Computes a 64-bit hash that can be fed in pieces. ContentHash holds up to 256 bytes it has not
 * yet taken into the hash. If the total stays at 240 bytes or fewer, hash_short picks a routine by
 * size. Otherwise 64-byte stripes are taken into eight 64-bit lanes, the lanes are scrambled after
 * every 16 stripes, and value() finishes with the input's final 64 bytes and merge_lanes. The
 * stripe loops come in scalar, SSE2 and AVX2 forms chosen through vector_level(), and each must
 * leave identical lanes. A stripe only adds to the lanes amounts that depend on its bytes and the
 * secret, so BlockSums can sum whole 1024-byte blocks from zeroed lanes ahead of time, and
 * ContentHash::add with those sums just adds them and scrambles.
 */
#include "files/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/vector_scan.h"

#if defined(__x86_64__) || defined(_M_X64)
// Set only on x86-64, where the SSE2 and AVX2 loops below are compiled and chosen at run time;
// elsewhere only the scalar loops exist.
#define TABRIN_X86_64 1
#include <immintrin.h>
#endif

namespace tabrin {

namespace {

// Multipliers and starting lane values for the mixing steps below; changing any one changes every
// hash value.
constexpr uint64_t PRIME32_1 = 0x9E3779B1u;
constexpr uint64_t PRIME32_2 = 0x85EBCA77u;
constexpr uint64_t PRIME32_3 = 0xC2B2AE3Du;
constexpr uint64_t PRIME64_1 = 0x9E3779B185EBCA87u;
constexpr uint64_t PRIME64_2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t PRIME64_3 = 0x165667B19E3779F9u;
constexpr uint64_t PRIME64_4 = 0x85EBCA77C2B2AE63u;
constexpr uint64_t PRIME64_5 = 0x27D4EB2F165667C5u;
constexpr uint64_t PRIME_MX1 = 0x165667919E3779F9u;
constexpr uint64_t PRIME_MX2 = 0x9FB21C651E98DF25u;

constexpr size_t STRIPE_BYTES = 64;
// (192 - 64) / 8 gives 16 stripes a block, 1024 bytes, so stripe 15 is keyed with secret bytes 120
// to 183, still inside the secret.
constexpr size_t SECRET_BYTES = 192;
// A block is as many stripes as the secret has 8-byte steps for one.
constexpr size_t STRIPES_PER_BLOCK = (SECRET_BYTES - STRIPE_BYTES) / 8;
// The 256-byte buffer holds any input up to this size whole, since add takes no stripe before the
// total passes 256.
constexpr size_t SHORT_MAX_BYTES = 240;

// The algorithm's default secret.
alignas(64) constexpr unsigned char SECRET[SECRET_BYTES] = {
    0xb8, 0xfe, 0x6c, 0x39, 0x23, 0xa4, 0x4b, 0xbe, 0x7c, 0x01, 0x81, 0x2c,
    0xf7, 0x21, 0xad, 0x1c, 0xde, 0xd4, 0x6d, 0xe9, 0x83, 0x90, 0x97, 0xdb,
    0x72, 0x40, 0xa4, 0xa4, 0xb7, 0xb3, 0x67, 0x1f, 0xcb, 0x79, 0xe6, 0x4e,
    0xcc, 0xc0, 0xe5, 0x78, 0x82, 0x5a, 0xd0, 0x7d, 0xcc, 0xff, 0x72, 0x21,
    0xb8, 0x08, 0x46, 0x74, 0xf7, 0x43, 0x24, 0x8e, 0xe0, 0x35, 0x90, 0xe6,
    0x81, 0x3a, 0x26, 0x4c, 0x3c, 0x28, 0x52, 0xbb, 0x91, 0xc3, 0x00, 0xcb,
    0x88, 0xd0, 0x65, 0x8b, 0x1b, 0x53, 0x2e, 0xa3, 0x71, 0x64, 0x48, 0x97,
    0xa2, 0x0d, 0xf9, 0x4e, 0x38, 0x19, 0xef, 0x46, 0xa9, 0xde, 0xac, 0xd8,
    0xa8, 0xfa, 0x76, 0x3f, 0xe3, 0x9c, 0x34, 0x3f, 0xf9, 0xdc, 0xbb, 0xc7,
    0xc7, 0x0b, 0x4f, 0x1d, 0x8a, 0x51, 0xe0, 0x4b, 0xcd, 0xb4, 0x59, 0x31,
    0xc8, 0x9f, 0x7e, 0xc9, 0xd9, 0x78, 0x73, 0x64, 0xea, 0xc5, 0xac, 0x83,
    0x34, 0xd3, 0xeb, 0xc3, 0xc5, 0x81, 0xa0, 0xff, 0xfa, 0x13, 0x63, 0xeb,
    0x17, 0x0d, 0xdd, 0x51, 0xb7, 0xf0, 0xda, 0x49, 0xd3, 0x16, 0x55, 0x26,
    0x29, 0xd4, 0x68, 0x9e, 0x2b, 0x16, 0xbe, 0x58, 0x7d, 0x47, 0xa1, 0xfc,
    0x8f, 0xf8, 0xb8, 0xd1, 0x7a, 0xd0, 0x31, 0xce, 0x45, 0xcb, 0x3a, 0x8f,
    0x95, 0x16, 0x04, 0x28, 0xaf, 0xd7, 0xfb, 0xca, 0xbb, 0x4b, 0x40, 0x7e,
};
// Where in the secret the scramble at a block's end, the last stripe and
// the final merge take their keys.
constexpr size_t SCRAMBLE_KEY = SECRET_BYTES - STRIPE_BYTES;
// With a 192-byte secret these come to 128 for the scramble and 121 for the last stripe, whose
// 64-byte key thus reads bytes 121 to 184.
constexpr size_t LAST_STRIPE_KEY = SECRET_BYTES - STRIPE_BYTES - 7;
// merge_lanes reads four 16-byte keys from here, secret bytes 11 to 74.
constexpr size_t MERGE_KEY = 11;

// Little-endian on every platform, so that the value is the same wherever
// it is computed.
uint64_t load_64(const unsigned char* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap64(value);
  }
  return value;
}

// Returns the four bytes zero-extended, so callers can shift or xor them straight into 64-bit
// values.
uint64_t load_32(const unsigned char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap32(value);
  }
  return value;
}

// Called only with 24 and 49; bits of 0 would make the right shift 64, which C++ leaves undefined.
uint64_t rotate_left(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// The 128-bit product of a and b, its two halves xored.
uint64_t multiply_fold(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using Product = unsigned __int128;
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
  // Schoolbook product from four 32-bit partial products; cross cannot overflow, as it is at most
  // (2^32-1)^2 + 2(2^32-1) = 2^64-1.
  const uint64_t lo_lo = (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu);
  const uint64_t hi_lo = (a >> 32) * (b & 0xFFFFFFFFu);
  const uint64_t lo_hi = (a & 0xFFFFFFFFu) * (b >> 32);
  const uint64_t hi_hi = (a >> 32) * (b >> 32);
  const uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  const uint64_t upper = (hi_lo >> 32) + (cross >> 32) + hi_hi;
  const uint64_t lower = (cross << 32) | (lo_lo & 0xFFFFFFFFu);
  return lower ^ upper;
#endif
}

// Final mix for the empty and 1-to-3-byte cases only; every other case ends with avalanche.
uint64_t xxh64_avalanche(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= PRIME64_2;
  hash ^= hash >> 29;
  hash *= PRIME64_3;
  return hash ^ (hash >> 32);
}

uint64_t avalanche(uint64_t hash) {
  hash ^= hash >> 37;
  hash *= PRIME_MX1;
  return hash ^ (hash >> 32);
}

// Keys 16 input bytes with 16 secret bytes and folds the product of the two keyed 8-byte halves;
// both pointers need 16 readable bytes.
uint64_t mix_16(const unsigned char* input, const unsigned char* secret) {
  return multiply_fold(load_64(input) ^ load_64(secret),
                       load_64(input + 8) ^ load_64(secret + 8));
}

// ---------------------------------------------------------------------------
// Inputs of at most 240 bytes, each size range its own way.

uint64_t hash_1_to_3(const unsigned char* input, size_t size) {
  // Packs the first, middle and last byte with the size into 32 bits: for size 1 all three are
  // input[0], for size 3 the middle is input[1], so every byte counts.
  const uint32_t combined =
      (uint32_t{input[0]} << 16) | (uint32_t{input[size >> 1]} << 24) |
      uint32_t{input[size - 1]} | (static_cast<uint32_t>(size) << 8);
  const uint64_t flip = load_32(SECRET) ^ load_32(SECRET + 4);
  return xxh64_avalanche(combined ^ flip);
}

uint64_t hash_4_to_8(const unsigned char* input, size_t size) {
  // The two 4-byte words overlap below size 8: for size 5 they are bytes 0-3 and 1-4, and the size
  // mixed in below tells such inputs apart.
  const uint64_t first = load_32(input);
  const uint64_t last = load_32(input + size - 4);
  const uint64_t flip = load_64(SECRET + 8) ^ load_64(SECRET + 16);
  uint64_t hash = (last + (first << 32)) ^ flip;
  hash ^= rotate_left(hash, 49) ^ rotate_left(hash, 24);
  hash *= PRIME_MX2;
  hash ^= (hash >> 35) + size;
  hash *= PRIME_MX2;
  return hash ^ (hash >> 28);
}

uint64_t hash_9_to_16(const unsigned char* input, size_t size) {
  // The same overlap with 8-byte words: for size 9 they are bytes 0-7 and 1-8.
  const uint64_t low =
      load_64(input) ^ load_64(SECRET + 24) ^ load_64(SECRET + 32);
  const uint64_t high =
      load_64(input + size - 8) ^ load_64(SECRET + 40) ^ load_64(SECRET + 48);
  return avalanche(size + __builtin_bswap64(low) + high +
                   multiply_fold(low, high));
}

uint64_t hash_17_to_128(const unsigned char* input, size_t size) {
  uint64_t hash = size * PRIME64_1;
  // Pairs from both ends, inward, as far as the size reaches.
  const size_t pairs = (size - 1) / 32;
  // i runs 0 to (size-1)/32: size 17 gives one pair, bytes 0-15 and 1-16; size 128 gives four, the
  // front chunks covering bytes 0-63 and the back ones 64-127, with secret up to byte 127.
  for (size_t i = 0; i <= pairs; ++i) {
    hash += mix_16(input + 16 * i, SECRET + 32 * i);
    hash += mix_16(input + size - 16 * (i + 1), SECRET + 32 * i + 16);
  }
  return avalanche(hash);
}

uint64_t hash_129_to_240(const unsigned char* input, size_t size) {
  uint64_t hash = size * PRIME64_1;
  // The first 128 bytes use secret bytes 0 to 127 and are avalanched before the rest, which is
  // keyed from secret offset 3 on.
  for (size_t i = 0; i < 8; ++i) {
    hash += mix_16(input + 16 * i, SECRET + 16 * i);
  }
  hash = avalanche(hash);
  // Middle chunks up to size/16 - 1: for size 240, chunks 8 to 14 with secret offsets 3 to 99; for
  // size 129 there are none, only the final bytes 113-128 below.
  for (size_t i = 8; i < size / 16; ++i) {
    hash += mix_16(input + 16 * i, SECRET + 16 * (i - 8) + 3);
  }
  hash += mix_16(input + size - 16, SECRET + 136 - 17);
  return avalanche(hash);
}

uint64_t hash_short(const unsigned char* input, size_t size) {
  // No input byte is read; the result comes from the secret alone.
  if (size == 0) {
    return xxh64_avalanche(load_64(SECRET + 56) ^ load_64(SECRET + 64));
  }
  if (size <= 3) {
    return hash_1_to_3(input, size);
  }
  if (size <= 8) {
    return hash_4_to_8(input, size);
  }
  if (size <= 16) {
    return hash_9_to_16(input, size);
  }
  if (size <= 128) {
    return hash_17_to_128(input, size);
  }
  return hash_129_to_240(input, size);
}

// ---------------------------------------------------------------------------
// Longer inputs: 64-byte stripes taken into eight lanes, the lanes
// scrambled after every block of 16 stripes.

void accumulate_stripe(uint64_t* lanes, const unsigned char* stripe,
                       const unsigned char* secret) {
  // Each 8-byte word adds itself to the neighbouring lane (0 with 1, 2 with 3, and so on) and the
  // product of its keyed halves to its own lane; neither amount depends on the lanes, which is
  // what lets BlockSums sum blocks apart.
  for (size_t i = 0; i < 8; ++i) {
    const uint64_t data = load_64(stripe + 8 * i);
    const uint64_t keyed = data ^ load_64(secret + 8 * i);
    lanes[i ^ 1] += data;
    lanes[i] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
  }
}

void scramble(uint64_t* lanes) {
  for (size_t i = 0; i < 8; ++i) {
    uint64_t lane = lanes[i];
    // Runs after every full block, with secret bytes 128 to 191; the multiply wraps mod 2^64.
    lane ^= lane >> 47;
    lane ^= load_64(SECRET + SCRAMBLE_KEY + 8 * i);
    lanes[i] = lane * PRIME32_1;
  }
}

// Takes `count` stripes from `input` into the lanes, scrambling them at
// each block's end. Every level gives the same lanes.
using Accumulate = void (*)(uint64_t* lanes, const unsigned char* input,
                            size_t count, size_t* stripes_in_block);

void accumulate_scalar(uint64_t* lanes, const unsigned char* input,
                       size_t count, size_t* stripes_in_block) {
  while (count > 0) {
    // run stops at the block's end: a call at stripes_in_block 10 with count 20 does 6 stripes,
    // scrambles, then does 14 of the next block.
    const size_t run = std::min(count, STRIPES_PER_BLOCK - *stripes_in_block);
    for (size_t n = 0; n < run; ++n) {
      accumulate_stripe(lanes, input + STRIPE_BYTES * n,
                        SECRET + 8 * (*stripes_in_block + n));
    }
    input += STRIPE_BYTES * run;
    count -= run;
    *stripes_in_block += run;
    // The counter carries over between calls, so one block can span several add calls.
    if (*stripes_in_block == STRIPES_PER_BLOCK) {
      scramble(lanes);
      *stripes_in_block = 0;
    }
  }
}

// Sums each of `blocks` whole blocks from `input` on its own, as lanes
// that start at zero and are not scrambled: eight a block into `sums`.
using SumBlocks = void (*)(const unsigned char* input, size_t blocks,
                           unsigned char* sums);

void sum_blocks_scalar(const unsigned char* input, size_t blocks,
                       unsigned char* sums) {
  for (size_t b = 0; b < blocks; ++b) {
    // Lanes start at zero so the result is only this block's share, added to the real lanes later;
    // ContentHash::add does the scramble.
    uint64_t lanes[8] = {};
    for (size_t n = 0; n < STRIPES_PER_BLOCK; ++n) {
      accumulate_stripe(lanes, input, SECRET + 8 * n);
      input += STRIPE_BYTES;
    }
    std::memcpy(sums, lanes, sizeof lanes);
    sums += sizeof lanes;
  }
}

#ifdef TABRIN_X86_64
// Each function carries its own target, so that the rest of the program
// runs on any x86-64 processor.

__attribute__((target("sse2"))) __m128i accumulate_sse2_part(
    __m128i lanes, const unsigned char* data, const unsigned char* secret) {
  // One call covers two lanes, 16 bytes of the stripe, so four calls make a stripe.
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i keyed = _mm_xor_si128(
      value, _mm_loadu_si128(reinterpret_cast<const __m128i*>(secret)));
  // The low half of each keyed lane times its high half.
  const __m128i product =
      _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1)));
  // Each lane also takes the data of its neighbour.
  const __m128i swapped = _mm_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2));
  // Swapping the 64-bit halves adds each word's data to its neighbour, as lanes[i ^ 1] does in the
  // scalar loop.
  return _mm_add_epi64(product, _mm_add_epi64(lanes, swapped));
}

__attribute__((target("sse2"))) __m128i scramble_sse2_part(
    __m128i lanes, const unsigned char* secret) {
  const __m128i prime = _mm_set1_epi32(static_cast<int>(PRIME32_1));
  const __m128i mixed =
      _mm_xor_si128(_mm_xor_si128(lanes, _mm_srli_epi64(lanes, 47)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(secret)));
  // The full product mod 2^64 is the low-half product plus the high-half product shifted up 32,
  // because the prime fits in 32 bits.
  const __m128i low = _mm_mul_epu32(mixed, prime);
  const __m128i high =
      _mm_mul_epu32(_mm_shuffle_epi32(mixed, _MM_SHUFFLE(0, 3, 0, 1)), prime);
  return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

__attribute__((target("sse2"))) void accumulate_sse2(uint64_t* lanes,
                                                     const unsigned char* input,
                                                     size_t count,
                                                     size_t* stripes_in_block) {
  // The lanes stay in four registers for the whole call and are stored back at the end, leaving
  // the array as the scalar loop would.
  __m128i part[4];
  for (size_t i = 0; i < 4; ++i) {
    part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 2 * i));
  }
  while (count > 0) {
    const size_t run = std::min(count, STRIPES_PER_BLOCK - *stripes_in_block);
    // Each stripe's key moves 8 bytes along the secret, starting from where the block had got to.
    const unsigned char* secret = SECRET + 8 * *stripes_in_block;
    for (size_t n = 0; n < run; ++n) {
      for (size_t i = 0; i < 4; ++i) {
        part[i] =
            accumulate_sse2_part(part[i], input + 16 * i, secret + 16 * i);
      }
      input += STRIPE_BYTES;
      secret += 8;
    }
    count -= run;
    *stripes_in_block += run;
    if (*stripes_in_block == STRIPES_PER_BLOCK) {
      for (size_t i = 0; i < 4; ++i) {
        part[i] = scramble_sse2_part(part[i], SECRET + SCRAMBLE_KEY + 16 * i);
      }
      *stripes_in_block = 0;
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * i), part[i]);
  }
}

__attribute__((target("sse2"))) void sum_blocks_sse2(const unsigned char* input,
                                                     size_t blocks,
                                                     unsigned char* sums) {
  for (size_t b = 0; b < blocks; ++b) {
    __m128i part[4];
    for (size_t i = 0; i < 4; ++i) {
      part[i] = _mm_setzero_si128();
    }
    const unsigned char* secret = SECRET;
    for (size_t n = 0; n < STRIPES_PER_BLOCK; ++n) {
      for (size_t i = 0; i < 4; ++i) {
        part[i] =
            accumulate_sse2_part(part[i], input + 16 * i, secret + 16 * i);
      }
      input += STRIPE_BYTES;
      secret += 8;
    }
    for (size_t i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 16 * i), part[i]);
    }
    sums += STRIPE_BYTES;
  }
}

__attribute__((target("avx2"))) __m256i accumulate_avx2_part(
    __m256i lanes, const unsigned char* data, const unsigned char* secret) {
  const __m256i value =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i keyed = _mm256_xor_si256(
      value, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secret)));
  const __m256i product = _mm256_mul_epu32(
      keyed, _mm256_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1)));
  // _mm256_shuffle_epi32 works within each 128-bit half, so this swap stays within lane pairs, as
  // lanes[i ^ 1] does.
  const __m256i swapped = _mm256_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm256_add_epi64(product, _mm256_add_epi64(lanes, swapped));
}

__attribute__((target("avx2"))) __m256i scramble_avx2_part(
    __m256i lanes, const unsigned char* secret) {
  const __m256i prime = _mm256_set1_epi32(static_cast<int>(PRIME32_1));
  const __m256i mixed = _mm256_xor_si256(
      _mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47)),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(secret)));
  const __m256i low = _mm256_mul_epu32(mixed, prime);
  const __m256i high = _mm256_mul_epu32(
      _mm256_shuffle_epi32(mixed, _MM_SHUFFLE(0, 3, 0, 1)), prime);
  return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

__attribute__((target("avx2"))) void accumulate_avx2(uint64_t* lanes,
                                                     const unsigned char* input,
                                                     size_t count,
                                                     size_t* stripes_in_block) {
  // low holds lanes 0-3 and high lanes 4-7; each stripe's first 32 bytes feed low and the rest
  // feed high.
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
  while (count > 0) {
    const size_t run = std::min(count, STRIPES_PER_BLOCK - *stripes_in_block);
    const unsigned char* secret = SECRET + 8 * *stripes_in_block;
    for (size_t n = 0; n < run; ++n) {
      low = accumulate_avx2_part(low, input, secret);
      high = accumulate_avx2_part(high, input + 32, secret + 32);
      input += STRIPE_BYTES;
      secret += 8;
    }
    count -= run;
    *stripes_in_block += run;
    if (*stripes_in_block == STRIPES_PER_BLOCK) {
      low = scramble_avx2_part(low, SECRET + SCRAMBLE_KEY);
      high = scramble_avx2_part(high, SECRET + SCRAMBLE_KEY + 32);
      *stripes_in_block = 0;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
}

__attribute__((target("avx2"))) void sum_blocks_avx2(const unsigned char* input,
                                                     size_t blocks,
                                                     unsigned char* sums) {
  for (size_t b = 0; b < blocks; ++b) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    const unsigned char* secret = SECRET;
    for (size_t n = 0; n < STRIPES_PER_BLOCK; ++n) {
      low = accumulate_avx2_part(low, input, secret);
      high = accumulate_avx2_part(high, input + 32, secret + 32);
      input += STRIPE_BYTES;
      secret += 8;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 32), high);
    sums += STRIPE_BYTES;
  }
}

SumBlocks chosen_sum_blocks() {
  // Called again on each sum_to; any level must give the same sums as the scalar loop, so the
  // value does not depend on the processor.
  switch (vector_level()) {
    case VectorLevel::kAvx2:
      return sum_blocks_avx2;
    case VectorLevel::kSse2:
      return sum_blocks_sse2;
    case VectorLevel::kScalar:
      break;
  }
  return sum_blocks_scalar;
}

Accumulate chosen_accumulate() {
  switch (vector_level()) {
    case VectorLevel::kAvx2:
      return accumulate_avx2;
    case VectorLevel::kSse2:
      return accumulate_sse2;
    case VectorLevel::kScalar:
      break;
  }
  return accumulate_scalar;
}
#else
// Without x86-64 only the scalar loops are built.
Accumulate chosen_accumulate() {
  return accumulate_scalar;
}

SumBlocks chosen_sum_blocks() {
  return sum_blocks_scalar;
}
#endif

uint64_t merge_lanes(const uint64_t* lanes, uint64_t total_bytes) {
  // The total byte count seeds the sum; the lanes are folded in pairs, 0 with 1 and so on, each
  // pair keyed with 16 secret bytes.
  uint64_t hash = total_bytes * PRIME64_1;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char* key = SECRET + MERGE_KEY + 16 * i;
    hash += multiply_fold(lanes[2 * i] ^ load_64(key),
                          lanes[2 * i + 1] ^ load_64(key + 8));
  }
  return avalanche(hash);
}

}  // namespace

// Fixed starting lanes; every long input's value depends on them.
ContentHash::ContentHash()
    : lanes_{PRIME32_3, PRIME64_1, PRIME64_2, PRIME64_3,
             PRIME64_4, PRIME32_2, PRIME64_5, PRIME32_1} {}

// A stripe is taken into the lanes only once a byte after it has come: the
// last 1 to 64 bytes are taken, as the input's last stripe, by value().
void ContentHash::add(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  total_bytes_ += left;
  // Bytes that fit are only copied; a full buffer is taken in only when more bytes come, so its
  // last byte always waits.
  if (left <= BUFFER_BYTES - buffered_bytes_) {
    std::memcpy(buffer_ + buffered_bytes_, at, left);
    buffered_bytes_ += left;
    return;
  }
  const Accumulate accumulate = chosen_accumulate();
  // Example: with 100 buffered and 500 added, 156 fill the buffer and its four stripes are taken,
  // leaving 344; then 343/64 gives 5 more stripes and leaves 24 bytes.
  if (buffered_bytes_ > 0) {
    const size_t take = BUFFER_BYTES - buffered_bytes_;
    std::memcpy(buffer_ + buffered_bytes_, at, take);
    at += take;
    left -= take;
    accumulate(lanes_, buffer_, BUFFER_BYTES / STRIPE_BYTES,
               &stripes_in_block_);
  }
  if (left > BUFFER_BYTES) {
    // Subtracting one keeps 1 to 64 bytes back: 320 left gives 319/64 = 4 stripes and leaves 64,
    // not 0.
    const size_t stripes = (left - 1) / STRIPE_BYTES;
    accumulate(lanes_, at, stripes, &stripes_in_block_);
    at += stripes * STRIPE_BYTES;
    left -= stripes * STRIPE_BYTES;
    // After a whole buffer is taken, its own last 64 bytes already sit at its end, so only this
    // path copies them.
    std::memcpy(buffer_ + BUFFER_BYTES - STRIPE_BYTES, at - STRIPE_BYTES,
                STRIPE_BYTES);
  }
  // left is at most 256 here; writing from the start covers the saved tail only when left exceeds
  // 192, and then value() finds a full last stripe in the new bytes.
  std::memcpy(buffer_, at, left);
  buffered_bytes_ = left;
}

uint64_t ContentHash::value() const {
  // Short totals never reached the lanes, so the buffer holds the whole input.
  if (total_bytes_ <= SHORT_MAX_BYTES) {
    return hash_short(buffer_, static_cast<size_t>(total_bytes_));
  }
  // Works on copies, so value() stays const and later add calls continue from the unchanged state.
  uint64_t lanes[8];
  std::memcpy(lanes, lanes_, sizeof lanes);
  size_t stripes_in_block = stripes_in_block_;
  unsigned char last_stripe[STRIPE_BYTES];
  if (buffered_bytes_ >= STRIPE_BYTES) {
    // With 100 buffered, (100-1)/64 = 1 stripe is taken, and the last stripe is bytes 36-99,
    // overlapping it.
    accumulate_scalar(lanes, buffer_, (buffered_bytes_ - 1) / STRIPE_BYTES,
                      &stripes_in_block);
    std::memcpy(last_stripe, buffer_ + buffered_bytes_ - STRIPE_BYTES,
                STRIPE_BYTES);
  } else {
    // The last stripe begins among the bytes already taken.
    const size_t earlier = STRIPE_BYTES - buffered_bytes_;
    std::memcpy(last_stripe, buffer_ + BUFFER_BYTES - earlier, earlier);
    std::memcpy(last_stripe + earlier, buffer_, buffered_bytes_);
  }
  // The final stripe is keyed at offset 121 and never followed by a scramble, even when it
  // completes a block.
  accumulate_stripe(lanes, last_stripe, SECRET + LAST_STRIPE_KEY);
  return merge_lanes(lanes, total_bytes_);
}

void ContentHash::add(std::string_view bytes, const BlockSums& sums) {
  // Falls back to plain add if the sums were made for other bytes or another offset, are not all
  // summed, or have no blocks; the value is the same either way, only slower.
  if (bytes.data() != sums.bytes_.data() ||
      bytes.size() != sums.bytes_.size() || total_bytes_ != sums.offset_ ||
      sums.summed_ < sums.blocks_ || sums.blocks_ == 0) {
    add(bytes);
    return;
  }
  // Example: offset 1000 and 3000 bytes give first_block_ 1024, head 24 and (3999 - 1024)/1024 = 2
  // blocks, so bytes 24 to 2071 come from sums and the rest through add.
  const size_t head = static_cast<size_t>(sums.first_block_ - sums.offset_);
  add(bytes.substr(0, head));
  // What is buffered now is whole stripes, up to a block's end: with the
  // blocks coming after them, they are taken.
  chosen_accumulate()(lanes_, buffer_, buffered_bytes_ / STRIPE_BYTES,
                      &stripes_in_block_);
  const auto* sum = reinterpret_cast<const unsigned char*>(sums.sums_.get());
  for (size_t b = 0; b < sums.blocks_; ++b) {
    for (size_t i = 0; i < 8; ++i) {
      // Adding a block's sums equals taking its 16 stripes into these lanes, since stripes only
      // add; the scramble then ends the block as accumulate would.
      lanes_[i] += load_64(sum + 8 * i);
    }
    scramble(lanes_);
    sum += STRIPE_BYTES;
  }
  const size_t summed_end = head + sums.blocks_ * BlockSums::BLOCK_BYTES;
  // value() may need the 64 bytes before the next ones to start its last stripe, so the summed
  // stretch's last 64 bytes go to the buffer's end.
  std::memcpy(buffer_ + BUFFER_BYTES - STRIPE_BYTES,
              bytes.data() + summed_end - STRIPE_BYTES, STRIPE_BYTES);
  // Nothing summed stays buffered; at least one byte is left for the add below, since no summed
  // block reaches the stretch's last byte.
  buffered_bytes_ = 0;
  total_bytes_ += summed_end - head;
  add(bytes.substr(summed_end));
}

BlockSums::BlockSums(std::string_view bytes, uint64_t offset)
    : bytes_(bytes),
      offset_(offset),
      first_block_((offset + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES) {
  static_assert(BLOCK_BYTES == STRIPE_BYTES * STRIPES_PER_BLOCK);
  const uint64_t end = offset + bytes.size();
  // Counts whole blocks that end before the last byte: offset 0 with 2048 bytes gives 2047/1024 =
  // 1, and the second block is left to the hash.
  blocks_ = end > first_block_
                ? static_cast<size_t>((end - 1 - first_block_) / BLOCK_BYTES)
                : 0;
  if (blocks_ > 0) {
    // 64 bytes of lane sums a block; nothing is allocated when there are no blocks.
    sums_ = allocate_large_buffer(blocks_ * STRIPE_BYTES);
  }
}

void BlockSums::sum_to(uint64_t end) {
  // No block is ready before the first one ends.
  if (end <= first_block_) {
    return;
  }
  // Example: first_block_ 1024 and end 3500 give 2476/1024 = 2 ready blocks, never more than
  // blocks_.
  const size_t ready = static_cast<size_t>(
      std::min<uint64_t>(blocks_, (end - first_block_) / BLOCK_BYTES));
  // Calls may repeat or go backwards; only new blocks are summed, in order from summed_ on.
  if (ready <= summed_) {
    return;
  }
  const auto* input = reinterpret_cast<const unsigned char*>(
      bytes_.data() + (first_block_ - offset_) + summed_ * BLOCK_BYTES);
  chosen_sum_blocks()(
      input, ready - summed_,
      reinterpret_cast<unsigned char*>(sums_.get()) + summed_ * STRIPE_BYTES);
  summed_ = ready;
}

uint64_t content_hash(std::string_view bytes) {
  // The same value as feeding the bytes in any pieces.
  ContentHash hash;
  hash.add(bytes);
  return hash.value();
}

}  // namespace tabrin
