// Scheduler order, freeing, capacity and the waits, driven pass by pass with
// the frame clock set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "kiv.h"

namespace {

// Shared trace that probe procedures and release callbacks append to; run_passes clears it before
// each pass, while tests of KivTaskReset and tasks_destroy read it directly because those release
// without a pass.
std::string g_trace;

// Data block of a probe task: it writes its name to the trace on every call
// ("~name" when released) and may create one task from its first call.
struct Probe {
  // Text written to the trace on each call and, prefixed with "~", on release.
  const char* name;
  // Name of a task to create on the first call; null creates nothing.
  const char* spawn;
  int spawn_flags;
  // Set on the first spawning call so later passes never create a second task.
  bool spawned;
};

void probe_proc(void* data);
// Appends "~name " when the task's data is released, so tests can check release order such as "~G
// ~C ~P ".
void probe_release(void* data) {
  g_trace += "~";
  g_trace += static_cast<Probe*>(data)->name;
  g_trace += " ";
}

// KivTaskCreate hands back the data block through &data; the Probe is written only on success
// because a refused creation sets data to null.
KivTask* make_probe(const char* name, int flags, KivTask* parent, const char* spawn = nullptr,
                    int spawn_flags = 0) {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(probe_proc, probe_release, sizeof(Probe), &data, flags, parent, name);
  if (task != nullptr) *static_cast<Probe*>(data) = Probe{name, spawn, spawn_flags, false};
  return task;
}

void probe_proc(void* data) {
  auto* probe = static_cast<Probe*>(data);
  g_trace += probe->name;
  g_trace += " ";
  if (probe->spawn != nullptr && !probe->spawned) {
    probe->spawned = true;
    // The spawned task gets no explicit parent; the order cases show where the scheduler places a
    // task made from inside another task's procedure.
    make_probe(probe->spawn, probe->spawn_flags, nullptr);
  }
}

void idle(void*) {}

// Each pass's trace is closed with "| ", so an empty pass still shows as "| " and the pass count
// can be read off the string.
std::string run_passes(int count) {
  std::string all;
  for (int i = 0; i < count; ++i) {
    g_trace.clear();
    kiv::tasks_run_pass();
    all += g_trace + "| ";
  }
  return all;
}

class Tasks : public ::testing::Test {
 protected:
  // The task table is created inside the memory bracket and torn down before memory_end; the clock
  // starts at 0 so timed waits begin from a known time.
  void SetUp() override {
    g_trace.clear();
    kiv::memory_begin();
    kiv::frame_clock_set(0);
    ASSERT_TRUE(kiv::tasks_create());
  }
  void TearDown() override {
    kiv::tasks_destroy();
    kiv::memory_end(false, 0);
  }
};

// Mode 1 with the 0x10000 bit; the child-list case combines the same bit with mode 2.
constexpr int kExclusiveAfter = 0x10001;

// ---- order of execution ----

struct Step {
  const char* name;
  const char* parent;  // null: the root
  int flags;
  const char* spawn = nullptr;
  int spawn_flags = 0;
};

struct OrderCase {
  const char* label;
  std::vector<Step> steps;
  // Expected result of run_passes(2) for the case.
  const char* two_passes;
};

// Worked trace of the first case: E is the newest top-level task, so it runs first; A's child D is
// newer than B, and B's child C runs before B, giving "E D C B A".
TEST_F(Tasks, OrderOverTwoPasses) {
  const OrderCase cases[] = {
      {"children first, recursively; newest top-level first",
       {{"A", nullptr, 1}, {"B", "A", 2}, {"C", "B", 2}, {"D", "A", 2}, {"E", nullptr, 1}},
       "E D C B A | E D C B A | "},
      {"mode 1 from a procedure runs right after its creator",
       {{"A", nullptr, 1, "S", 1}, {"B", "A", 1}},
       "A S B | A S B | "},
      {"mode 2 from a procedure runs from the next pass, before its parent",
       {{"A", nullptr, 1, "S", 2}, {"B", "A", 1}},
       "A B | S A B | "},
      {"unlinked task never runs", {{"A", nullptr, 1}, {"U", "A", 0}}, "A | A | "},
      {"exclusive holds back later siblings and their children, not its creator",
       {{"A", nullptr, 1}, {"X", "A", kExclusiveAfter}, {"B", "X", 1}, {"C", "B", 2}},
       "A X | A X | "},
      {"exclusive made by a procedure holds back from the same pass",
       {{"A", nullptr, 1, "X", kExclusiveAfter}, {"B", "A", 1}},
       "A X | A X | "},
      {"exclusive in a child list holds back only that list",
       {{"P", nullptr, 1}, {"Q", "P", 1}, {"Y", "P", 2}, {"X", "P", 2 | 0x10000}},
       "X P Q | X P Q | "},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, KivTask*> made;
    for (const Step& step : c.steps) {
      // at() throws on an unknown name, so every step must come after the step that makes its
      // parent.
      KivTask* parent = step.parent != nullptr ? made.at(step.parent) : nullptr;
      made[step.name] = make_probe(step.name, step.flags, parent, step.spawn, step.spawn_flags);
      ASSERT_NE(made[step.name], nullptr);
    }
    EXPECT_EQ(run_passes(2), c.two_passes);
    // Recreating the table gives each case an empty tree; TearDown destroys the last one.
    kiv::tasks_destroy();
    ASSERT_TRUE(kiv::tasks_create());
  }
}

TEST_F(Tasks, ParkedTaskSkipsItsProcedureButNotItsChildren) {
  KivTask* parent = make_probe("P", 1, nullptr);
  make_probe("C", 2, parent);
  // In both states 0 and 3 the state reads back as set, P's procedure is skipped and its child C
  // still runs; back at state 1, P runs again after C.
  for (int parked : {0, 3}) {
    SCOPED_TRACE(parked);
    EXPECT_EQ(KivTaskChangeState(parent, parked), parent);
    EXPECT_EQ(KivTaskGetState(parent), parked);
    EXPECT_EQ(run_passes(1), "C | ");
    KivTaskChangeState(parent, 1);
    EXPECT_EQ(run_passes(1), "C P | ");
  }
}

TEST_F(Tasks, ParkedTaskKeepsItsSlots) {
  KivTask* parked = make_probe("P", 1, nullptr);
  KivTaskChangeState(parked, 0);
  int made = 1;
  while (KivTaskCreate(idle, nullptr, 4, nullptr, 0, nullptr, "filler") != nullptr) ++made;
  EXPECT_EQ(made, kiv::kTaskTableSize / 2);
  KivTaskChangeState(parked, 1);
  EXPECT_EQ(run_passes(1), "P | ");
}

// ---- procedures ----

struct Switcher {
  bool immediate;
  // Starts at -1 so the test can see that KivTaskChangeNextImm returned 0.
  int imm_result;
};

void switched_frame(void*) { g_trace += "frame "; }
void switching_setup(void* data) {
  auto* s = static_cast<Switcher*>(data);
  g_trace += "setup ";
  if (s->immediate) {
    s->imm_result = KivTaskChangeNextImm(switched_frame);
  } else {
    KivTaskChangeNext(switched_frame);
  }
}

// The deferred switch shows "frame" only from the second pass; the immediate one also calls the
// new procedure within the same pass.
TEST_F(Tasks, ChangeNextTakesEffectNextCallImmCallsAtOnce) {
  const struct {
    bool immediate;
    const char* trace;
  } cases[] = {{false, "setup | frame | "}, {true, "setup frame | frame | "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.immediate);
    void* data = nullptr;
    ASSERT_NE(KivTaskCreate(switching_setup, nullptr, sizeof(Switcher), &data, 1, nullptr, "S"), nullptr);
    *static_cast<Switcher*>(data) = Switcher{c.immediate, -1};
    EXPECT_EQ(run_passes(2), c.trace);
    if (c.immediate) {
      EXPECT_EQ(static_cast<Switcher*>(data)->imm_result, 0);
    }
    kiv::tasks_destroy();
    ASSERT_TRUE(kiv::tasks_create());
  }
}

// ---- freeing ----

TEST_F(Tasks, FreedTreeReleasesOnceChildrenBeforeParents) {
  KivTask* parent = make_probe("P", 1, nullptr);
  KivTask* child = make_probe("C", 2, parent);
  KivTask* grandchild = make_probe("G", 2, child);
  KivTask* sibling = make_probe("S", 1, parent);

  // S is made with mode 1 under P, so it is not in P's subtree: freeing P marks P, C and G as
  // ending (state 2) at once and leaves S running.
  EXPECT_EQ(KivTaskFree(parent), 1);
  for (KivTask* ending : {parent, child, grandchild}) EXPECT_EQ(KivTaskGetState(ending), 2);
  EXPECT_EQ(KivTaskGetState(sibling), 1);

  // The release happens at the start of the next pass, children before parents and before S runs;
  // the second pass runs S alone.
  EXPECT_EQ(run_passes(2), "~G ~C ~P S | S | ");
  EXPECT_EQ(kiv::tasks_live_count(), 1);

  // The released handle is stale now and is refused; its state reads as
  // ending for good.
  EXPECT_EQ(KivTaskFree(parent), 0);
  EXPECT_EQ(KivTaskGetState(parent), 2);
  EXPECT_EQ(KivTaskChangeState(parent, 1), nullptr);
  EXPECT_EQ(KivTaskGetTaskData(parent), nullptr);
  EXPECT_EQ(run_passes(1), "S | ");
}

// KivTaskFree(nullptr) acts on the task currently running, here the one calling it.
void free_self(void* data) {
  probe_proc(data);
  KivTaskFree(nullptr);
}

TEST_F(Tasks, TaskFreeingItselfReleasesInTheNextPass) {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(free_self, probe_release, sizeof(Probe), &data, 1, nullptr, "F");
  *static_cast<Probe*>(data) = Probe{"F", nullptr, 0, false};
  EXPECT_EQ(run_passes(1), "F | ");
  EXPECT_EQ(KivTaskGetState(task), 2);
  // The pass after the self-free releases F; the next is empty, and no data block is left.
  EXPECT_EQ(run_passes(2), "~F | | ");
  EXPECT_EQ(kiv::memory_live_count(), 0);
}

TEST_F(Tasks, FreeWithNoTaskToActOnReturnsZero) {
  // Outside a pass the current task is the root, which never ends.
  EXPECT_EQ(KivTaskFree(nullptr), 0);
}

// ---- creation limits ----

TEST_F(Tasks, RefusedCreationsLeaveNothingBehind) {
  // A non-null start value lets the test see each refused call reset data to null.
  int sentinel = 0;
  void* data = &sentinel;
  // No procedure.
  EXPECT_EQ(KivTaskCreate(nullptr, nullptr, 4, &data, 1, nullptr, "n"), nullptr);
  EXPECT_EQ(data, nullptr);
  // A child of the root, which has no child list.
  data = &sentinel;
  EXPECT_EQ(KivTaskCreate(idle, nullptr, 4, &data, 2, nullptr, "n"), nullptr);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(kiv::tasks_live_count(), 0);
  EXPECT_EQ(kiv::memory_live_count(), 0);
}

TEST_F(Tasks, TableHoldsHalfItsSlotsInTasks) {
  std::vector<KivTask*> tasks;
  for (int i = 0; i < kiv::kTaskTableSize / 2; ++i) {
    tasks.push_back(KivTaskCreate(idle, nullptr, 8, nullptr, 1, nullptr, "t"));
    ASSERT_NE(tasks.back(), nullptr) << i;
  }
  int sentinel = 0;
  void* data = &sentinel;
  EXPECT_EQ(KivTaskCreate(idle, nullptr, 8, &data, 1, nullptr, "extra"), nullptr);
  EXPECT_EQ(data, nullptr);

  // Index 100 needs at least 202 table slots. The slot comes back only after a pass releases the
  // freed task, so the pass is run before retrying.
  KivTaskFree(tasks[100]);
  kiv::tasks_run_pass();
  KivTask* extra = KivTaskCreate(idle, nullptr, 8, &data, 1, nullptr, "extra");
  EXPECT_NE(extra, nullptr);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(KivTaskCreate(idle, nullptr, 8, nullptr, 1, nullptr, "extra"), nullptr);

  // Every data block goes back when the tasks go.
  EXPECT_EQ(kiv::memory_live_count(), kiv::kTaskTableSize / 2);
  KivTaskReset();  // all but the first top-level task, the newest of the batch
  EXPECT_EQ(kiv::tasks_live_count(), 1);
  // extra was ended by the reset and is refused as stale; tasks.back(), the newest and so first
  // top-level task, survived and frees normally.
  EXPECT_EQ(KivTaskFree(extra), 0);
  EXPECT_EQ(KivTaskFree(tasks.back()), 1);
  kiv::tasks_run_pass();
  EXPECT_EQ(kiv::tasks_live_count(), 0);
  EXPECT_EQ(kiv::memory_live_count(), 0);
}

// ---- messages and registered data ----

TEST_F(Tasks, MessageIsReadOnce) {
  KivTask* task = make_probe("A", 1, nullptr);
  EXPECT_EQ(KivTaskSetMessage(task, 7), task);
  EXPECT_EQ(KivTaskGetMessage(task), 7);
  // The first read takes the message; the second finds nothing and gives 0.
  EXPECT_EQ(KivTaskGetMessage(task), 0);
}

TEST_F(Tasks, RegisteredTaskDataUntilTheTaskGoes) {
  // Nothing is registered yet, so the current-task lookup gives null.
  EXPECT_EQ(KivTaskGetTaskData(nullptr), nullptr);
  void* data = nullptr;
  KivTask* task = KivTaskCreate(idle, nullptr, 16, &data, 1, nullptr, "R");
  KivTaskSetTaskData(task);
  EXPECT_EQ(KivTaskGetTaskData(nullptr), data);
  EXPECT_EQ(KivTaskGetTaskData(task), data);
  EXPECT_EQ(kiv::tasks_first_data(), data);
  KivTaskFree(task);
  kiv::tasks_run_pass();
  EXPECT_EQ(KivTaskGetTaskData(nullptr), nullptr);
  // Both lookups go back to null once the registered task has been released by a pass.
  EXPECT_EQ(kiv::tasks_first_data(), nullptr);
}

// ---- re-running and resetting ----

KivTask* g_reprocess_target = nullptr;
// Procedures get only their data, so the target comes in through a global; registering after the
// re-run shows which task is current afterwards.
void reprocess_then_register(void* data) {
  probe_proc(data);
  KivTaskReProcess(g_reprocess_target);
  KivTaskSetTaskData(nullptr);  // registers whatever is current now
}

TEST_F(Tasks, ReProcessRunsTheRestOfTheListAndRestoresCurrent) {
  void* a_data = nullptr;
  KivTask* a = KivTaskCreate(reprocess_then_register, probe_release, sizeof(Probe), &a_data, 1, nullptr, "A");
  *static_cast<Probe*>(a_data) = Probe{"A", nullptr, 0, false};
  KivTask* b = make_probe("B", 1, a);
  g_reprocess_target = make_probe("C", 1, b);
  make_probe("Cc", 2, g_reprocess_target);

  // Normal order is A, B, Cc, C. A's call re-runs from C (Cc, then C, nothing after it), then the
  // pass carries on with B, Cc, C.
  EXPECT_EQ(run_passes(1), "A Cc C B Cc C | ");
  // The registered data is A's, so current was back to A after the re-run.
  EXPECT_EQ(KivTaskGetTaskData(nullptr), a_data);

  g_trace.clear();
  KivTaskReProcess(b);
  EXPECT_EQ(g_trace, "B Cc C ");
}

TEST_F(Tasks, ResetEndsEverythingAfterTheFirstTopLevelTaskAtOnce) {
  KivTask* first = make_probe("F", 1, nullptr);
  make_probe("Fc", 2, first);
  KivTask* g_task = make_probe("G", 1, first);
  make_probe("Gc", 2, g_task);
  make_probe("H", 1, g_task);

  KivTaskReset();
  // Released at once, without a pass: G's child before G, then H; F and its child Fc remain.
  EXPECT_EQ(g_trace, "~Gc ~G ~H ");
  EXPECT_EQ(kiv::tasks_live_count(), 2);
  EXPECT_EQ(run_passes(1), "Fc F | ");
}

TEST_F(Tasks, DestroyReleasesEveryTaskAndCanStartAgain) {
  KivTask* parent = make_probe("P", 1, nullptr);
  make_probe("C", 2, parent);
  make_probe("X", kExclusiveAfter, nullptr);  // in front of P
  make_probe("U", 0, nullptr);                // never linked

  kiv::tasks_destroy();
  // X runs in front of P, so it goes first; C goes before its parent P, and the unlinked U last.
  EXPECT_EQ(g_trace, "~X ~C ~P ~U ");
  EXPECT_EQ(kiv::memory_live_count(), 0);

  ASSERT_TRUE(kiv::tasks_create());
  EXPECT_EQ(kiv::tasks_live_count(), 0);
  make_probe("A", 1, nullptr);
  EXPECT_EQ(run_passes(1), "A | ");
}

// ---- waits ----

KivTask* g_wait = nullptr;
// Procedures get only their data block, so make_wait reads its arguments from these globals.
int g_wait_argument = 0;
bool g_wait_timed = false;

// Creates one wait from its first call, the way a script command would.
void make_wait(void* data) {
  probe_proc(data);
  // The null test creates one wait only; start() clears g_wait before each run.
  if (g_wait == nullptr) g_wait = g_wait_timed ? KivWaitTime(g_wait_argument) : KivWait(g_wait_argument);
}

class Waits : public Tasks {
 protected:
  // Creator A with B behind it; A creates the wait in the first pass.
  void start(bool timed, int argument) {
    g_wait = nullptr;
    g_wait_timed = timed;
    g_wait_argument = argument;
    void* data = nullptr;
    KivTask* a = KivTaskCreate(make_wait, probe_release, sizeof(Probe), &data, 1, nullptr, "A");
    *static_cast<Probe*>(data) = Probe{"A", nullptr, 0, false};
    make_probe("B", 1, a);
    // The wait holds B back from the pass that creates it.
    EXPECT_EQ(run_passes(1), "A | ");
    ASSERT_NE(g_wait, nullptr);
  }
};

TEST_F(Waits, TimedWaitEndsAtItsDurationEvenAcrossTheWrap) {
  // 0xFFFFFF00 + 500 wraps to 244, so the end lies past zero; 0x7FFFFF00 crosses the signed
  // boundary.
  for (uint32_t start : {1000u, 0xFFFFFF00u, 0x7FFFFF00u}) {
    SCOPED_TRACE(start);
    kiv::frame_clock_set(start);
    // The loop variable start hides the member function, so it is reached through this.
    this->start(true, 500);

    kiv::frame_clock_set(start + 499);
    EXPECT_EQ(run_passes(1), "A | ");
    EXPECT_EQ(KivTaskGetState(g_wait), 1);

    kiv::frame_clock_set(start + 500);
    EXPECT_EQ(run_passes(1), "A | ");
    // At exactly the duration the wait is marked ending; B is still held in that pass.
    EXPECT_EQ(KivTaskGetState(g_wait), 2);

    // The ended wait is released in the next pass, and B runs from then on.
    EXPECT_EQ(run_passes(2), "A B | A B | ");
    kiv::tasks_destroy();
    ASSERT_TRUE(kiv::tasks_create());
  }
}

TEST_F(Waits, TimedWaitAfterAGivenTask) {
  KivTask* a = make_probe("A", 1, nullptr);
  make_probe("B", 1, a);
  // Made outside a pass with the clock at 0, so it ends at 100 and holds back the tasks after a.
  KivTask* wait = KivWaitTimeEx(100, a);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(run_passes(1), "A | ");
  kiv::frame_clock_set(100);
  // The pass at time 100 only ends the wait; B runs from the pass after.
  EXPECT_EQ(run_passes(2), "A | A B | ");
}

TEST_F(Waits, FrameWaitCountsPasses) {
  for (int frames : {1, 2, 5}) {
    SCOPED_TRACE(frames);
    start(false, frames);
    // For frames 1 the loop is empty: the wait ends in the first pass after the one that created
    // it.
    for (int pass = 1; pass < frames; ++pass) {
      EXPECT_EQ(run_passes(1), "A | ");
      EXPECT_EQ(KivTaskGetState(g_wait), 1);
    }
    EXPECT_EQ(run_passes(1), "A | ");
    EXPECT_EQ(KivTaskGetState(g_wait), 2);
    EXPECT_EQ(run_passes(1), "A B | ");
    kiv::tasks_destroy();
    ASSERT_TRUE(kiv::tasks_create());
  }
}

TEST_F(Waits, FrameWaitOfZeroOrMinusOneWaitsUntilFreed) {
  for (int frames : {0, -1}) {
    SCOPED_TRACE(frames);
    start(false, frames);
    for (int pass = 0; pass < 20; ++pass) ASSERT_EQ(run_passes(1), "A | ");
    // Freeing the wait by hand returns 1, and B runs in the very next pass.
    EXPECT_EQ(KivTaskFree(g_wait), 1);
    EXPECT_EQ(run_passes(1), "A B | ");
    kiv::tasks_destroy();
    ASSERT_TRUE(kiv::tasks_create());
  }
}

}  // namespace
