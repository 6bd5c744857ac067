// The file exports: the system path list, lookups by name, and the few file
// operations the engine needs on the handles it gets back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/core.h"
#include "files/files.h"

namespace kiv {
namespace {

// Paths live under this key, newest first.
constexpr int kSystemPathKey = -2;
// The list that owns every stored system path copy. files_create makes it and files_destroy drops
// it; while it is null, KivSystemPathSet and KivSystemPathClear return 0.
KivList* g_paths = nullptr;

// The system paths, newest first, then the program folder.
std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  // Index 0 is the newest path, so the most recently set path is searched first; a slot that
  // yields null is skipped.
  const int count = KivListGetDataCount(g_paths, kSystemPathKey);
  for (int i = 0; i < count; ++i) {
    if (const auto* path = static_cast<const char*>(KivListGetData(g_paths, kSystemPathKey, i)))
      folders.emplace_back(path);
  }
  // The program folder always comes last, and only when it is not empty.
  const char* program = KivGetFilePath();
  if (program != nullptr && program[0] != 0) folders.emplace_back(program);
  return folders;
}

}  // namespace

bool files_lookup_system(const char* name, const OpenMode& mode, LookupResult* out) {
  return files_lookup(search_folders(), name, mode, out);
}

bool files_create() {
  // A second call keeps the existing list and its paths.
  if (g_paths == nullptr) g_paths = KivListCreate();
  return g_paths != nullptr;
}

void files_destroy() {
  if (g_paths == nullptr) return;
  // The stored copies came from KivMemoryAlloc, so they are freed here before the list itself is
  // released.
  KivSystemPathClear();
  KivListRelease(g_paths);
  g_paths = nullptr;
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivSystemPathSet(const char* path) {
  if (g_paths == nullptr || path == nullptr) return 0;
  // A relative name is placed under the program folder; for example "data\bgm\" with "/opt/game"
  // becomes "/opt/game/data/bgm/", then "/opt/game/data/bgm" once trailing slashes are cut. A lone
  // "/" is kept.
  std::string stored = native_path(path);
  if (!is_absolute_name(path)) stored = join_path(KivGetFilePath(), stored);
  while (stored.size() > 1 && stored.back() == '/') stored.pop_back();
  // KivMemoryAlloc takes an int, so the size plus its terminator must fit in one.
  if (stored.size() >= INT_MAX) return 0;
  auto* copy = static_cast<char*>(KivMemoryAlloc(static_cast<int>(stored.size() + 1), 0));
  if (copy == nullptr) return 0;
  std::memcpy(copy, stored.c_str(), stored.size() + 1);
  // On success the list owns the copy; on failure it is freed here.
  if (!KivListPush(g_paths, copy, kSystemPathKey)) {
    KivMemoryFree(copy);
    return 0;
  }
  return 1;
}

extern "C" int KivSystemPathClear(void) {
  if (g_paths == nullptr) return 0;
  while (void* path = KivListPop(g_paths, kSystemPathKey)) KivMemoryFree(path);
  return 1;
}

extern "C" int KivFileCreate(const char* name, KivFileRange* range) {
  return KivFileCreateEx(name, kKivGenericRead, kKivShareRead, kKivOpenExisting, kKivFileSequentialScan,
                         range);
}

extern "C" int KivFileCreateEx(const char* name, uint32_t access, uint32_t share, uint32_t disposition,
                               uint32_t flags, KivFileRange* range) {
  // Callers that ignore the return value still see an empty range on failure.
  if (range != nullptr) *range = KivFileRange{};
  OpenMode mode;
  if (!open_mode_from(access, disposition, flags, &mode)) return kKivInvalidFile;
  LookupResult result;
  if (!files_lookup(search_folders(), name, mode, &result)) return kKivInvalidFile;
  if (range != nullptr) *range = result.range;
  // For an archive member, pac_find has already moved this descriptor to the member's data.
  return result.fd;
}

extern "C" int KivFileSetFilePointer(int fd, int64_t distance, int move_method) {
  int whence = 0;
  switch (move_method) {
    case kKivFileBegin:
      whence = SEEK_SET;
      break;
    case kKivFileCurrent:
      whence = SEEK_CUR;
      break;
    case kKivFileEnd:
      whence = SEEK_END;
      break;
    default:
      // An unknown method fails without moving the position.
      return 0;
  }
  return ::lseek(fd, static_cast<off_t>(distance), whence) < 0 ? 0 : 1;
}

extern "C" int KivFileGetFullPath(char* out, uint32_t capacity, const char* name) {
  if (out == nullptr) return 0;
  OpenMode mode;
  // Read access with the open-existing disposition is always accepted, so the result needs no
  // check.
  open_mode_from(kKivGenericRead, kKivOpenExisting, 0, &mode);
  LookupResult result;
  if (!files_lookup(search_folders(), name, mode, &result)) return 0;
  ::close(result.fd);
  // A member inside an archive has no path of its own: callers open it
  // through the handle and range instead.
  if (result.in_archive || result.path.size() + 1 > capacity) return 0;
  // Zero-filling the whole buffer supplies the terminator; a 10-byte path needs a capacity of at
  // least 11.
  std::memset(out, 0, capacity);
  std::memcpy(out, result.path.data(), result.path.size());
  return 1;
}

extern "C" int KivFileRead(int fd, void* buffer, uint32_t size) {
  // The count is returned as an int, so larger requests fail with -1.
  if (fd < 0 || size > INT_MAX || (buffer == nullptr && size > 0)) return -1;
  auto* dst = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, dst + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // At end of file the short count is returned; asking for 100 bytes with 40 left gives 40.
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return static_cast<int>(done);
}

extern "C" int KivFileClose(int fd) {
  if (fd < 0) return 0;
  // Linux releases the descriptor even when close is interrupted.
  return ::close(fd) == 0 || errno == EINTR ? 1 : 0;
}

extern "C" int64_t KivFileSize(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  // Unlike the 32-bit range, this is the full size.
  return static_cast<int64_t>(st.st_size);
}
