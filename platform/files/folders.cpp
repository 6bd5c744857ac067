// Folder utilities for the other parts of the library (logs, saves,
// settings). They take the game's names, like the lookup.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/files.h"
#include "format/names.h"

namespace kiv {

namespace {
constexpr size_t kMaxFolderPath = 260;
}

bool folder_create_tree(const char* path) {
  if (path == nullptr || !is_absolute_name(path) || std::strlen(path) > kMaxFolderPath) return false;
  const std::string target = native_path(path);
  std::string at = "/";
  size_t pos = 0;
  while (pos < target.size()) {
    size_t slash = target.find('/', pos);
    if (slash == std::string::npos) slash = target.size();
    const std::string level = target.substr(pos, slash - pos);
    pos = slash + 1;
    if (level.empty()) continue;
    std::string next = join_path(at, level);
    // A level that exists in another letter case is that level: a second
    // folder differing only in case would split the game's files.
    std::string real;
    if (resolve_folder(next, &real)) {
      at = std::move(real);
      continue;
    }
    if (::mkdir(next.c_str(), 0777) != 0) {
      struct stat st;
      if (errno != EEXIST || ::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    at = std::move(next);
  }
  return true;
}

int path_exists(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  std::string real;
  if (!resolve_path(native_path(path), &real)) return 0;
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool extension_is(const char* name, const char* extension) {
  if (name == nullptr || extension == nullptr) return false;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  return rovel::format::upper(dot + 1) == rovel::format::upper(extension);
}

}  // namespace kiv
