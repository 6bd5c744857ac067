// File lookup internals shared by the pieces of the library: game names in
// Linux form, folders found without regard to letter case, and the folder
// utilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/lookup.h"
#include "kiv.h"

namespace kiv {

// The longest file part (name and extension) a lookup accepts.
constexpr size_t kMaxMemberName = 259;

// "X:\..." (drive letter, colon, separator), "\\..." and "/..." are
// absolute; a single leading '\' is not.
bool is_absolute_name(const char* name);

// The game's name in Linux form: '\' becomes '/', except a 0x5C that is the
// second byte of a double-byte character, and the drive of "X:\..." is
// dropped (the drive's root is the file system's root).
std::string native_path(const char* name);

// `folder` with `name` below it.
std::string join_path(const std::string& folder, const std::string& name);

// The on-disk spelling of `path` (Linux form): each level that does not
// exist as written is matched without regard to letter case, also against
// UTF-8 names whose code page 932 form matches. False when a level is
// missing or (for a folder) is not a folder.
bool resolve_folder(const std::string& path, std::string* real);
// Same for a path whose last level may be anything.
bool resolve_path(const std::string& path, std::string* real);

// How KivFileCreateEx opens files, from its traditional values.
struct OpenMode {
  int flags = 0;         // open(2) flags without O_CLOEXEC
  bool creates = false;  // the disposition may create the file
  int advice = 0;        // posix_fadvise advice for loose files
};
// False for an unknown disposition, or for emptying a file without write
// access.
bool open_mode_from(uint32_t access, uint32_t disposition, uint32_t flags, OpenMode* out);

struct LookupResult {
  int fd = -1;
  KivFileRange range{};
  bool in_archive = false;
  std::string path;  // the loose file on disk, or the archive holding the member
};
// The lookup behind KivFileCreateEx and KivFileGetFullPath over an explicit
// folder list (Linux paths, searched in order; an absolute name searches only its own
// folder). False when the name is found nowhere.
bool files_lookup(const std::vector<std::string>& folders, const char* name, const OpenMode& mode,
                  LookupResult* out);
// The same over the system paths and the program folder, as KivFileCreateEx
// searches them.
bool files_lookup_system(const char* name, const OpenMode& mode, LookupResult* out);

// ---- folder utilities (folders.cpp) ----

// Creates each missing level of an absolute folder path of at most 260
// bytes; levels that exist in any letter case are used as they are.
bool folder_create_tree(const char* path);
// 0 missing, 1 file, 2 folder.
int path_exists(const char* path);
// Whether the text after the last '.' of `name` equals `extension` (given
// without its dot), ASCII letters in either case.
bool extension_is(const char* name, const char* extension);

}  // namespace kiv
