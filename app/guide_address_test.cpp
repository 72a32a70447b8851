/*
 * Tests guide_address, resolve_dots through it, and file_url with table-driven cases. Each case
 * gives a program path, a GuidePlace and the set of files that the stub is_file reports, and names
 * the address expected. UNIX is an install whose guide lies up and across from bin. FLAT is a tree
 * whose guide sits beside the program and is named by its path.
 */
#include "app/guide_address.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

// The address expected whenever a UNIX-place guide is not found beside the program.
constexpr std::string_view CONFIGURED =
    "file:///usr/local/share/doc/tabrin/README.ja.md";
const GuidePlace UNIX = {"../share/doc/tabrin/README.ja.md", CONFIGURED};
// names_path is true, so a guide that is found comes back through system_path, with backslashes
// for drive and share paths and unchanged elsewhere.
const GuidePlace FLAT = {"README.ja.txt", "C:\\Program Files\\x", true};

TEST(GuideAddress, NamesTheGuideBesideTheProgramElseTheConfiguredOne) {
  // For "/tabrin" the folder is "/", and the ".." at the root is dropped, giving
  // "/share/doc/tabrin/README.ja.md".
  const struct {
    const char* name;
    std::string program_path;
    GuidePlace place;
    std::set<std::string> files;
    std::string_view address;
  } cases[] = {
      {"an install under its prefix",
       "/usr/bin/tabrin",
       UNIX,
       {"/usr/share/doc/tabrin/README.ja.md"},
       "file:///usr/share/doc/tabrin/README.ja.md"},
      {"an install moved to a folder with a space and Japanese",
       "/home/u/my tools/表/bin/tabrin",
       UNIX,
       {"/home/u/my tools/表/share/doc/tabrin/README.ja.md"},
       "file:///home/u/my%20tools/表/share/doc/tabrin/README.ja.md"},
      {"a build tree: no guide", "/src/build/dev/tabrin", UNIX, {}, CONFIGURED},
      {"an install whose guide was removed",
       "/opt/t/bin/tabrin",
       UNIX,
       {"/opt/t/share/doc/tabrin/README.md"},
       CONFIGURED},
      {"no program path",
       "",
       UNIX,
       {"/share/doc/tabrin/README.ja.md"},
       CONFIGURED},
      {"a relative program path is not used",
       "bin/tabrin",
       UNIX,
       {"share/doc/tabrin/README.ja.md"},
       CONFIGURED},
      {"a program in the root folder",
       "/tabrin",
       UNIX,
       {"/share/doc/tabrin/README.ja.md"},
       "file:///share/doc/tabrin/README.ja.md"},
      {"an address set by hand: no search",
       "/usr/bin/tabrin",
       {"", "https://example.org/tabrin"},
       {"/usr/share/doc/tabrin/README.ja.md"},
       "https://example.org/tabrin"},
      {"the Windows zip unpacked anywhere: a path to copy, not a URL",
       "C:/Users/山田/tabrin 1.0/tabrin.exe",
       FLAT,
       {"C:/Users/山田/tabrin 1.0/README.ja.txt"},
       "C:\\Users\\山田\\tabrin 1.0\\README.ja.txt"},
      {"the Windows zip on a share",
       "//server/share/tabrin/tabrin.exe",
       FLAT,
       {"//server/share/tabrin/README.ja.txt"},
       "\\\\server\\share\\tabrin\\README.ja.txt"},
      {"a Windows build tree",
       "Z:/src/build/windows/tabrin.exe",
       FLAT,
       {},
       "C:\\Program Files\\x"},
      {"a flat tree on Linux: its path as it is",
       "/opt/tabrin 1.0/tabrin",
       FLAT,
       {"/opt/tabrin 1.0/README.ja.txt"},
       "/opt/tabrin 1.0/README.ja.txt"},
  };
  // A relative program path, an empty one and a place with an empty from_program all return the
  // configured address before is_file is asked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string asked;
    const std::string address =
        guide_address(c.program_path, c.place, [&](const std::string& path) {
          asked = path;
          // Reports a file only when the exact resolved path is in the case's set, so a guide
          // under another name, such as README.md, is not found.
          return c.files.count(path) > 0;
        });
    EXPECT_EQ(c.address, address);
  }
}

TEST(GuideAddress, AsksForThePathWithDotsResolved) {
  std::string asked;
  // The folder "/a/./b//bin/" plus "../../share/x/../g.md" resolves to a, share and g.md: "." and
  // the doubled slash are dropped, and each ".." removes bin, b and x in turn.
  guide_address("/a/./b//bin/tabrin", {"../../share/x/../g.md", CONFIGURED},
                [&](const std::string& path) {
                  asked = path;
                  return false;
                });
  EXPECT_EQ("/a/share/g.md", asked);
}

// Marks that a URL reserves but lets stand in a path, such as ':', '@' and '[', stay as they are.
// Japanese bytes stay too, and "c:/x" gets a leading slash like any drive path.
TEST(FileUrl, EscapesOnlyWhatAUrlCannotHold) {
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {"/usr/share/doc/tabrin/README.ja.md",
       "file:///usr/share/doc/tabrin/README.ja.md"},
      {"/a b/100%/#1?/\"<>^`{|}/c",
       "file:///a%20b/100%25/%231%3F/"
       "%22%3C%3E%5E%60%7B%7C%7D/c"},
      {"/tab\there/\x7f", "file:///tab%09here/%7F"},
      {"/会員/名簿 2024/", "file:///会員/名簿%202024/"},
      {"/keep:@!$&'()*+,;=-._~[]", "file:///keep:@!$&'()*+,;=-._~[]"},
      {"c:/x", "file:///c:/x"},
      {"//host/share/a", "file://host/share/a"},
  };
  // A "%" in a path becomes %25, so the URL cannot be read as holding some other escape.
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, file_url(c.path)) << c.path;
  }
}

}  // namespace
}  // namespace tabrin
