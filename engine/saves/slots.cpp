// Slot files in the save folder. Every change to them keeps a slot's data
// whole: writes go through a temporary file that is renamed over the slot,
// swaps never rename onto a file that exists, and a copy keeps its source's
// dates so that menus show when the game was saved, not when it was copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "saves/internal.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr const char* kSwapName = "save_tmp.dat";

std::string folder_path(EngineContext& ctx, const char* name) {
  std::string path = ctx.data.save_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// rename() that never replaces what is at the target.
bool rename_no_replace(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// A free name for a leftover of an earlier swap, so that it is never lost.
std::string aside_name(EngineContext& ctx) {
  for (int n = 1; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "save_tmp.%03d.dat", n);
    std::string path = folder_path(ctx, name);
    if (!exists(path)) return path;
  }
  return {};
}

}  // namespace

bool slot_in_range(int slot) { return slot >= kContinueSlot && slot < kSaveSlotCount; }

std::string slot_file_name(int slot) {
  if (slot == kContinueSlot) return "continue.dat";
  if (!slot_in_range(slot)) return {};
  char name[16];
  std::snprintf(name, sizeof name, "save%03d.dat", slot);
  return name;
}

std::string slot_path(EngineContext& ctx, int slot) {
  const std::string name = slot_file_name(slot);
  return name.empty() ? std::string() : folder_path(ctx, name.c_str());
}

bool read_slot_file(const std::string& path, std::vector<uint8_t>* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= format::kSnapshotCapacity;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      const ssize_t n = read(fd, out->data() + done, out->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == out->size();
  }
  close(fd);
  return ok;
}

bool slot_time(const std::string& path, std::tm* out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const time_t t = st.st_mtim.tv_sec;
  return localtime_r(&t, out) != nullptr;
}

FileWrite write_slot_file(const std::string& path, const std::string& bytes) {
  return write_file_whole(path, bytes.data(), bytes.size());
}

bool move_slot_files(EngineContext& ctx, int from, int to) {
  const std::string from_path = slot_path(ctx, from);
  const std::string to_path = slot_path(ctx, to);
  const std::string swap = folder_path(ctx, kSwapName);
  // A swap file left by an interrupted swap holds a slot's data: it is kept
  // under a name of its own rather than overwritten.
  if (exists(swap)) {
    const std::string aside = aside_name(ctx);
    if (aside.empty() || !rename_no_replace(swap, aside)) return false;
  }
  const bool to_out = rename_no_replace(to_path, swap);
  bool from_in = false;
  if (from != kContinueSlot) from_in = rename_no_replace(from_path, to_path);
  const bool to_in = to_out && rename_no_replace(swap, from_path);
  // to's data never stays under the swap name: back to its own name when
  // that is free, else it stays there, whole, and the swap reports failure.
  if (to_out && !to_in) rename_no_replace(swap, to_path);
  // The newest slot follows its file.
  int& newest = ctx.system.newest_slot;
  if (newest == to && to_in)
    newest = from;
  else if (newest == from && from_in)
    newest = to;
  return to_out && to_in && (from == kContinueSlot || from_in);
}

bool copy_slot_file(EngineContext& ctx, int to, int from) {
  const std::string from_path = slot_path(ctx, from);
  const std::string to_path = slot_path(ctx, to);
  std::vector<uint8_t> bytes;
  struct stat st {};
  if (stat(from_path.c_str(), &st) != 0 || !read_slot_file(from_path, &bytes)) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return write_file_whole(to_path, bytes.data(), bytes.size(), times) == FileWrite::kWritten;
}

bool write_slot_lock(const std::string& path, uint32_t value) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_size >= 4;
  if (ok) {
    uint8_t word[4];
    store_u32(word, value);
    ok = pwrite(fd, word, 4, 0) == 4;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(fd, times);
  }
  return close(fd) == 0 && ok;
}

}  // namespace rovel
