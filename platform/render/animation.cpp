// Cell animations: a task that steps a sprite through the cells of a strip
// at a fixed rate, or through a caller's table of rectangles, each with its
// own duration and successor.
#include <cstring>

#include "kiv.h"

namespace {

// Task data carries a tag so that a handle of the other kind (or of any
// other task) is refused instead of being written through.
constexpr uint32_t kStripTag = 0x41535450;  // "PTSA"
constexpr uint32_t kTableTag = 0x41544258;  // "XBTA"

struct StripAnimation {
  uint32_t tag;
  KivSprite* sprite;
  int32_t frame_time;
  uint32_t last_step;
  uint16_t index;
  uint16_t count;
  uint8_t direction;  // 1 horizontal strip, 2 vertical strip
  uint8_t started;
  int32_t running;
  int32_t looped;
};

struct TableAnimation {
  uint32_t tag;
  KivSprite* sprite;
  const KivAnimationCell* table;
  int32_t duration;
  uint32_t last_step;
  int32_t index;  // -1 once finished
  int32_t running;
};

StripAnimation* strip_of(KivTask* task) {
  if (!task) return nullptr;
  auto* a = static_cast<StripAnimation*>(KivTaskGetTaskData(task));
  return a && a->tag == kStripTag ? a : nullptr;
}

TableAnimation* table_of(KivTask* task) {
  if (!task) return nullptr;
  auto* a = static_cast<TableAnimation*>(KivTaskGetTaskData(task));
  return a && a->tag == kTableTag ? a : nullptr;
}

void show_strip_cell(const StripAnimation& a) {
  if (a.direction == 2) {
    KivSpriteRectSetPos(a.sprite, 0, a.index);
  } else {
    KivSpriteRectSetPos(a.sprite, a.index, 0);
  }
}

void strip_step(void* data) {
  auto& a = *static_cast<StripAnimation*>(data);
  const uint32_t now = KivtimeGetTime();
  if (!a.started) {
    // The cell count is taken when the task first runs, so a sprite whose
    // image arrives late still animates over all of its cells.
    KivSpriteInfo info{};
    KivSpriteGetInfo(a.sprite, &info);
    int count = 0;
    if (a.direction == 2) {
      count = info.cell_height > 0 ? info.height / info.cell_height : 0;
    } else {
      count = info.cell_width > 0 ? info.width / info.cell_width : 0;
    }
    a.count = static_cast<uint16_t>(count < 0 ? 0 : (count > 0xFFFF ? 0xFFFF : count));
    a.index = 0;
    a.looped = 0;
    a.last_step = now;
    a.started = 1;
    return;
  }
  if (!a.running || static_cast<int32_t>(now - a.last_step) < a.frame_time) return;
  a.index = static_cast<uint16_t>(a.index + 1);
  if (a.index >= a.count) {
    a.index = 0;
    a.looped = 1;
  }
  show_strip_cell(a);
  a.last_step = now;
}

// Entry `index` of a caller's table, or null for an index that ends it.
const KivAnimationCell* table_entry(const TableAnimation& a, int32_t index) {
  return a.table && index >= 0 ? &a.table[index] : nullptr;
}

void table_step(void* data) {
  auto& a = *static_cast<TableAnimation*>(data);
  if (!a.running || a.index < 0) return;
  const uint32_t now = KivtimeGetTime();
  if (static_cast<int32_t>(now - a.last_step) < a.duration) return;
  const KivAnimationCell* current = table_entry(a, a.index);
  if (!current) return;
  // Any negative successor ends the animation, not only -1.
  const int32_t next = current->next;
  a.index = next < 0 ? -1 : next;
  const KivAnimationCell* entry = table_entry(a, a.index);
  if (!entry) return;
  a.duration = entry->duration;
  KivSpriteSetRect(a.sprite, &entry->rect);
  a.last_step = now;
}

void table_start(TableAnimation& a, const KivAnimationCell* table) {
  a.table = table;
  a.index = 0;
  a.running = 1;
  a.duration = table->duration;
  a.last_step = KivtimeGetTime();
  KivSpriteSetRect(a.sprite, &table->rect);
}

}  // namespace

extern "C" KivTask* KivAnimation(KivSprite* sprite, unsigned direction, int frame_time) {
  if (!sprite) return nullptr;
  void* data = nullptr;
  KivTask* task = KivTaskCreate(strip_step, nullptr, sizeof(StripAnimation), &data, 2, nullptr, "Animation");
  if (!task || !data) return nullptr;
  auto* a = static_cast<StripAnimation*>(data);
  std::memset(a, 0, sizeof(*a));
  a->tag = kStripTag;
  a->sprite = sprite;
  a->frame_time = frame_time;
  a->direction = (direction & 2) && !(direction & 1) ? 2 : 1;
  a->running = 1;
  return task;
}

extern "C" int KivAnimationRelease(KivTask* task) {
  if (!strip_of(task) && !table_of(task)) return 0;
  return KivTaskFree(task);
}

extern "C" int KivAnimationLoopIs(KivTask* task) {
  StripAnimation* a = strip_of(task);
  if (!a || !a->looped) return 0;
  a->looped = 0;
  return 1;
}

extern "C" int KivAnimationReset(KivTask* task) {
  StripAnimation* a = strip_of(task);
  if (!a) return 0;
  KivSpriteRectSetPos(a->sprite, 0, 0);
  a->last_step = KivtimeGetTime();
  a->index = 0;
  a->looped = 0;
  return 1;
}

extern "C" int KivAnimationStop(KivTask* task) {
  StripAnimation* a = strip_of(task);
  if (!a) return 0;
  a->running = 0;
  return 1;
}

extern "C" int KivAnimationStart(KivTask* task) {
  StripAnimation* a = strip_of(task);
  if (!a) return 0;
  a->running = 1;
  return 1;
}

extern "C" int KivAnimationSetTime(KivTask* task, int milliseconds) {
  StripAnimation* a = strip_of(task);
  if (!a) return 0;
  a->frame_time = milliseconds;
  a->last_step = KivtimeGetTime();
  return 1;
}

extern "C" int KivAnimationGetTime(KivTask* task) {
  StripAnimation* a = strip_of(task);
  return a ? a->frame_time : -1;
}

extern "C" KivTask* KivAnimationEx(KivSprite* sprite, const KivAnimationCell* table) {
  if (!sprite || !table) return nullptr;
  void* data = nullptr;
  KivTask* task =
      KivTaskCreate(table_step, nullptr, sizeof(TableAnimation), &data, 2, nullptr, "KivAnimationEx");
  if (!task || !data) return nullptr;
  auto* a = static_cast<TableAnimation*>(data);
  std::memset(a, 0, sizeof(*a));
  a->tag = kTableTag;
  a->sprite = sprite;
  table_start(*a, table);
  return task;
}

extern "C" int KivAnimationResetEx(KivTask* task, const KivAnimationCell* table) {
  TableAnimation* a = table_of(task);
  if (!a || !table) return 0;
  table_start(*a, table);
  return 1;
}

extern "C" int KivAnimationStopEx(KivTask* task) {
  TableAnimation* a = table_of(task);
  if (!a) return 0;
  a->running = 0;
  return 1;
}

extern "C" int KivAnimationStartEx(KivTask* task) {
  TableAnimation* a = table_of(task);
  if (!a) return 0;
  a->running = 1;
  return 1;
}

extern "C" int KivAnimationGetAnimationPoint(KivTask* task) {
  TableAnimation* a = table_of(task);
  return a ? a->index : -1;
}
