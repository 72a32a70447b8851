/*
 * Computes XXH64 with seed 0, one piece at a time. add cuts its input into 32-byte stripes and
 * mixes each one into four running lanes. It keeps up to 31 leftover bytes in pending_ until a
 * later call completes them. value folds the lanes together, adds the total length, mixes in the
 * pending tail and finishes. It changes no state, so more bytes can still be added. Stripe edges
 * depend only on how many bytes came before, so any split of the input gives the same lanes and
 * the same value.
 */
#include "table/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tabrin {

namespace {

constexpr uint64_t PRIME_1 = 0x9E3779B185EBCA87u;
constexpr uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t PRIME_3 = 0x165667B19E3779F9u;
constexpr uint64_t PRIME_4 = 0x85EBCA77C2B2AE63u;
constexpr uint64_t PRIME_5 = 0x27D4EB2F165667C5u;

// bits must be between 1 and 63, because a shift by 64 is undefined. Every caller passes a
// constant in that range.
uint64_t rotate_left(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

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

uint64_t load_32(const unsigned char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap32(value);
  }
  return value;
}

uint64_t mix_lane(uint64_t lane, uint64_t input) {
  lane += input * PRIME_2;
  lane = rotate_left(lane, 31);
  return lane * PRIME_1;
}

uint64_t merge_lane(uint64_t hash, uint64_t lane) {
  hash ^= mix_lane(0, lane);
  return hash * PRIME_1 + PRIME_4;
}

// Four lanes of one stripe: independent, so the multiplications overlap.
void mix_stripe(uint64_t* lanes, const unsigned char* stripe) {
  lanes[0] = mix_lane(lanes[0], load_64(stripe));
  lanes[1] = mix_lane(lanes[1], load_64(stripe + 8));
  lanes[2] = mix_lane(lanes[2], load_64(stripe + 16));
  lanes[3] = mix_lane(lanes[3], load_64(stripe + 24));
}

}  // namespace

// These are the seed-0 starting lanes. 0 - PRIME_1 wraps modulo 2^64.
ContentHash::ContentHash()
    : lanes_{PRIME_1 + PRIME_2, PRIME_2, 0, 0 - PRIME_1} {}

void ContentHash::add(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  total_bytes_ += left;
  // First top up a stripe that an earlier call left unfinished. Example: with 20 bytes pending,
  // adding 5 makes 25 and returns. Adding 40 takes 12, mixes the stripe and leaves 28 for the loop
  // and tail.
  if (pending_bytes_ > 0) {
    const size_t take = std::min(left, STRIPE_BYTES - pending_bytes_);
    std::memcpy(pending_ + pending_bytes_, at, take);
    pending_bytes_ += take;
    at += take;
    left -= take;
    if (pending_bytes_ < STRIPE_BYTES) {
      return;
    }
    mix_stripe(lanes_, pending_);
    pending_bytes_ = 0;
  }
  // In locals: the bytes could alias the members, which would otherwise be
  // stored and loaded again around every stripe.
  uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
  for (; left >= STRIPE_BYTES; at += STRIPE_BYTES, left -= STRIPE_BYTES) {
    mix_stripe(lanes, at);
  }
  std::memcpy(lanes_, lanes, sizeof lanes);
  std::memcpy(pending_, at, left);
  pending_bytes_ = left;
}

uint64_t ContentHash::value() const {
  uint64_t hash;
  // The test is on the total length, not on pending. Once any stripe has been mixed, the lanes
  // hold it. Under 32 bytes the lanes were never touched.
  if (total_bytes_ >= STRIPE_BYTES) {
    hash = rotate_left(lanes_[0], 1) + rotate_left(lanes_[1], 7) +
           rotate_left(lanes_[2], 12) + rotate_left(lanes_[3], 18);
    for (const uint64_t lane : lanes_) {
      hash = merge_lane(hash, lane);
    }
  } else {
    hash = PRIME_5;  // the seed, 0, plus PRIME_5
  }
  hash += total_bytes_;
  const unsigned char* at = pending_;
  size_t left = pending_bytes_;
  // At most 31 bytes remain. For 13 of them, the code takes one 8-byte step, one 4-byte step and
  // one single-byte step.
  for (; left >= 8; at += 8, left -= 8) {
    hash ^= mix_lane(0, load_64(at));
    hash = rotate_left(hash, 27) * PRIME_1 + PRIME_4;
  }
  if (left >= 4) {
    hash ^= load_32(at) * PRIME_1;
    hash = rotate_left(hash, 23) * PRIME_2 + PRIME_3;
    at += 4;
    left -= 4;
  }
  for (; left > 0; ++at, --left) {
    hash ^= *at * PRIME_5;
    hash = rotate_left(hash, 11) * PRIME_1;
  }
  hash ^= hash >> 33;
  hash *= PRIME_2;
  hash ^= hash >> 29;
  hash *= PRIME_3;
  hash ^= hash >> 32;
  return hash;
}

uint64_t content_hash(std::string_view bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash.value();
}

}  // namespace tabrin
