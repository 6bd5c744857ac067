// The file lookup: a name is searched folder by folder, first as a loose file
// and then as a member of the archive named after the folder.
//
// Game names are Shift-JIS with Windows separators and were written for a
// file system that ignores letter case. Here names on disk keep their case
// and may be UTF-8, so a folder's entries are matched through their upper-
// cased code page 932 form; what a folder holds is cached per folder and
// checked against the folder's modification time.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "files/archive.h"
#include "files/files.h"
#include "format/names.h"

namespace kiv {
namespace {

using rovel::format::file_part;
using rovel::format::is_lead_byte;
using rovel::format::upper;

bool is_drive_form(const char* name) {
  const auto c = static_cast<unsigned char>(name[0]);
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

// The code page 932 form of a UTF-8 name; false when it has none. Called
// with the listing lock held, which also guards the converter's state.
bool utf8_to_cp932(const std::string& text, std::string* out) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string result(text.size() + 8, '\0');  // never longer than the UTF-8 form
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* dst = result.data();
  size_t out_left = result.size();
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return false;
  result.resize(result.size() - out_left);
  *out = std::move(result);
  return true;
}

bool has_high_byte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// What one folder holds, by matching key.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  // A listing taken in the same clock tick as the folder's last change can
  // miss a later change of that tick (the time would not move): it is never
  // reused.
  bool settled = false;
  std::unordered_map<std::string, std::string> names;  // key -> name on disk
};

std::mutex g_listing_mutex;
std::unordered_map<std::string, Listing> g_listings;
constexpr size_t kMaxListings = 256;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool read_listing(const std::string& folder, const struct stat& st, Listing* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  // Sorted, so that of two names differing only in case the same one wins
  // every time.
  std::sort(names.begin(), names.end());
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->modified = st.st_mtim;
  out->settled = earlier(st.st_mtim, now);
  out->names.clear();
  for (const std::string& name : names) {
    out->names.emplace(upper(name), name);
    std::string cp932;
    if (has_high_byte(name) && utf8_to_cp932(name, &cp932) && cp932 != name)
      out->names.emplace(upper(cp932), name);
  }
  return true;
}

// The name on disk in `folder` whose key is `key` (upper-cased, code page
// 932).
bool find_entry(const std::string& folder, const std::string& key, std::string* real) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(g_listing_mutex);
  auto it = g_listings.find(folder);
  if (it == g_listings.end() || !it->second.settled || it->second.device != st.st_dev ||
      it->second.inode != st.st_ino || !same_time(it->second.modified, st.st_mtim)) {
    Listing fresh;
    if (!read_listing(folder, st, &fresh)) return false;
    if (it == g_listings.end()) {
      if (g_listings.size() >= kMaxListings) g_listings.clear();
      it = g_listings.emplace(folder, std::move(fresh)).first;
    } else {
      it->second = std::move(fresh);
    }
  }
  const auto match = it->second.names.find(key);
  if (match == it->second.names.end()) return false;
  *real = match->second;
  return true;
}

bool stat_is(const std::string& path, bool folder) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : true);
}

bool resolve(const std::string& path, bool last_is_folder, std::string* real) {
  if (stat_is(path, last_is_folder)) {
    *real = path;
    return true;
  }
  // Level by level from the root (or the working folder); '/' never occurs
  // inside a double-byte character, so splitting at it is safe.
  std::string at = path.starts_with('/') ? "/" : ".";
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string level = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (level.empty()) continue;
    const bool want_folder = last_is_folder || pos < path.size();
    std::string next = join_path(at, level);
    if (level != "." && level != ".." && !stat_is(next, want_folder)) {
      std::string found;
      if (!find_entry(at, upper(level), &found)) return false;
      next = join_path(at, found);
      if (!stat_is(next, want_folder)) return false;
    }
    at = std::move(next);
  }
  *real = std::move(at);
  return true;
}

// Opens a regular file; a folder or anything else is no file to read.
int open_regular(const std::string& path, int flags, uint64_t* size) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

struct Request {
  std::string spelling;  // the file part as the caller wrote it
  std::string member;    // the same, upper-cased: the matching key
};

// Searches one folder. Returns true when the name was found there.
bool search_folder(const std::string& folder, const Request& request, const OpenMode& mode,
                   LookupResult* out) {
  std::string real_folder;
  if (resolve_folder(folder, &real_folder)) {
    // The caller's spelling first, then any case; a file that exists in no
    // case is created (when the disposition allows) as the caller spelled it.
    std::string path = join_path(real_folder, request.spelling);
    std::string found;
    if (!stat_is(path, false) && find_entry(real_folder, request.member, &found))
      path = join_path(real_folder, found);
    uint64_t size = 0;
    const int fd = open_regular(path, mode.flags, &size);
    if (fd >= 0) {
      // The range holds 32 bits; KivFileSize tells a larger file's true size.
      const auto shown = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
      if (mode.advice != 0) posix_fadvise(fd, 0, 0, mode.advice);
      out->fd = fd;
      out->range = {0, shown, shown};
      out->in_archive = false;
      out->path = std::move(path);
      return true;
    }
  }

  // The archive beside the folder, named after it.
  const size_t slash = folder.rfind('/');
  const std::string base = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  if (!resolve_folder(parent, &parent)) return false;
  std::string archive = join_path(parent, base + ".pac");
  std::string found;
  if (!stat_is(archive, false)) {
    if (!find_entry(parent, upper(base + ".pac"), &found)) return false;
    archive = join_path(parent, found);
  }
  uint64_t archive_size = 0;
  const int fd = open_regular(archive, O_RDONLY, &archive_size);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  KivFileRange range{};
  if (!pac_find(fd, request.member, &range)) {
    ::close(fd);
    return false;
  }
  out->fd = fd;
  out->range = range;
  out->in_archive = true;
  out->path = std::move(archive);
  return true;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool is_absolute_name(const char* name) {
  return name[0] == '/' || (name[0] == '\\' && name[1] == '\\') || is_drive_form(name);
}

std::string native_path(const char* name) {
  std::string out;
  size_t i = is_drive_form(name) ? 2 : 0;
  const size_t n = std::strlen(name);
  out.reserve(n);
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (is_lead_byte(c) && i + 1 < n) {
      out += name[i];
      out += name[++i];
    } else {
      out += c == '\\' ? '/' : name[i];
    }
  }
  return out;
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool resolve_folder(const std::string& path, std::string* real) { return resolve(path, true, real); }
bool resolve_path(const std::string& path, std::string* real) { return resolve(path, false, real); }

bool open_mode_from(uint32_t access, uint32_t disposition, uint32_t flags, OpenMode* out) {
  const bool read = (access & kKivGenericRead) != 0;
  const bool write = (access & kKivGenericWrite) != 0;
  OpenMode mode;
  mode.flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case kKivCreateNew:
      mode.flags |= O_CREAT | O_EXCL;
      mode.creates = true;
      break;
    case kKivCreateAlways:
      mode.flags |= O_CREAT | O_TRUNC;
      mode.creates = true;
      break;
    case kKivOpenExisting:
      break;
    case kKivOpenAlways:
      mode.flags |= O_CREAT;
      mode.creates = true;
      break;
    case kKivTruncateExisting:
      // Linux would empty a file opened read-only; the traditional call
      // refuses.
      if (!write) return false;
      mode.flags |= O_TRUNC;
      break;
    default:
      return false;
  }
  if (flags & kKivFileSequentialScan) {
    mode.advice = POSIX_FADV_SEQUENTIAL;
  } else if (flags & kKivFileRandomAccess) {
    mode.advice = POSIX_FADV_RANDOM;
  }
  *out = mode;
  return true;
}

bool files_lookup(const std::vector<std::string>& folders, const char* name, const OpenMode& mode,
                  LookupResult* out) {
  *out = LookupResult();
  if (name == nullptr) return false;
  const std::string path = native_path(name);
  Request request;
  request.spelling = file_part(path);
  if (request.spelling.empty() || request.spelling.size() > kMaxMemberName) return false;
  request.member = upper(request.spelling);

  if (is_absolute_name(name)) {
    const std::string folder = path.substr(0, path.size() - request.spelling.size());
    return search_folder(without_trailing_slashes(folder), request, mode, out);
  }
  // A relative name that may be created is created in the first folder
  // whose level exists, normally the newest system path: writers use
  // absolute names.
  for (const std::string& folder : folders) {
    if (!folder.empty() && search_folder(without_trailing_slashes(folder), request, mode, out)) return true;
  }
  return false;
}

int files_find(const std::vector<std::string>& folders, const char* name, KivFileRange* range) {
  OpenMode mode;
  open_mode_from(kKivGenericRead, kKivOpenExisting, kKivFileSequentialScan, &mode);
  LookupResult result;
  const bool found = files_lookup(folders, name, mode, &result);
  if (range != nullptr) *range = found ? result.range : KivFileRange{};
  return found ? result.fd : -1;
}

}  // namespace kiv
