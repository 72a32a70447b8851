#include "files/side_files.h"

#include <optional>
#include <string>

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

TEST(SideFiles, LongNamesAreCutWithinTheLimitAtACharacterBoundary) {
  // 120 three-byte characters: 360 bytes.
  std::string long_name;
  for (int i = 0; i < 120; ++i) {
    long_name += "名";
  }
  const std::string stem = side_file_stem(long_name);
  EXPECT_LE(stem.size(), 200u);
  EXPECT_EQ(stem.size() % 3, 0u);
  EXPECT_TRUE(long_name.starts_with(stem));
  const std::string longest = side_file_name(
      SideFileKind::kRecovery, side_file_stem_in_cache("/home/u", long_name),
      "20261214-093005-9999");
  EXPECT_LE(longest.size(), 255u);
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
