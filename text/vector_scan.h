// The loops that touch every byte of a table, with vector instructions
// where the processor has them: checking UTF-8, finding where a CSV record
// or a quoted field may end, lower-casing ASCII. Each loop has three
// versions that give the same results: AVX2 (32 bytes a step), SSE2 (16
// bytes a step, always there on x86-64) and plain C++ (eight bytes a step,
// for every other processor). The best one the processor has is chosen
// once, when the program starts.
#ifndef TABRIN_TEXT_VECTOR_SCAN_H_
#define TABRIN_TEXT_VECTOR_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tabrin {

enum class VectorLevel { kScalar, kSse2, kAvx2 };

// The version the loops use: the best the processor has.
VectorLevel vector_level();

// Every level this processor can run, from kScalar up.
std::vector<VectorLevel> supported_vector_levels();

const char* vector_level_name(VectorLevel level);

// For tests and fuzzers, which hold every version against the others:
// makes the loops use `level`, which must be supported. The program itself
// never calls it.
void use_vector_level_for_testing(VectorLevel level);

// The number of bytes at the start of p[0, size) that are well-formed
// UTF-8, as valid_utf8_length (text/utf8.h) defines it.
size_t valid_utf8_prefix(const char* p, size_t size);

// The position of the first '"', CR or LF in p[0, size), or size: where an
// unquoted stretch of a CSV record may stop.
size_t find_quote_or_line_end(const char* p, size_t size);

// Lower-cases src[0, size) into dst a whole block at a time, as long as
// it is made of bytes whose lower case is themselves but for A..Z: ASCII,
// continuation bytes, and the lead bytes E3..E9 of U+3000..U+9FFF (kana,
// kanji, CJK punctuation), which have no lower case. Stops before the first
// other byte, which starts a character, or before the last part block;
// returns how many bytes it lowered. It may store up to 32 bytes at dst +
// that count, which the caller overwrites; it stores only when 32 bytes of
// src remain, so lower_full_bound's room (text/unicode_text.h) suffices.
size_t lower_simple_blocks(const char* src, size_t size, char* dst);

// The position of the first occurrence of `needle` (not empty) in
// `haystack`, or std::string_view::npos.
size_t find_bytes(std::string_view haystack, std::string_view needle);

// Copies src[0, size) to dst with every comma made a space.
void copy_commas_as_spaces(const char* src, size_t size, char* dst);

// The commas among the first 64 bytes at p, one bit for each: bit k is set
// when p[k] is ','. Only p[0, size) is read when size is below 64; the
// bits past it are clear.
uint64_t comma_marks(const char* p, size_t size);

}  // namespace tabrin

#endif  // TABRIN_TEXT_VECTOR_SCAN_H_
