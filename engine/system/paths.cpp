#include "system/paths.h"

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "context.h"
#include "format/sjis.h"
#include "system/system.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// The Shift-JIS name with '/' separators, "." parts and empty parts gone.
// False for "..", a drive letter, an empty name or a NUL inside a character.
bool normalise(const char* name, std::string* out, bool* absolute) {
  if (!name || !*name) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') return false;
  std::string mapped;
  for (size_t i = 0; p[i]; ++i) {
    if (format::is_lead_byte(p[i])) {
      if (!p[i + 1]) return false;
      mapped += static_cast<char>(p[i]);
      mapped += static_cast<char>(p[++i]);
    } else {
      mapped += p[i] == 0x5C ? '/' : static_cast<char>(p[i]);
    }
  }
  *absolute = mapped[0] == '/';
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= mapped.size()) {
    // Parts end at '/' bytes; a '/' is never a trail byte, so splitting the
    // bytes is safe.
    size_t end = mapped.find('/', at);
    if (end == std::string::npos) end = mapped.size();
    const std::string part = mapped.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.push_back(part);
  }
  if (parts.empty()) return false;
  std::string joined = *absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
  *out = joined;
  return true;
}

bool real_folder(const std::string& path, std::string* out) {
  if (path.empty()) return false;
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *out = buffer;
  return true;
}

// `path` is `root` or lies under it; `strictly`: only under it. A script
// writes strictly inside its folders: the folder itself renamed or deleted
// would take everything in it along (the save folder moved into the
// temporary folder is gone at exit, and every save with it).
bool inside(const std::string& path, const std::string& root, bool strictly = false) {
  std::string real_root;
  if (!real_folder(root, &real_root)) return false;
  if (path == real_root) return !strictly;
  if (real_root == "/") return true;
  return path.size() > real_root.size() && path.compare(0, real_root.size(), real_root) == 0 &&
         path[real_root.size()] == '/';
}

// The native absolute path of a normalised name, its parent folder resolved;
// false when the parent does not exist or the name is a symbolic link.
bool resolve_native(const std::string& base, const std::string& normalised, bool absolute, std::string* out) {
  std::string utf8;
  if (!cp932_to_utf8(normalised, &utf8)) return false;
  const std::string full = absolute ? utf8 : base + "/" + utf8;
  const size_t slash = full.rfind('/');
  const std::string parent = slash == 0 ? "/" : full.substr(0, slash);
  const std::string leaf = full.substr(slash + 1);
  std::string real_parent;
  if (!real_folder(parent, &real_parent)) return false;
  const std::string result = (real_parent == "/" ? "" : real_parent) + "/" + leaf;
  struct stat st;
  if (lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  *out = result;
  return true;
}

void refuse(const char* command, const char* name) { vm_print(0, "%s : path refused [%s]", command, name); }

}  // namespace

bool cp932_to_utf8(const std::string& in, std::string* out) { return format::cp932_to_utf8(in, out); }
bool utf8_to_cp932(const std::string& in, std::string* out) { return format::utf8_to_cp932(in, out); }

std::string program_folder_path() {
  const char* folder = system_platform().program_folder();
  std::string path = folder ? folder : "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string temp_folder_path(EngineContext& ctx) {
  UtilityRegion& s = ctx.utility;
  if (s.temp_folder[0]) return s.temp_folder;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/rovel-XXXXXX";
  if (pattern.size() >= sizeof(s.temp_folder)) pattern = "/tmp/rovel-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return "";  // mkdtemp makes it 0700
  std::snprintf(s.temp_folder, sizeof(s.temp_folder), "%s", buffer.data());
  return s.temp_folder;
}

namespace {
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

void temp_folder_remove(EngineContext& ctx) {
  UtilityRegion& s = ctx.utility;
  if (!s.temp_folder[0]) return;
  nftw(s.temp_folder, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  s.temp_folder[0] = 0;
}

bool script_write_path(EngineContext& ctx, const char* name, const char* command, std::string* out) {
  std::string normalised;
  bool absolute = false;
  std::string native;
  const std::string save = ctx.data.save_folder;
  if (!normalise(name, &normalised, &absolute) || !resolve_native(save, normalised, absolute, &native) ||
      !(inside(native, save, true) ||
        (ctx.utility.temp_folder[0] && inside(native, ctx.utility.temp_folder, true)))) {
    refuse(command, name ? name : "");
    return false;
  }
  *out = native;
  return true;
}

bool script_read_name(EngineContext& ctx, const char* name, const char* command, std::string* out) {
  std::string normalised;
  bool absolute = false;
  if (!normalise(name, &normalised, &absolute)) {
    refuse(command, name ? name : "");
    return false;
  }
  if (absolute) {
    std::string native;
    const std::string save = ctx.data.save_folder;
    const bool allowed = resolve_native(save, normalised, true, &native) &&
                         (inside(native, save) || inside(native, program_folder_path()) ||
                          (ctx.utility.temp_folder[0] && inside(native, ctx.utility.temp_folder)));
    if (!allowed) {
      refuse(command, name);
      return false;
    }
  }
  *out = normalised;
  return true;
}

}  // namespace rovel
