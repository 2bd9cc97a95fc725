// The parts of a path: the folder part, with its last slash, and the base
// name after it. Nothing here allocates: safe in signal handlers.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the folder part of `path` with its slash; 0 when the path
// names no folder ("SMKE.ROM").
inline size_t folderLength(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// What follows the last slash: "a/b.rom" gives "b.rom".
inline std::string_view baseName(std::string_view path) {
  return path.substr(folderLength(path));
}
inline const char* baseName(const char* path) {
  return path + folderLength(path);
}

}  // namespace platform
