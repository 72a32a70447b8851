#include "files/side_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

TEST(SideFiles, NamesAreFoundAgainForTheirTableOnly) {
  const std::string stem = side_file_stem("名簿.csv");
  const struct {
    SideFileKind kind;
    std::string unique;
    std::string name;
  } cases[] = {
      {SideFileKind::kNewVersion, "a1B2c3", ".名簿.csv.tabrin-new-a1B2c3"},
      {SideFileKind::kUnfinished, "a1B2c3", ".名簿.csv.tabrin-partial-a1B2c3"},
      {SideFileKind::kBackup, "a1B2c3", "名簿.csv.tabrin-backup-a1B2c3"},
      {SideFileKind::kRecovery, "20261214-093005",
       "名簿.csv.tabrin-recovery-20261214-093005"},
      {SideFileKind::kRecovery, "20261214-093005-2",
       "名簿.csv.tabrin-recovery-20261214-093005-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(side_file_name(c.kind, stem, c.unique), c.name);
    EXPECT_EQ(side_file_kind(c.name, stem), c.kind) << c.name;
    // Another table whose name starts the same has none of these.
    EXPECT_EQ(side_file_kind(c.name, side_file_stem("名簿")), std::nullopt)
        << c.name;
  }
}

TEST(SideFiles, OtherNamesAreNoSideFiles) {
  const std::string stem = side_file_stem("a.csv");
  for (const std::string name : {
           "a.csv",
           "b.csv",
           "a.csv.tabrin-backup-",
           "a.csv.tabrin-backup-abc",         // too short
           "a.csv.tabrin-backup-abcdef.csv",  // more after it
           "a.csv.tabrin-backup-abc-ef",      // not letters and digits
           "a.csv.tabrin-new-abcdef",         // a new version is hidden
           ".a.csv.tabrin-backup-abcdef",     // a backup is not
           "a.csv.tabrin-recovery-20261214",  // no time of day
           "a.csv.tabrin-recovery-20261214-0930",
           "a.csv.tabrin-recovery-20261214-093005-",
           "a.csv.tabrin-recovery-20261214-093005x",
       }) {
    EXPECT_EQ(side_file_kind(name, stem), std::nullopt) << name;
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Names that leave room for every suffix stay whole; longer ones are cut
// at a character boundary, with "~" and eight hex digits after the cut,
// and every side file's name stays within the 255 bytes a folder takes.
TEST(SideFiles, OnlyLongNamesAreCutAndTheyKeepAHash) {
  const struct {
    const char* name;
    std::string table;
    bool cut;
  } cases[] = {
      {"short", "名簿.csv", false},
      {"200 bytes", repeated("a", 196) + ".csv", false},
      {"201 bytes", repeated("a", 197) + ".csv", true},
      {"66 kanji and _v1.csv (205 bytes)", repeated("名", 66) + "_v1.csv",
       true},
      // The cut falls inside a kanji: 1 + 63 * 3 bytes before it.
      {"a character across the cut", "a" + repeated("名", 100), true},
      {"255 bytes", repeated("名", 83) + ".csv" + "ab", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = side_file_stem(c.table);
    if (!c.cut) {
      EXPECT_EQ(c.table, stem);
    } else {
      EXPECT_LE(stem.size(), 200u);
      ASSERT_GE(stem.size(), 9u);
      const std::string kept = stem.substr(0, stem.size() - 9);
      EXPECT_TRUE(c.table.starts_with(kept)) << stem;
      // The next byte of the name starts a character.
      EXPECT_NE(0x80, static_cast<unsigned char>(c.table[kept.size()]) & 0xC0)
          << stem;
      EXPECT_GE(kept.size(), 200u - 9 - 3);
      EXPECT_EQ('~', stem[kept.size()]) << stem;
      for (const char digit : stem.substr(kept.size() + 1)) {
        EXPECT_TRUE((digit >= '0' && digit <= '9') ||
                    (digit >= 'a' && digit <= 'f'))
            << stem;
      }
    }
    for (const std::string& longest :
         {side_file_name(SideFileKind::kRecovery, stem, "20261214-093005-9999"),
          side_file_name(SideFileKind::kUnfinished,
                         side_file_stem_in_cache("/home/u", c.table), "a1B2c3"),
          side_file_name(SideFileKind::kRecovery,
                         side_file_stem_in_cache("/home/u", c.table),
                         "20261214-093005-9999")}) {
      EXPECT_LE(longest.size(), 255u) << longest;
    }
  }
}

// Two tables whose names differ only past the cut: neither takes the
// other's side files for its own, beside the tables or in the cache.
TEST(SideFiles, LongNamesThatDifferOnlyAtTheEndKeepTheirOwnFiles) {
  const std::string v1 = repeated("名", 66) + "_v1.csv";
  const std::string v2 = repeated("名", 66) + "_v2.csv";
  const std::string a = repeated("a", 300);
  const std::string b = repeated("a", 299) + "b";
  for (const auto& [one, other] : {std::pair(v1, v2), std::pair(a, b)}) {
    const struct {
      const char* where;
      std::string one_stem;
      std::string other_stem;
    } places[] = {
        {"beside", side_file_stem(one), side_file_stem(other)},
        {"in the cache", side_file_stem_in_cache("/home/u", one),
         side_file_stem_in_cache("/home/u", other)},
    };
    for (const auto& p : places) {
      SCOPED_TRACE(p.where);
      EXPECT_NE(p.one_stem, p.other_stem);
      for (const SideFileKind kind :
           {SideFileKind::kNewVersion, SideFileKind::kUnfinished,
            SideFileKind::kBackup, SideFileKind::kRecovery}) {
        const std::string unique =
            kind == SideFileKind::kRecovery ? "20261214-093005" : "a1B2c3";
        const std::string others = side_file_name(kind, p.other_stem, unique);
        EXPECT_EQ(side_file_kind(others, p.one_stem), std::nullopt) << others;
        EXPECT_EQ(side_file_kind(others, p.other_stem), kind) << others;
      }
    }
  }
}

TEST(SideFiles, CacheNamesTellTablesOfTheSameNameInOtherFoldersApart) {
  const std::string here = side_file_stem_in_cache("/home/u/a", "名簿.csv");
  const std::string there = side_file_stem_in_cache("/home/u/b", "名簿.csv");
  EXPECT_NE(here, there);
  EXPECT_EQ(here, side_file_stem_in_cache("/home/u/a", "名簿.csv"));
  EXPECT_TRUE(here.starts_with("名簿.csv."));
  EXPECT_EQ(here.size(), std::string("名簿.csv.").size() + 8);
  const std::string backup =
      side_file_name(SideFileKind::kBackup, here, "abcdef");
  EXPECT_EQ(side_file_kind(backup, here), SideFileKind::kBackup);
  EXPECT_EQ(side_file_kind(backup, there), std::nullopt);
}

}  // namespace
}  // namespace tabrin
