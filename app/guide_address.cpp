/*
 * Builds the address that the help text gives for the guide. guide_address joins the guide's place
 * to the program's folder, resolves "." and ".." with resolve_dots, and asks is_file whether the
 * guide is there. root_length and has_drive_letter keep drive and share roots from being climbed
 * past. A guide that is found is written by file_url, which escapes with needs_escape, or by
 * system_path; otherwise the configured address is returned.
 */
#include "app/guide_address.h"

#include <string_view>
#include <vector>

namespace tabrin {

namespace {

// Only ASCII letters count before the colon, so "1:x" has no drive.
bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') ||
          (path[0] >= 'a' && path[0] <= 'z'));
}

// The length of the part that ".." never climbs above: "/", "//" (a
// Windows share), "C:/", or nothing for a relative path.
size_t root_length(std::string_view path) {
  // "C:/a" gives 3, while "C:a", which names no root folder, gives 2.
  if (has_drive_letter(path)) {
    return path.size() > 2 && path[2] == '/' ? 3 : 2;
  }
  if (path.substr(0, 2) == "//") {
    return 2;
  }
  return path.substr(0, 1) == "/" ? 1 : 0;
}

bool is_absolute(std::string_view path) {
  const size_t root = root_length(path);
  // "C:a" has a root of 2 that ends in ':', so it is not absolute; "/x", "//x" and "C:/x" are.
  return root > 0 && path[root - 1] == '/';
}

// `path` with its "." parts and empty parts left out and each ".." taking
// away the part before it.
std::string resolve_dots(std::string_view path) {
  const size_t root = root_length(path);
  std::vector<std::string_view> parts;
  size_t start = root;
  // The <= lets a trailing empty part be visited. start passes size only after the last part.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." at an absolute root is dropped. In a relative path it is kept, as is a ".." after
      // one already kept, so "../../a" stays as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (root == 0) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // For example, "/a/./b//bin/../share" keeps a, b and bin, then ".." drops bin, giving
  // "/a/b/share".
  std::string resolved(path.substr(0, root));
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      resolved += '/';
    }
    resolved += parts[i];
  }
  return resolved;
}

bool needs_escape(unsigned char c) {
  constexpr std::string_view NOT_IN_URLS = "\"#%<>?^`{|}";
  // Control bytes, space, DEL and these marks are escaped. Bytes of 0x80 and above pass, so UTF-8
  // names stay readable.
  return c <= 0x20 || c == 0x7F ||
         NOT_IN_URLS.find(c) != std::string_view::npos;
}

}  // namespace

GuidePlace configured_guide_place() {
  return {TABRIN_GUIDE_FROM_PROGRAM, TABRIN_HELP_DOC_URL,
          TABRIN_GUIDE_BY_PATH != 0};
}

std::string guide_address(
    std::string_view program_path, const GuidePlace& place,
    const std::function<bool(const std::string&)>& is_file) {
  // A path with no "/" has no folder to start from.
  const size_t folder_end = program_path.rfind('/');
  if (place.from_program.empty() || !is_absolute(program_path) ||
      folder_end == std::string_view::npos) {
    return std::string(place.configured_address);
  }
  // Keeps the trailing slash: "/usr/bin/tabrin" gives "/usr/bin/", and "/usr/bin/../share/..."
  // then resolves to "/usr/share/...".
  std::string guide(program_path.substr(0, folder_end + 1));
  guide += place.from_program;
  guide = resolve_dots(guide);
  if (!is_file(guide)) {
    return std::string(place.configured_address);
  }
  return place.names_path ? system_path(guide) : file_url(guide);
}

std::string file_url(std::string_view path) {
  constexpr char HEX[] = "0123456789ABCDEF";
  // "//host/share/a" keeps its two slashes as the URL's own; a drive letter
  // gets the leading "/" that a path from the root has.
  std::string url = path.substr(0, 2) == "//" ? "file:" : "file://";
  if (has_drive_letter(path)) {
    url += '/';
  }
  for (const char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    if (needs_escape(c)) {
      url += '%';
      // The high nibble is written first, then the low one: a space (0x20) becomes %20.
      url += HEX[c >> 4];
      url += HEX[c & 0xF];
    } else {
      url += byte;
    }
  }
  return url;
}

std::string system_path(std::string_view path) {
  std::string written(path);
  if (has_drive_letter(path) || path.substr(0, 2) == "//") {
    for (char& c : written) {
      if (c == '/') {
        c = '\\';
      }
    }
  }
  return written;
}

}  // namespace tabrin
