// Render lists, the render lock and the render pass.
//
// The render lock is the busy flag of the active render list. It keeps the
// frame thread's task pass, the work thread's script steps and the render
// pass apart; it does not count (one unlock releases it). Taking it is one
// step under the guard, and the thread that holds it may take it again
// without waiting. Before any list is active the library keeps the flag
// itself, so the threads stay apart from the first frame on; making a list
// active carries the flag over.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/state.h"
#include "render/device.h"
#include "render/effect.h"
#include "render/fx.h"
#include "render/render.h"
#include "video/video.h"
#include "render/sprite.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

namespace kiv {
namespace {

struct RenderSystem {
  RenderDevice* device = nullptr;
  std::unique_ptr<TextureTable> textures;
  // What the last composed frame showed.
  bool drawn = false;
  uint64_t drawn_generation = 0;
  uint32_t drawn_clear = 0;
  std::vector<PlannedDraw> plan;  // frame thread
};

RenderSystem* g_render = nullptr;
std::atomic<uint64_t> g_generation{1};
std::atomic<bool> g_restore_asked{false};

std::mutex g_guard;         // the test-and-set of the busy flag
long g_fallback_owner = 0;  // the flag while no list is active
KivRenderList* g_active = nullptr;
thread_local int t_last_error = 0;

long self_id() {
  thread_local const long id = syscall(SYS_gettid);
  return id;
}

long& busy_word() { return g_active ? g_active->owner : g_fallback_owner; }

bool take(bool reentrant) {
  const long self = self_id();
  std::lock_guard<std::mutex> lock(g_guard);
  long& word = busy_word();
  if (word == 0 || (reentrant && word == self)) {
    word = self;
    return true;
  }
  return false;
}

void ask_restore() {
  if (!g_state || g_restore_asked.exchange(true)) return;
  Message m;
  m.id = kFrameDevice;
  if (!g_state->frame.queue.post(std::move(m))) g_restore_asked = false;
}

}  // namespace

void set_last_error(int code) { t_last_error = code; }
int last_error() { return t_last_error; }

// ---- the render lock (declared in core/core.h) ----

void render_lock_acquire() {
  while (!take(true)) {
    // Real time even under the fixed clock: the holder is another thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool render_lock_try() { return take(false); }

void render_lock_release() {
  std::lock_guard<std::mutex> lock(g_guard);
  busy_word() = 0;
}

bool render_lock_held() {
  std::lock_guard<std::mutex> lock(g_guard);
  return busy_word() != 0;
}

// ---- the render system ----

bool render_create(RenderDevice* device, int texture_capacity) {
  if (g_render || !device) return false;
  auto* rs = new (std::nothrow) RenderSystem;
  if (!rs) return false;
  rs->device = device;
  rs->textures = std::make_unique<TextureTable>(texture_capacity);
  g_render = rs;
  g_restore_asked = false;
  render_changed();
  return true;
}

void render_destroy() {
  effect_destroy();
  fx_reset();
  delete g_render;
  g_render = nullptr;
  std::lock_guard<std::mutex> lock(g_guard);
  g_active = nullptr;
  g_fallback_owner = 0;
}

RenderDevice* render_device() { return g_render ? g_render->device : nullptr; }

Texture* texture_create(int width, int height, const char* name) {
  if (!g_render) return nullptr;
  RenderDevice* d = g_render->device;
  return g_render->textures->create(width, height, d->pow2_textures(), d->max_texture_side(), name);
}

void texture_release(Texture* texture) {
  if (!texture || !g_render) return;
  g_render->device->texture_released(texture);
  g_render->textures->release(texture);
  render_changed();
}

int texture_live_count() { return g_render ? g_render->textures->live() : 0; }

void render_changed() { g_generation.fetch_add(1, std::memory_order_relaxed); }

KivRenderList* render_active() {
  std::lock_guard<std::mutex> lock(g_guard);
  return g_active;
}

int render_pass(bool present, bool* shown_new) {
  bool unused = false;
  if (!shown_new) shown_new = &unused;
  *shown_new = false;
  RenderSystem* rs = g_render;
  if (!rs) return 0;
  RenderDevice* d = rs->device;
  // Whatever is drawn, a movie's frame or the list's, is shown or kept back
  // as this frame asks.
  d->set_presenting(present);
  if (g_state && g_state->movie) {
    *shown_new = present;
    return video_present(d);
  }
  if (!render_lock_try()) return 0;  // a caller holds the lock: the last picture stays
  if (video_sprites_update(KivtimeGetTime())) render_changed();
  if (g_state) d->set_presentation(g_state->params.full_screen != 0, g_state->params.aspect_mode);
  const uint32_t clear = g_state ? g_state->clear_colour : 0xFF000000u;
  KivRenderList* list = render_active();
  // Procedures other than the sprite's may draw something new every frame.
  // So does a screen effect, over everything.
  bool dynamic = effect_active() || fx_active();
  for (KivRenderNode* n = list ? list->head.next : nullptr; n && !dynamic; n = n->next)
    dynamic = n->proc != sprite_draw_proc;
  const uint64_t generation = g_generation.load(std::memory_order_relaxed);
  if (rs->drawn && !dynamic && generation == rs->drawn_generation && clear == rs->drawn_clear &&
      !d->outdated()) {
    // A frame composed while skipping may still wait to be shown.
    *shown_new = present && d->unpresented();
    const bool shown = !present || !d->unpresented() || d->present_kept();
    render_lock_release();
    if (!shown) ask_restore();
    return shown ? 1 : 0;
  }
  if (d->wants_plan()) {
    // Every draw of the frame, when only sprites draw; the device then
    // recomposes just what changed.
    bool known = !dynamic;
    rs->plan.clear();
    for (KivRenderNode* n = list ? list->head.next : nullptr; n && known; n = n->next) {
      const auto* s = static_cast<const KivSprite*>(n->user);
      if (!s) continue;
      if (s->effect) known = false;  // an effect draws it its own way
      DrawRecord r;
      if (!sprite_draw_record(s, &r) || !r.texture) continue;
      rs->plan.push_back({r, r.texture->version.load(std::memory_order_relaxed)});
    }
    d->plan_frame(known ? &rs->plan : nullptr);
  }
  if (!d->begin_frame(clear)) {
    render_lock_release();
    if (d->check()) ask_restore();
    return 0;
  }
  rs->drawn_generation = generation;
  rs->drawn_clear = clear;
  void* core = d->core();
  for (KivRenderNode* n = list ? list->head.next : nullptr; n;) {
    KivRenderNode* next = n->next;
    if (!n->proc || !n->proc(core, n->user)) render_node_remove(n);
    n = next;
  }
  effect_overlay(d);
  const bool shown = d->end_frame();
  *shown_new = present && shown;
  rs->drawn = shown;
  render_lock_release();
  if (!shown) ask_restore();
  return shown ? 1 : 0;
}

void render_restore() {
  g_restore_asked = false;
  if (!g_render) return;
  render_lock_acquire();
  RenderDevice* d = g_render->device;
  if (d->check() != 0) d->restore();
  render_lock_release();
}

int render_capture(uint32_t* out, int width, int height) {
  return g_render ? g_render->device->capture(out, width, height) : 0;
}

// ---- list nodes ----

int32_t truncate_float(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t render_key(int32_t priority, float z) {
  const int64_t key = int64_t{priority} + truncate_float(z);
  return static_cast<int32_t>(key > INT32_MAX ? INT32_MAX : key < INT32_MIN ? INT32_MIN : key);
}

namespace {

void link_after(KivRenderNode* at, KivRenderNode* node) {
  node->prev = at;
  node->next = at->next;
  if (at->next) at->next->prev = node;
  at->next = node;
}

void unlink(KivRenderNode* node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}

}  // namespace

void render_node_rekey(KivRenderNode* node, int32_t key) {
  if (!node || !node->prev || node->key == key) return;
  KivRenderNode* before = node->prev;
  KivRenderNode* after = node->next;
  const int32_t old = node->key;
  unlink(node);
  node->key = key;
  if (key < old) {
    // Towards the end: behind every node that keeps a key at least as large.
    KivRenderNode* at = before;
    for (KivRenderNode* n = after; n && n->key >= key; n = n->next) at = n;
    link_after(at, node);
  } else {
    // Towards the head: in front of the nodes that share the new key.
    KivRenderNode* at = before;
    while (at->prev && at->key <= key) at = at->prev;
    link_after(at, node);
  }
  render_changed();
}

void render_node_remove(KivRenderNode* node) {
  if (!node) return;
  unlink(node);
  KivMemoryFree(node);
  render_changed();
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivRenderLockWait(void) {
  render_lock_acquire();
  if (!render_active()) return set_last_error(kErrorInvalidHandle), 0;
  return 1;
}

extern "C" int KivRenderLock(void) {
  // Never waits: when another thread holds the lock it stays theirs.
  render_lock_try();
  if (!render_active()) return set_last_error(kErrorInvalidHandle), 0;
  return 1;
}

extern "C" int KivRenderUnlock(void) {
  render_lock_release();
  if (!render_active()) return set_last_error(kErrorInvalidHandle), 0;
  return 1;
}

extern "C" KivRenderList* KivRenderInit(void) {
  auto* list = static_cast<KivRenderList*>(KivMemoryAlloc(sizeof(KivRenderList), 1));
  if (!list) return nullptr;
  return list;
}

extern "C" void KivRenderUninit(KivRenderList* list) {
  if (!list) return;
  {
    std::lock_guard<std::mutex> lock(g_guard);
    if (g_active == list) {
      g_fallback_owner = list->owner;
      g_active = nullptr;
    }
  }
  for (KivRenderNode* n = list->head.next; n;) {
    KivRenderNode* next = n->next;
    // A sprite outlives its list only as a record: it must not keep the node.
    if (n->proc == sprite_draw_proc && n->user) static_cast<KivSprite*>(n->user)->node = nullptr;
    KivMemoryFree(n);
    n = next;
  }
  KivMemoryFree(list);
  render_changed();
}

extern "C" KivRenderNode* KivRenderInsert(KivRenderList* list, void* user, KivRenderProc proc, int priority) {
  if (!list) return set_last_error(kErrorInvalidHandle), nullptr;
  auto* node = static_cast<KivRenderNode*>(KivMemoryAlloc(sizeof(KivRenderNode), 1));
  if (!node) return nullptr;
  node->user = user;
  node->proc = proc;
  node->key = priority;
  // Behind every node with a key at least as large.
  KivRenderNode* at = &list->head;
  while (at->next && at->next->key >= priority) at = at->next;
  link_after(at, node);
  render_changed();
  return node;
}

extern "C" int KivRenderSetActive(KivRenderList* list) {
  std::lock_guard<std::mutex> lock(g_guard);
  if (g_active == list) return 1;
  // The lock moves with the active list.
  long& old = busy_word();
  const long held = old;
  old = 0;
  g_active = list;
  busy_word() = held;
  render_changed();
  return 1;
}

extern "C" KivRenderList* KivRenderGetActive(void) { return render_active(); }
