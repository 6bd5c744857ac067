// Texture objects and the texture table. Every sprite owns one texture; its
// pixels live in memory and are the authoritative copy: locks, fills and
// filters write them and mark them dirty, and the OpenGL device uploads what
// is dirty during the render pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kiv {

constexpr int kTextureNameSize = 32;
constexpr int kSoftTextureSideLimit = 8192;

struct Texture {
  int width = 0;  // image size; KivSpriteSetInfo may shrink it
  int height = 0;
  int alloc_width = 0;  // the pixel rows: power-of-two on the OpenGL device
  int alloc_height = 0;
  uint32_t* pixels = nullptr;  // alloc_width x alloc_height, zero-filled at creation
  char name[kTextureNameSize] = {};
  int slot = -1;
  std::atomic<bool> dirty{true};
  // Changes with every write and differs between textures: the software
  // device tells from it whether a sprite's pixels changed since a frame.
  std::atomic<uint64_t> version{0};
  // Kept by the OpenGL device on the frame thread.
  unsigned gl_name = 0;
  int gl_width = 0;
  int gl_height = 0;

  size_t pixel_count() const { return static_cast<size_t>(alloc_width) * static_cast<size_t>(alloc_height); }
  void touch();
};

// A number never handed out before.
uint64_t texture_version_next();
inline void Texture::touch() {
  version.store(texture_version_next(), std::memory_order_relaxed);
  dirty.store(true, std::memory_order_release);
}

// A fixed number of entries (the start parameters' texture capacity); the
// first free one is taken, and a full table refuses.
class TextureTable {
 public:
  explicit TextureTable(int capacity);
  ~TextureTable();
  TextureTable(const TextureTable&) = delete;
  TextureTable& operator=(const TextureTable&) = delete;

  // A zero-filled texture of width x height with rows rounded up to powers
  // of two when `pow2`. Null for a size outside 1..max_side, a full table or
  // no memory. The name is a label only: at most 31 bytes are kept.
  Texture* create(int width, int height, bool pow2, int max_side, const char* name);
  void release(Texture* texture);
  int live() const;
  int capacity() const { return static_cast<int>(slots_.size()); }

 private:
  mutable std::mutex mutex_;
  std::vector<Texture*> slots_;
};

int next_pow2(int v);

}  // namespace kiv
