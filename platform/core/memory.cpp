// The counting allocator and the shared work buffer for whole-file loads.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "kiv.h"

namespace kiv {
namespace {

// The balance is only a diagnostic, but allocations come from every thread.
std::atomic<int> g_live_blocks{0};
std::atomic<bool> g_counting{false};
void* g_pool = nullptr;

}  // namespace

void memory_begin() {
  g_live_blocks = 0;
  g_counting = true;
}

void memory_end(bool debug, int expected_live) {
  const int leaked = g_live_blocks.load() - expected_live;
  if (debug && leaked > 0) {
    char line[128];
    std::snprintf(line, sizeof(line), "メモリの解放忘れが %d 個あります", leaked);
    log_line(line);
  }
  g_counting = false;
  std::free(g_pool);
  g_pool = nullptr;
}

bool memory_pool_create() {
  if (g_pool == nullptr) g_pool = std::malloc(kMemoryPoolSize);
  return g_pool != nullptr;
}

int memory_live_count() { return g_live_blocks.load(); }

void* memory_pool_read(int fd, int64_t size, int64_t limit) {
  if (g_pool == nullptr || fd < 0 || size < 0 || size > limit || size > kMemoryPoolSize) return nullptr;
  auto* out = static_cast<char*>(g_pool);
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, static_cast<size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;  // error or the file is shorter than announced
    done += got;
  }
  return g_pool;
}

}  // namespace kiv

extern "C" void* KivMemoryAlloc(int size, uint32_t flags) {
  if (size < 0) return nullptr;
  // A zero-sized request still gets a distinct block, so null always means failure.
  void* block = std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
  if (block == nullptr) {
    kiv::debug_out("MemoryAllocFail...\n");
    return nullptr;
  }
  if (kiv::g_counting) ++kiv::g_live_blocks;
  if (flags & 1) std::memset(block, 0, size == 0 ? 1 : static_cast<size_t>(size));
  return block;
}

extern "C" void KivMemoryFree(const void* block) {
  if (block == nullptr) return;
  if (kiv::g_counting) --kiv::g_live_blocks;
  std::free(const_cast<void*>(block));
}

extern "C" void* GetMemoryPool(int* size) {
  if (size != nullptr) *size = kiv::g_pool != nullptr ? kiv::kMemoryPoolSize : 0;
  return kiv::g_pool;
}
