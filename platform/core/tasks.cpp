// The task scheduler: a tree of per-frame procedures kept in a fixed table,
// plus the frame-counting and timed waits built on it.
//
// Only one thread touches the scheduler at a time (the frame thread, or the
// work thread inside its render-lock bracket), so nothing here locks.
#include <cstdint>
#include <cstring>
#include <new>

#include "automation.h"
#include "core.h"
#include "kiv.h"

struct KivTask {
  void* data;
  int32_t size;
  KivTaskProc proc;
  KivTaskProc release;
  int32_t message;
  const char* name;
  int32_t flags;
  uint8_t state;
  KivTask* next;
  KivTask* previous;
  KivTask* children;  // head of the child list; its next is the first child
};

namespace kiv {
namespace {

constexpr uint8_t kStateFree = 0;
constexpr uint8_t kStateRunning = 1;
constexpr uint8_t kStateEnding = 2;
constexpr uint8_t kStateListHead = 3;
constexpr int32_t kLinkMask = 0xFFFF;
constexpr int32_t kExclusive = 0x10000;
constexpr int32_t kWaitFlags = kExclusive | 1;

// What a slot holds. Kept apart from the state byte, which any caller may
// overwrite with KivTaskChangeState: a parked task must not look free.
enum class Slot : uint8_t { kFree, kTask, kHead };

struct Scheduler {
  KivTask* table = nullptr;
  Slot kinds[kTaskTableSize] = {};
  KivTask* root = nullptr;
  KivTask* current = nullptr;
  KivTask* registered = nullptr;
  KivTask* tool = nullptr;  // a debug tool, first under the root
  int live = 0;
  int cursor = 0;
};

Scheduler g;

int slot_index(const KivTask* task) {
  if (g.table == nullptr || task == nullptr) return -1;
  const auto base = reinterpret_cast<uintptr_t>(g.table);
  const auto at = reinterpret_cast<uintptr_t>(task);
  if (at < base || (at - base) % sizeof(KivTask) != 0) return -1;
  const uintptr_t index = (at - base) / sizeof(KivTask);
  return index < static_cast<uintptr_t>(kTaskTableSize) ? static_cast<int>(index) : -1;
}

// A handle that names a live task in the table (never the root).
bool is_task(const KivTask* task) {
  const int index = slot_index(task);
  return index >= 0 && g.kinds[index] == Slot::kTask;
}

bool is_task_or_root(const KivTask* task) { return task != nullptr && (task == g.root || is_task(task)); }

// Null stands for the current task; a stale handle resolves to null.
KivTask* resolve(KivTask* task) {
  if (task == nullptr) task = g.current;
  return is_task_or_root(task) ? task : nullptr;
}

KivTask* take_slot(Slot kind) {
  for (int probe = 0; probe < kTaskTableSize; ++probe) {
    const int index = g.cursor;
    g.cursor = g.cursor + 1 == kTaskTableSize ? 0 : g.cursor + 1;
    if (g.kinds[index] == Slot::kFree) {
      g.kinds[index] = kind;
      return &g.table[index];
    }
  }
  return nullptr;
}

void give_back_slot(KivTask* slot) {
  std::memset(static_cast<void*>(slot), 0, sizeof(KivTask));
  g.kinds[slot_index(slot)] = Slot::kFree;
}

void link_after(KivTask* anchor, KivTask* task) {
  task->next = anchor->next;
  task->previous = anchor;
  if (anchor->next != nullptr) anchor->next->previous = task;
  anchor->next = task;
}

void unlink(KivTask* task) {
  if (task->previous != nullptr) task->previous->next = task->next;
  if (task->next != nullptr) task->next->previous = task->previous;
  task->next = nullptr;
  task->previous = nullptr;
}

KivTask* first_child(const KivTask* task) {
  return task->children != nullptr ? task->children->next : nullptr;
}

void mark_ending(KivTask* task) {
  task->proc = task->release;
  task->state = kStateEnding;
  for (KivTask* child = first_child(task); child != nullptr; child = child->next) mark_ending(child);
}

void finish(KivTask* task);

// Children still linked when their parent goes (never freed, or created by a
// release procedure) go with it, so that no task is left without a parent.
void release_children(KivTask* task) {
  while (KivTask* child = first_child(task)) {
    mark_ending(child);
    finish(child);
  }
}

// Calls the release procedure, then unlinks the task and gives back its data
// and both of its slots.
void finish(KivTask* task) {
  release_children(task);
  g.current = task;
  task->state = kStateFree;
  if (task->proc != nullptr) task->proc(task->data);
  release_children(task);
  unlink(task);
  KivMemoryFree(task->data);
  if (g.registered == task) g.registered = nullptr;
  if (g.tool == task) g.tool = nullptr;
  if (task->children != nullptr) give_back_slot(task->children);
  give_back_slot(task);
  --g.live;
}

// After an exclusive task only ending tasks are still visited, to be freed.
void finish_ending_after(KivTask* stand) {
  KivTask* task = stand->next;
  while (task != nullptr) {
    if (task->state != kStateEnding) {
      task = task->next;
      continue;
    }
    KivTask* previous = task->previous;
    finish(task);
    task = previous != nullptr ? previous->next : nullptr;
  }
}

// Runs `task` and every task after it in its list, children first.
void run_from(KivTask* task) {
  while (task != nullptr) {
    if (KivTask* child = first_child(task)) run_from(child);
    g.current = task;
    KivTask* stand = task;
    if (task->state == kStateRunning) {
      if (automation_counting()) automation_count_task(task->name);
      if (task->proc != nullptr) task->proc(task->data);
    } else if (task->state == kStateEnding) {
      stand = task->previous;
      finish(task);
    }
    if (stand == nullptr) return;  // an unlinked task was run on its own
    if (stand->flags & kExclusive) {
      finish_ending_after(stand);
      return;
    }
    task = stand->next;
  }
}

// ---- waits ----

void wait_count(void* data) {
  auto* count = static_cast<int32_t*>(data);
  if (*count <= 0) {
    *count = -1;  // waits until someone frees it
    return;
  }
  if (--*count == 0) KivTaskFree(nullptr);
}

void wait_count_start(void* data) { KivTaskChangeNext(wait_count); }

struct TimedWait {
  int32_t duration;
  uint32_t start;
};

void wait_time(void* data) {
  const auto* wait = static_cast<TimedWait*>(data);
  // The frame clock wraps; the signed difference keeps working across it.
  const auto elapsed = static_cast<int32_t>(KivtimeGetTime() - wait->start);
  if (elapsed >= wait->duration) KivTaskFree(nullptr);
}

void wait_time_start(void* data) {
  static_cast<TimedWait*>(data)->start = KivtimeGetTime();
  KivTaskChangeNext(wait_time);
}

KivTask* create_timed_wait(int milliseconds, KivTask* parent, const char* name) {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(wait_time_start, nullptr, sizeof(TimedWait), &data, kWaitFlags, parent, name);
  if (task != nullptr) static_cast<TimedWait*>(data)->duration = milliseconds;
  return task;
}

}  // namespace

bool tasks_create() {
  if (g.table != nullptr) return true;
  g = Scheduler{};
  g.table = new (std::nothrow) KivTask[kTaskTableSize]();
  g.root = new (std::nothrow) KivTask();
  if (g.table == nullptr || g.root == nullptr) {
    delete[] g.table;
    delete g.root;
    g = Scheduler{};
    return false;
  }
  g.root->state = kStateRunning;
  g.root->flags = 1;
  g.root->name = "Root";
  g.current = g.root;
  return true;
}

void tasks_run_pass() {
  if (g.root != nullptr) run_from(g.root->next);
}

void tasks_destroy() {
  if (g.table == nullptr) return;
  for (int i = 0; i < kTaskTableSize; ++i) {
    if (g.kinds[i] == Slot::kTask) mark_ending(&g.table[i]);
  }
  run_from(g.root->next);
  // Whatever a release procedure created, and tasks that were never linked.
  while (KivTask* task = g.root->next) {
    mark_ending(task);
    finish(task);
  }
  for (bool found = true; found;) {
    found = false;
    for (int i = 0; i < kTaskTableSize; ++i) {
      if (g.kinds[i] != Slot::kTask) continue;
      mark_ending(&g.table[i]);
      finish(&g.table[i]);
      found = true;
    }
  }
  delete[] g.table;
  delete g.root;
  g = Scheduler{};
}

// The game's first top-level task: a debug tool in front of it is passed over.
KivTask* first_game_task() {
  if (g.root == nullptr) return nullptr;
  KivTask* first = g.root->next;
  if (first != nullptr && first == g.tool) first = first->next;
  return first;
}

void* tasks_first_data() {
  KivTask* first = first_game_task();
  return first != nullptr ? first->data : nullptr;
}

KivTask* tasks_create_tool(KivTaskProc proc, KivTaskProc release, int size, void** out_data,
                           const char* name) {
  if (g.root == nullptr || g.tool != nullptr) return nullptr;
  KivTask* task = KivTaskCreate(proc, release, size, out_data, kExclusive | 1, g.root, name);
  g.tool = task;
  return task;
}

void tasks_end_now(KivTask* task) {
  if (!is_task(task)) return;
  KivTask* const saved = g.current;
  mark_ending(task);
  finish(task);
  g.current = saved == task || !is_task_or_root(saved) ? g.root : saved;
}

int tasks_live_count() { return g.live; }

}  // namespace kiv

using kiv::g;

extern "C" KivTask* KivTaskCreate(KivTaskProc proc, KivTaskProc release, int size, void** out_data, int flags,
                                  KivTask* parent, const char* name) {
  if (out_data != nullptr) *out_data = nullptr;
  if (proc == nullptr || g.table == nullptr || size < 0) return nullptr;
  KivTask* anchor = kiv::resolve(parent);
  if (anchor == nullptr) return nullptr;
  const int link_mode = flags & kiv::kLinkMask;
  // The root has no child list to put a child in.
  if (link_mode == 2 && anchor == g.root) return nullptr;

  KivTask* task = kiv::take_slot(kiv::Slot::kTask);
  KivTask* head = task != nullptr ? kiv::take_slot(kiv::Slot::kHead) : nullptr;
  void* data = head != nullptr ? KivMemoryAlloc(size, 1) : nullptr;
  if (data == nullptr) {
    if (head != nullptr) kiv::give_back_slot(head);
    if (task != nullptr) kiv::give_back_slot(task);
    return nullptr;
  }

  task->data = data;
  task->size = size;
  task->proc = proc;
  task->release = release;
  task->name = name;
  task->flags = flags;
  task->state = kiv::kStateRunning;
  task->children = head;
  head->state = kiv::kStateListHead;
  if (link_mode == 1) {
    kiv::link_after(anchor, task);
  } else if (link_mode == 2) {
    kiv::link_after(anchor->children, task);
  }
  if (out_data != nullptr) *out_data = data;
  ++g.live;
  return task;
}

extern "C" int KivTaskFree(KivTask* task) {
  task = kiv::resolve(task);
  if (task == nullptr || task == g.root) return 0;
  kiv::mark_ending(task);
  return 1;
}

extern "C" KivTaskProc KivTaskChangeNext(KivTaskProc proc) {
  KivTask* task = kiv::resolve(nullptr);
  if (task == nullptr || task == g.root) return nullptr;
  const KivTaskProc previous = task->proc;
  task->proc = proc;
  return previous;
}

extern "C" int KivTaskChangeNextImm(KivTaskProc proc) {
  KivTask* task = kiv::resolve(nullptr);
  if (task == nullptr || task == g.root) return 0;
  task->proc = proc;
  if (proc != nullptr) proc(task->data);
  return 0;
}

extern "C" KivTask* KivTaskChangeState(KivTask* task, int state) {
  task = kiv::resolve(task);
  if (task != nullptr) task->state = static_cast<uint8_t>(state);
  return task;
}

extern "C" int KivTaskGetState(KivTask* task) {
  KivTask* const live = kiv::resolve(task);
  // A handle whose task has been freed reads as ending (a free slot has no
  // procedure and no release procedure), so a caller polling for the end of
  // a task sees it however late it looks.
  if (live == nullptr) return kiv::slot_index(task) >= 0 ? kiv::kStateEnding : kiv::kStateFree;
  return live->proc == live->release ? kiv::kStateEnding : live->state;
}

extern "C" void KivTaskReProcess(KivTask* task) {
  task = kiv::resolve(task);
  if (task == nullptr || task == g.root) return;
  KivTask* const saved = g.current;
  kiv::run_from(task);
  g.current = saved;
}

extern "C" void KivTaskReset(void) {
  KivTask* const first = kiv::first_game_task();
  if (first == nullptr) return;
  for (KivTask* task = first->next; task != nullptr; task = task->next) kiv::mark_ending(task);
  kiv::run_from(first->next);
  while (KivTask* task = first->next) {
    kiv::mark_ending(task);
    kiv::finish(task);
  }
}

extern "C" void KivTaskSetTaskData(KivTask* task) { g.registered = kiv::resolve(task); }

extern "C" void* KivTaskGetTaskData(KivTask* task) {
  task = task != nullptr ? kiv::resolve(task) : g.registered;
  return kiv::is_task_or_root(task) ? task->data : nullptr;
}

extern "C" KivTask* KivTaskSetMessage(KivTask* task, int message) {
  task = kiv::resolve(task);
  if (task != nullptr) task->message = message;
  return task;
}

extern "C" int KivTaskGetMessage(KivTask* task) {
  task = kiv::resolve(task);
  if (task == nullptr) return 0;
  const int message = task->message;
  task->message = 0;
  return message;
}

extern "C" KivTask* KivWait(int frames) {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(kiv::wait_count_start, nullptr, sizeof(int32_t), &data, kiv::kWaitFlags,
                                nullptr, "KivWait");
  if (task != nullptr) *static_cast<int32_t*>(data) = frames;
  return task;
}

extern "C" KivTask* KivWaitTime(int milliseconds) {
  return kiv::create_timed_wait(milliseconds, nullptr, "KivWait");
}

extern "C" KivTask* KivWaitTimeEx(int milliseconds, KivTask* parent) {
  return kiv::create_timed_wait(milliseconds, parent, "KivWaitTimeEx");
}
