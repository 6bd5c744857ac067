// Sprite transitions: a handle takes over the drawing of an incoming and an
// outgoing sprite through a render node of its own (their own nodes draw
// nothing while their transition field is set), fades one into the other
// and reports when the time is up; cancelling gives the incoming sprite back
// to its node and releases the outgoing one.
//
// Type 1, the cross-fade, is the only type drawn. With both sprites the two
// pictures are mixed on the CPU into one image the handle owns, centred on
// each other, and that image is drawn in the incoming sprite's place; both
// devices draw the same image, so they show the same picture. The mix keeps
// the layer's own transparency: the two pictures share the incoming
// sprite's alpha between them rather than each bringing its own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "kiv.h"
#include "render/device.h"
#include "render/render.h"
#include "render/sprite.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

struct KivTransition {
  int32_t type;
  int32_t state;  // 0 idle, 1 running, 2 finished (drawing on until cancelled)
  KivRenderList* list;
  KivSprite* incoming;
  KivSprite* outgoing;
  int32_t reserved;
  int32_t duration;
  uint32_t start;
  // Kept by the library beside the record the handle stands for.
  KivRenderNode* node;
  kiv::Texture* mixed;  // the cross-faded picture of two sprites
};

namespace kiv {
namespace {

constexpr int kErrorInvalidFunction = 1;
constexpr int32_t kCrossFade = 1;

int source_width(const KivSprite* s) { return std::max(0, s->source.right - s->source.left); }
int source_height(const KivSprite* s) { return std::max(0, s->source.bottom - s->source.top); }

// The pixel of a sprite's source rectangle at (x, y) of that rectangle; 0
// outside its texture.
uint32_t source_pixel(const KivSprite* s, int x, int y) {
  const Texture* t = s->texture;
  if (!t || !t->pixels) return 0;
  const int64_t px = int64_t{s->source.left} + x, py = int64_t{s->source.top} + y;
  if (px < 0 || py < 0 || px >= t->alloc_width || py >= t->alloc_height) return 0;
  return t->pixels[py * t->alloc_width + px];
}

// One texel tinted by its sprite's colour, as a draw multiplies it.
uint32_t tinted(uint32_t texel, uint32_t colour) {
  uint32_t p = texel & 0xFF000000u;
  for (int c = 0; c < 24; c += 8) p |= ((texel >> c & 0xFF) * (colour >> c & 0xFF) + 127) / 255 << c;
  return p;
}

// Both pictures mixed into the handle's image, of the larger width and
// height, each picture centred in it. The incoming picture is weighed by its
// alpha `in_weight`, the outgoing one by `out_weight`; the two weights add
// up to the layer's own alpha, so where both pictures are solid the mix is
// exactly as transparent as the layer, and at either end it is the one
// picture as it draws itself (nothing jumps when the fade ends). Colours
// cross over by the share each picture has of the pixel; each keeps its own
// sprite's tint. The image is drawn at full colour. False when there is
// nothing to draw into.
bool mix_pictures(KivTransition* h, uint32_t in_weight, uint32_t out_weight, int* width, int* height) {
  const KivSprite* in = h->incoming;
  const KivSprite* out = h->outgoing;
  const int wi = source_width(in), hi = source_height(in), wo = source_width(out), ho = source_height(out);
  const int w = std::max(wi, wo), hgt = std::max(hi, ho);
  if (w <= 0 || hgt <= 0) return false;
  if (!h->mixed || h->mixed->width != w || h->mixed->height != hgt) {
    if (h->mixed) texture_release(h->mixed);
    h->mixed = texture_create(w, hgt, "&Transition");
    if (!h->mixed) return false;
  }
  Texture* t = h->mixed;
  const int ix = (w - wi) >> 1, iy = (hgt - hi) >> 1, ox = (w - wo) >> 1, oy = (hgt - ho) >> 1;
  for (int y = 0; y < hgt; ++y) {
    uint32_t* row = t->pixels + static_cast<size_t>(y) * t->alloc_width;
    for (int x = 0; x < w; ++x) {
      const bool has_i = x >= ix && x < ix + wi && y >= iy && y < iy + hi;
      const bool has_o = x >= ox && x < ox + wo && y >= oy && y < oy + ho;
      const uint32_t ip = has_i ? source_pixel(in, x - ix, y - iy) : 0;
      const uint32_t op = has_o ? source_pixel(out, x - ox, y - oy) : 0;
      // Each picture's share of the pixel, in 255ths of 255ths.
      const uint32_t si = (ip >> 24) * in_weight, so = (op >> 24) * out_weight;
      const uint32_t sum = si + so;
      uint32_t p = 0;
      if (sum) {
        const uint32_t a = std::min<uint32_t>(255, (sum + 127) / 255);
        if (!so) {
          p = tinted(ip, in->colour) & 0x00FFFFFFu;
        } else if (!si) {
          p = tinted(op, out->colour) & 0x00FFFFFFu;
        } else {
          const uint32_t ic = tinted(ip, in->colour), oc = tinted(op, out->colour);
          for (int c = 0; c < 24; c += 8)
            p |= static_cast<uint32_t>(
                     (uint64_t{ic >> c & 0xFF} * si + uint64_t{oc >> c & 0xFF} * so + sum / 2) / sum)
                 << c;
        }
        p |= a << 24;
      }
      row[x] = p;
    }
  }
  t->touch();
  *width = w;
  *height = hgt;
  return true;
}

uint32_t with_alpha(uint32_t colour, uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | std::min(alpha, 255u) << 24;
}

// The handle's node, each frame; it stays until the transition is
// cancelled.
int transition_proc(void*, void* user) {
  auto* h = static_cast<KivTransition*>(user);
  if (!h || h->type != kCrossFade || h->state == 0) return 1;
  const uint32_t now = KivtimeGetTime();
  double x = 1.0;
  if (h->duration > 0) {
    const uint32_t elapsed = std::min<uint32_t>(now - h->start, static_cast<uint32_t>(h->duration));
    if (elapsed >= static_cast<uint32_t>(h->duration)) h->state = 2;
    x = static_cast<double>(elapsed) / h->duration;
  } else {
    h->state = 2;
  }
  RenderDevice* device = render_device();
  if (!device) return 1;
  KivSprite* in = h->incoming;
  KivSprite* out = h->outgoing;
  DrawRecord r;
  if (in && !out) {
    if (!sprite_transition_record(in, &r)) return 1;
    r.colour = with_alpha(r.colour, static_cast<uint32_t>((r.colour >> 24) * x));
    device->draw(r);
    return 1;
  }
  if (out && !in) {
    if (!sprite_transition_record(out, &r)) return 1;
    r.colour = with_alpha(r.colour, static_cast<uint32_t>((r.colour >> 24) * (1.0 - x)));
    device->draw(r);
    return 1;
  }
  if (!in || !out || !in->view || !out->view) return 1;
  if (!sprite_transition_record(in, &r)) return 1;
  // A locked sprite is being written: wait for the writer, as a sprite's own
  // node does.
  for (const KivSprite* s : {in, out})
    while (s->pixel_lock.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (h->duration <= 0) {
    device->draw(r);
    return 1;
  }
  // The incoming picture takes its share of the layer's alpha as the fade
  // goes on; the outgoing one has the rest of it.
  const uint32_t layer_alpha = in->colour >> 24;
  const auto in_weight = static_cast<uint32_t>(layer_alpha * x);
  const uint32_t out_weight = layer_alpha - in_weight;
  int w = 0, hgt = 0;
  if (!mix_pictures(h, in_weight, out_weight, &w, &hgt)) return 1;
  // The mixed image keeps the incoming picture where it was; while the
  // outgoing picture still shows, it blends the way that one did.
  r.texture = h->mixed;
  r.offset_x -= (w - source_width(in)) >> 1;
  r.offset_y -= (hgt - source_height(in)) >> 1;
  r.source = {0, 0, w, hgt};
  r.colour = 0xFFFFFFFFu;
  if (out_weight) r.mode = out->render_mode;
  device->draw(r);
  return 1;
}

// Ends a running transition; `keep` is a sprite the caller goes on using,
// which is not released even if it was the outgoing one.
void cancel(KivTransition* h, const KivSprite* keep_a, const KivSprite* keep_b) {
  if (h->incoming) h->incoming->transition = 0;
  if (h->outgoing) {
    h->outgoing->transition = 0;
    if (h->outgoing != keep_a && h->outgoing != keep_b && h->outgoing != h->incoming)
      KivSpriteRelease(h->list, h->outgoing);
  }
  if (h->node) render_node_remove(h->node);
  if (h->mixed) texture_release(h->mixed);
  std::memset(h, 0, sizeof(*h));
  render_changed();
}

}  // namespace
}  // namespace kiv

using namespace kiv;

extern "C" KivTransition* KivSpriteCreateTransitionHandle(void) {
  void* memory = KivMemoryAlloc(sizeof(KivTransition), 1);
  if (!memory) {
    set_last_error(kErrorAccessDenied);
    return nullptr;
  }
  set_last_error(0);
  return new (memory) KivTransition{};
}

extern "C" int KivSpriteReleaseTransitionHandle(KivTransition* handle) {
  if (!handle) return set_last_error(kErrorInvalidHandle), 0;
  if (handle->state != 0) cancel(handle, nullptr, nullptr);
  KivMemoryFree(handle);
  return 1;
}

extern "C" int KivSpriteSetTransition(KivRenderList* list, KivSprite* incoming, KivSprite* outgoing, int type,
                                      uint32_t start, int duration, KivTransition* handle) {
  if (!handle || !list) return set_last_error(kErrorInvalidHandle), 0;
  if (!incoming && !outgoing) return set_last_error(kErrorInvalidFunction), 0;
  // One sprite given twice fades in alone.
  if (incoming == outgoing) outgoing = nullptr;
  // A busy handle ends first, without releasing a sprite this call names.
  if (handle->state != 0) cancel(handle, incoming, outgoing);
  handle->type = type;
  handle->state = 1;
  handle->list = list;
  handle->incoming = incoming;
  handle->outgoing = outgoing;
  handle->reserved = -1;
  handle->duration = duration;
  handle->start = start;
  if (incoming) incoming->transition = type;
  if (outgoing) outgoing->transition = type;
  const int32_t key = incoming ? incoming->priority : outgoing->priority;
  handle->node = KivRenderInsert(list, handle, transition_proc, key);
  if (!handle->node) {
    // No node, nothing would ever draw them: both are given back.
    if (incoming) incoming->transition = 0;
    if (outgoing) outgoing->transition = 0;
    std::memset(handle, 0, sizeof(*handle));
    return set_last_error(kErrorAccessDenied), 0;
  }
  render_changed();
  return 1;
}

extern "C" int KivSpriteCancelTransition(KivTransition* handle) {
  if (!handle || handle->state == 0) return set_last_error(kErrorInvalidHandle), 0;
  cancel(handle, nullptr, nullptr);
  return 1;
}

extern "C" int KivSpriteGetTransitionState(KivTransition* handle) { return handle ? handle->state : 3; }
