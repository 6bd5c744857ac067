/*
 * Creates and frees textures in a fixed-size table guarded by a mutex. Create takes the first
 * empty slot, release empties the slot that still holds the texture, and the destructor frees
 * whatever is left. Each texture gets a fresh version from one process-wide counter.
 */
#include "render/texture.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kiv {

// Starts at 1, so a version handed out is never the default 0; relaxed order is enough because
// only distinct values are needed.
uint64_t texture_version_next() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Smallest power of two not below v, capped at 2^30: 5 gives 8, and anything up to 1 gives 1.
int next_pow2(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

TextureTable::TextureTable(int capacity)
    : slots_(capacity > 0 ? static_cast<size_t>(capacity) : 0, nullptr) {}

TextureTable::~TextureTable() {
  for (Texture* t : slots_) {
    if (!t) continue;
    std::free(t->pixels);
    delete t;
  }
}

Texture* TextureTable::create(int width, int height, bool pow2, int max_side, const char* name) {
  if (width <= 0 || height <= 0 || width > max_side || height > max_side) return nullptr;
  const int aw = pow2 ? next_pow2(width) : width;
  const int ah = pow2 ? next_pow2(height) : height;
  const size_t bytes = static_cast<size_t>(aw) * static_cast<size_t>(ah) * 4;
  std::lock_guard<std::mutex> lock(mutex_);
  size_t slot = 0;
  while (slot < slots_.size() && slots_[slot]) ++slot;
  if (slot == slots_.size()) return nullptr;
  auto* pixels = static_cast<uint32_t*>(std::calloc(bytes, 1));
  if (!pixels) return nullptr;
  auto* t = new (std::nothrow) Texture;
  if (!t) {
    std::free(pixels);
    return nullptr;
  }
  t->width = width;
  t->height = height;
  t->alloc_width = aw;
  t->alloc_height = ah;
  t->pixels = pixels;
  t->slot = static_cast<int>(slot);
  t->version = texture_version_next();
  if (name) {
    std::strncpy(t->name, name, kTextureNameSize - 1);
    t->name[kTextureNameSize - 1] = 0;
  }
  slots_[slot] = t;
  return t;
}

void TextureTable::release(Texture* t) {
  if (!t) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The slot is cleared only if it still points at this texture; the pixels and the object are
    // freed either way.
    if (t->slot >= 0 && static_cast<size_t>(t->slot) < slots_.size() && slots_[t->slot] == t)
      slots_[t->slot] = nullptr;
  }
  std::free(t->pixels);
  delete t;
}

int TextureTable::live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const Texture* t : slots_) n += t ? 1 : 0;
  return n;
}

}  // namespace kiv
