// The address that the help text names for the documentation: the Japanese
// guide that an install puts beside the program, found from wherever the
// program runs, so that it holds for any install prefix and after the
// installed tree is moved. A terminal opens a file: URL with a click; the
// Windows console opens none, so there the guide is named by a path that
// can be copied.
#ifndef TABRIN_APP_GUIDE_ADDRESS_H_
#define TABRIN_APP_GUIDE_ADDRESS_H_

#include <functional>
#include <string>
#include <string_view>

namespace tabrin {

// Where an install of this build puts the guide.
struct GuidePlace {
  // The guide's path from the folder that holds the installed program, with
  // "/" between its parts ("../share/doc/tabrin/README.ja.md"); empty when
  // the program is not to look for it.
  std::string_view from_program;
  // The address named when the guide is not found there: that of the guide
  // under the configured install prefix, or one set at configure time.
  std::string_view configured_address;
  // True: a guide found there is named by its path as the system writes it
  // (system_path); false: by its file: URL.
  bool names_path = false;
};

// The place that this build was configured with.
GuidePlace configured_guide_place();

// The file: URL, or the path, of the guide at `place.from_program` from the
// folder of the program at `program_path` (an absolute path with "/" between
// its parts, as `executable_path` gives it), when `is_file` finds it there;
// otherwise `place.configured_address`. Either names the guide's path with
// its "." and ".." parts resolved.
std::string guide_address(
    std::string_view program_path, const GuidePlace& place,
    const std::function<bool(const std::string&)>& is_file);

// The file: URL of an absolute path with "/" between its parts: "/usr/a" is
// file:///usr/a, "C:/a" file:///C:/a and "//host/share/a" file://host/share/a.
// The characters that may not stand in a URL are written as %XX; others,
// Japanese ones among them, stay as they are, so that the address stays
// readable.
std::string file_url(std::string_view path);

// An absolute path with "/" between its parts as its system writes it: a
// Windows path, with a drive letter or on a share, with "\\" ("C:/a" is
// C:\a, "//host/share/a" \\host\share\a); any other as it is.
std::string system_path(std::string_view path);

}  // namespace tabrin

#endif  // TABRIN_APP_GUIDE_ADDRESS_H_
