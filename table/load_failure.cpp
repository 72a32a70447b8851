#include "table/load_failure.h"

#include <algorithm>
#include <cstring>

namespace tabrin {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix,
                 size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         bytes.substr(at, prefix.size()) == prefix;
}

// The brands of the HEIF family's "ftyp" box that still images carry.
bool is_heif_brand(std::string_view brand) {
  for (const std::string_view image : {"heic", "heix", "mif1", "avif"}) {
    if (brand == image) {
      return true;
    }
  }
  return false;
}

}  // namespace

FileSignature file_signature(std::string_view first_bytes) {
  using namespace std::string_view_literals;
  const std::string_view b = first_bytes;
  if (starts_with(b, "PK\x03\x04"sv) || starts_with(b, "PK\x05\x06"sv) ||
      starts_with(b, "PK\x07\x08"sv)) {
    return FileSignature::kZip;
  }
  if (starts_with(b, "\xFF\xFE"sv) || starts_with(b, "\xFE\xFF"sv)) {
    return FileSignature::kUtf16;
  }
  if (starts_with(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
    return FileSignature::kOldOffice;
  }
  if (starts_with(b, "%PDF-"sv)) {
    return FileSignature::kPdf;
  }
  if (starts_with(b, "\x89PNG\r\n\x1A\n"sv)) {
    return FileSignature::kPng;
  }
  if (starts_with(b, "\xFF\xD8\xFF"sv)) {
    return FileSignature::kJpeg;
  }
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) {
    return FileSignature::kGif;
  }
  // "BM" alone could start a line of text: the four reserved bytes after
  // the file's size are zero.
  if (starts_with(b, "BM"sv) && starts_with(b, "\0\0\0\0"sv, 6)) {
    return FileSignature::kBmp;
  }
  if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv)) {
    return FileSignature::kTiff;
  }
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) {
    return FileSignature::kWebp;
  }
  if (starts_with(b, "ftyp"sv, 4) && b.size() >= 12 &&
      is_heif_brand(b.substr(8, 4))) {
    return FileSignature::kHeif;
  }
  return FileSignature::kNone;
}

void LineEndCounter::feed(std::string_view piece) {
  if (piece.empty()) {
    return;
  }
  // A CR that ended the last piece ends a line by itself unless an LF
  // follows, which is counted below.
  if (after_cr_ && piece[0] != '\n') {
    ++line_ends_;
  }
  line_ends_ +=
      static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
  // Each CR that no LF follows: CRs are few, or as many as the lines.
  const char* at = piece.data();
  const char* const end = piece.data() + piece.size();
  while ((at = static_cast<const char*>(std::memchr(at, '\r', end - at))) !=
         nullptr) {
    ++at;
    if (at == end) {
      after_cr_ = true;
      return;
    }
    if (*at != '\n') {
      ++line_ends_;
    }
  }
  after_cr_ = false;
}

}  // namespace tabrin
