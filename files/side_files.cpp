/*
 * Builds and recognizes the names of a table's side files. side_file_stem, or
 * side_file_stem_in_cache for the private cache folder, gives the stem, which may be cut and
 * hashed. side_file_name joins an optional leading ".", the stem, a kind's infix and a unique part
 * from side_file_random_part or recovery_unique. side_file_kind takes a folder entry apart the
 * same way, so a name is recognized only when it was made with the same stem and an allowed unique
 * part.
 */
#include "files/side_files.h"

#include <cstdint>
#include <cstdio>

#include "files/content_hash.h"

namespace tabrin {

namespace {

constexpr std::string_view NEW_VERSION = ".tabrin-new-";
constexpr std::string_view UNFINISHED = ".tabrin-partial-";
constexpr std::string_view BACKUP = ".tabrin-backup-";
constexpr std::string_view RECOVERY = ".tabrin-recovery-";

// 255 bytes less the longest name tabrin adds: a leading ".", the path
// hash of the cache folder (9), ".tabrin-recovery-" (17), the time (15)
// and a "-N" of up to four digits (5); rounded down.
constexpr size_t STEM_BYTES = 200;
// What a cut name ends in: "~" and the hash of the whole name, so that
// names that differ only past the cut never share their side files.
constexpr std::string_view CUT_MARK = "~";
constexpr size_t HASH_DIGITS = 8;

// The top HASH_DIGITS hex digits of `value`.
std::string hex_digits(uint64_t value) {
  // Takes the top 32 bits, four at a time: 0xABCDEF0123456789 gives "abcdef01".
  static const char HEX[] = "0123456789abcdef";
  std::string digits;
  for (size_t i = 1; i <= HASH_DIGITS; ++i) {
    digits += HEX[(value >> (64 - 4 * i)) & 0xF];
  }
  return digits;
}

bool is_random_part(std::string_view part) {
  // Exactly six characters, so a name with anything after the random part does not match.
  if (part.size() != 6) {
    return false;
  }
  for (const char c : part) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) {
      return false;
    }
  }
  return true;
}

bool is_digits(std::string_view part) {
  if (part.empty()) {
    return false;
  }
  for (const char c : part) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// YYYYMMDD-HHMMSS, then perhaps "-N".
bool is_time_part(std::string_view part) {
  // The date and time take exactly 15 characters. A "-" after them must be followed by at least
  // one digit, so "20261214-093005-" is rejected.
  if (part.size() < 15 || part[8] != '-' || !is_digits(part.substr(0, 8)) ||
      !is_digits(part.substr(9, 6))) {
    return false;
  }
  part.remove_prefix(15);
  return part.empty() || (part[0] == '-' && is_digits(part.substr(1)));
}

std::string_view infix_of(SideFileKind kind) {
  switch (kind) {
    case SideFileKind::kNewVersion:
      return NEW_VERSION;
    case SideFileKind::kUnfinished:
      return UNFINISHED;
    case SideFileKind::kBackup:
      return BACKUP;
    case SideFileKind::kRecovery:
      return RECOVERY;
  }
  // Reached only for a value outside the four named kinds.
  return BACKUP;
}

bool is_hidden(SideFileKind kind) {
  return kind == SideFileKind::kNewVersion || kind == SideFileKind::kUnfinished;
}

}  // namespace

std::string side_file_stem(std::string_view table_name) {
  if (table_name.size() <= STEM_BYTES) {
    return std::string(table_name);
  }
  // 200 - 1 - 8 = 191 bytes kept at most, so a cut stem is at most 200 bytes.
  size_t keep = STEM_BYTES - CUT_MARK.size() - HASH_DIGITS;
  // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands before a character's
  // first byte. For "a" followed by 100 three-byte characters, byte 191 is a continuation byte, so
  // keep drops to 190 and the stem is 199 bytes.
  while (keep > 0 &&
         (static_cast<unsigned char>(table_name[keep]) & 0xC0) == 0x80) {
    --keep;  // never cut a UTF-8 character in two
  }
  std::string stem(table_name.substr(0, keep));
  stem += CUT_MARK;
  stem += hex_digits(content_hash(table_name));
  return stem;
}

std::string side_file_stem_in_cache(std::string_view folder_path,
                                    std::string_view table_name) {
  ContentHash hash;
  // The "/" between folder and name is part of the hash, so the same table name in different
  // folders gets different digits.
  hash.add(folder_path);
  hash.add("/");
  hash.add(table_name);
  return side_file_stem(table_name) + "." + hex_digits(hash.value());
}

std::string side_file_name(SideFileKind kind, std::string_view stem,
                           std::string_view unique) {
  std::string name = is_hidden(kind) ? "." : "";
  name += stem;
  name += infix_of(kind);
  name += unique;
  return name;
}

std::string side_file_random_part(uint64_t entropy) {
  static const char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string part;
  // Writes base-62 digits, least significant first. Entropy 63 gives "bbaaaa". Only the low part
  // of entropy below 62^6 affects the result.
  for (int i = 0; i < 6; ++i) {
    part += LETTERS[entropy % 62];
    entropy /= 62;
  }
  return part;
}

std::string recovery_unique(const std::tm& time, int attempt) {
  char unique[48];
  std::snprintf(unique, sizeof unique, "%04d%02d%02d-%02d%02d%02d",
                time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                time.tm_hour, time.tm_min, time.tm_sec);
  std::string text = unique;
  // Attempts of 1 or less get no suffix, and attempt 3 adds "-3".
  if (attempt > 1) {
    // Appended piece by piece: GCC 12 takes "-" + to_string() for an
    // overlapping copy (-Wrestrict).
    text += '-';
    text += std::to_string(attempt);
  }
  return text;
}

std::optional<SideFileKind> side_file_kind(std::string_view entry,
                                           std::string_view stem) {
  for (const SideFileKind kind :
       {SideFileKind::kNewVersion, SideFileKind::kUnfinished,
        SideFileKind::kBackup, SideFileKind::kRecovery}) {
    std::string_view rest = entry;
    // New and partial versions must start with "."; other kinds must not, so a backup name with a
    // leading dot matches nothing.
    if (is_hidden(kind)) {
      if (!rest.starts_with('.')) {
        continue;
      }
      rest.remove_prefix(1);
    }
    const std::string_view infix = infix_of(kind);
    // The infix must follow the stem directly. That keeps the stem "名簿" from matching files of
    // "名簿.csv", whose ".csv" is not an infix.
    if (!rest.starts_with(stem) ||
        !rest.substr(stem.size()).starts_with(infix)) {
      continue;
    }
    rest.remove_prefix(stem.size() + infix.size());
    const bool unique_fits = kind == SideFileKind::kRecovery
                                 ? is_time_part(rest)
                                 : is_random_part(rest);
    if (unique_fits) {
      return kind;
    }
  }
  return std::nullopt;
}

}  // namespace tabrin
