// Sprites from image files: whole images (GE, BMP, TGA), difference images
// over their base, and records that carry only an image's geometry.
#include <climits>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "render/device.h"
#include "format/image_codec.h"
#include "render/render.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

namespace kiv {
namespace {

int32_t cell_size(uint32_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

void load_error(RenderDevice* d, const char* reader_message) {
  if (reader_message) debug_out(reader_message);
  debug_out(d->is_3d() ? "error OlgLoad : LoadMemory \n" : "error LoadMemory \n");
}

// Opens a game file through the file lookup and reads it whole into the
// work buffer; null when it is missing, unreadable or larger than 16 MiB.
const uint8_t* read_whole(const char* name, size_t* size) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return nullptr;
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  void* data = memory_pool_read(fd, length, static_cast<int64_t>(kImageFileLimit));
  KivFileClose(fd);
  if (!data) return nullptr;
  *size = static_cast<size_t>(length);
  return static_cast<const uint8_t*>(data);
}

// Reads up to `want` bytes from the start of a game file.
size_t read_head(const char* name, uint8_t* out, size_t want) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return 0;
  size_t got = 0;
  while (got < want) {
    const int n = KivFileRead(fd, out + got, static_cast<uint32_t>(want - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  KivFileClose(fd);
  return got;
}

KivSprite* load_pgd(KivRenderList* list, const uint8_t* data, size_t size, int priority) {
  PgdHeader header;
  std::vector<uint32_t> diff;
  // The difference is unpacked before the base is read: both go through the
  // same work buffer.
  if (!pgd_header(data, size, &header) || !pgd_unpack(data, size, header, &diff)) {
    debug_out("error LoadMemory \n");
    return nullptr;
  }
  size_t base_size = 0;
  const uint8_t* base = read_whole(header.base, &base_size);
  if (!base || is_pgd(base, base_size)) return nullptr;
  KivSprite* s = KivSpriteLoadMemory(list, header.base, base, static_cast<int>(base_size), priority);
  if (!s) return nullptr;
  Texture* t = s->texture;
  if (!pgd_apply(header, diff, t->pixels, t->alloc_width, t->width, t->height)) {
    debug_out("error LoadMemory \n");
    KivSpriteRelease(list, s);
    return nullptr;
  }
  t->touch();
  render_changed();
  return s;
}

}  // namespace
}  // namespace kiv

using namespace kiv;

extern "C" KivSprite* KivSpriteLoadMemory(KivRenderList* list, const char* name, const void* data, int size,
                                          int priority) {
  RenderDevice* d = render_device();
  if (!list || !data || !d) return set_last_error(kErrorInvalidHandle), nullptr;
  if (size <= 0) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t length = static_cast<size_t>(size);
  if (is_ge(bytes, length)) {
    GeHeader header;
    if (!ge_header(bytes, length, &header)) return load_error(d, nullptr), nullptr;
    Texture* t = texture_create(static_cast<int>(header.width), static_cast<int>(header.height), name);
    if (!t) return load_error(d, nullptr), nullptr;
    thread_local std::vector<uint8_t> scratch;
    const bool ok = ge_decode(bytes, length, header, t->pixels, t->alloc_width, &scratch);
    // Methods 1 and 2 unpack whole (3.5 MiB for a screen-sized picture):
    // so large a scratch does not stay with the thread.
    if (scratch.capacity() > (1u << 20)) std::vector<uint8_t>().swap(scratch);
    if (!ok) {
      texture_release(t);
      return load_error(d, nullptr), nullptr;
    }
    KivSprite* s =
        sprite_attach(list, t, cell_size(header.cell_width), cell_size(header.cell_height), priority);
    if (!s) return nullptr;
    s->x = static_cast<float>(header.x);
    s->y = static_cast<float>(header.y);
    return s;
  }
  const char* message = nullptr;
  DibInfo info;
  if (!dib_info(bytes, length, d->image_reader(), &info, &message)) return load_error(d, message), nullptr;
  Texture* t = texture_create(info.width, info.height, name);
  if (!t) return load_error(d, nullptr), nullptr;
  if (!dib_decode(bytes, length, d->image_reader(), t->pixels, t->alloc_width, &message)) {
    texture_release(t);
    return load_error(d, message), nullptr;
  }
  return sprite_attach(list, t, info.width, info.height, priority);
}

extern "C" KivSprite* KivSpriteLoad(KivRenderList* list, const char* name, int priority) {
  if (!list || !name) return set_last_error(kErrorInvalidHandle), nullptr;
  size_t size = 0;
  const uint8_t* data = read_whole(name, &size);
  if (!data || size == 0 || size > INT_MAX) return nullptr;
  if (is_pgd(data, size)) return load_pgd(list, data, size, priority);
  return KivSpriteLoadMemory(list, name, data, static_cast<int>(size), priority);
}

extern "C" KivSprite* KivSpriteInfoCreate(const char* name, int width, int height, int priority) {
  if (!name) return sprite_record(width, height, width, height, priority);
  uint8_t head[kGeometryReadSize];
  size_t got = read_head(name, head, sizeof(head));
  if (got == 0) return nullptr;
  if (is_pgd(head, got)) {
    // A difference image has the geometry of its base (PGD2 and PGD3 alike).
    PgdHeader pgd;
    if (!pgd_header(head, got, &pgd)) return nullptr;
    got = read_head(pgd.base, head, sizeof(head));
  }
  ImageGeometry g;
  if (!image_geometry(head, got, &g)) return nullptr;
  KivSprite* s = sprite_record(g.width, g.height, g.cell_width, g.cell_height, priority);
  if (!s) return nullptr;
  s->x = g.x;
  s->y = g.y;
  return s;
}
