/*
 * Checks file_signature against a table of leading bytes, one case per kind of file it should tell
 * apart, plus lookalikes that must give kNone. Each case carries a name, and SCOPED_TRACE attaches
 * that name to any failed expectation, so one run reports every failing case by name.
 */
#include "table/load_failure.h"

#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

TEST(FileSignature, TellsWhatTheFirstBytesShow) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    // Built with the s suffix so that embedded zero bytes stay in the string; a plain char pointer
    // would end each case at its first zero byte.
    std::string first_bytes;
    FileSignature signature;
  } cases[] = {
      {"xlsx, ods, any ZIP", "PK\x03\x04\x14\0\x06\0"s, FileSignature::kZip},
      {"an empty ZIP", "PK\x05\x06\0\0\0\0"s, FileSignature::kZip},
      {"UTF-16 LE", "\xFF\xFE\x30\x75,\0"s, FileSignature::kUtf16},
      {"UTF-16 BE", "\xFE\xFF\x75\x30"s, FileSignature::kUtf16},
      {"xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0"s,
       FileSignature::kOldOffice},
      {"PDF", "%PDF-1.7\n%\xE2\xE3"s, FileSignature::kPdf},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0D"s, FileSignature::kPng},
      {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, FileSignature::kJpeg},
      {"GIF", "GIF89a\x01\0"s, FileSignature::kGif},
      {"BMP", "BM\x36\x0C\0\0\0\0\0\0\x36\0"s, FileSignature::kBmp},
      {"TIFF, little-endian", "II*\0\x08\0\0\0"s, FileSignature::kTiff},
      {"TIFF, big-endian", "MM\0*\0\0\0\x08"s, FileSignature::kTiff},
      {"WebP", "RIFF\x24\0\0\0WEBPVP8 "s, FileSignature::kWebp},
      {"HEIC",
       "\0\0\0\x18"
       "ftypheic"s,
       FileSignature::kHeif},
      {"AVIF",
       "\0\0\0\x1C"
       "ftypavif"s,
       FileSignature::kHeif},
      {"text", "番号,氏名\r\n"s, FileSignature::kNone},
      {"a line that starts with BM", "BM,\x82\xA0\r\n1,2\r\n"s,
       FileSignature::kNone},
      {"a line that starts with PK", "PK,\x80\r\n"s, FileSignature::kNone},
      {"an MP4 video is no image",
       "\0\0\0\x18"
       "ftypmp42"s,
       FileSignature::kNone},
      {"cut short", "\x89PN"s, FileSignature::kNone},
      {"one byte of a mark", "\xFF"s, FileSignature::kNone},
      {"empty", ""s, FileSignature::kNone},
  };
  // EXPECT_EQ, unlike ASSERT_EQ, lets a failing case report and the loop still check all the rest.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.signature, file_signature(c.first_bytes));
  }
}

}  // namespace
}  // namespace tabrin
