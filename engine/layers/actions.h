// Layer actions: timed changes of an image's placement that the script
// builds line by line (group 17) and then runs once, for a fixed time, in a
// loop or while it waits. The lines of an action run side by side; the steps
// of a line one after another. A running step writes the slot's action terms
// (cleared every frame); an ended step adds its whole amount to the slot's
// movement terms, which finishing the action folds into the base values.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

constexpr int kActionCount = 8;
constexpr int kActionLineCount = 32;
constexpr int kActionStepCount = 32;
constexpr int kActionParameterCount = 15;
constexpr int kActionSeChannels = 16;

// Step kinds.
enum ActionKind : int32_t {
  kActionStraight = 0,
  kActionShake = 1,
  kActionAlpha = 2,
  kActionWait = 3,
  kActionRotate = 4,
  kActionScale = 5,
  kActionMovepos = 6,
  kActionDecele = 7,
  kActionAccele = 8,
  kActionSe = 9,
  kActionShake2 = 10,
  kActionAnimation = 11,
  kActionAnimationEx = 12,
  kActionScaleEx = 13,
  kActionRotateEx = 14,
  kActionStraight2 = 15,
  kActionMoveRect = 16,
  kActionColor = 17,
  kActionCircleKept = 18,    // action_circle2: the end point stays
  kActionCircleReturn = 19,  // action_circle: back to the path's origin
  kActionKindCount = 20,
};

// Run modes.
constexpr int32_t kActionModeRun = 1;
constexpr int32_t kActionModeSync = 2;
constexpr int32_t kActionModeLoop = 3;

// One step as the script added it (72 bytes in a save).
struct ActionStep {
  int32_t target;  // render slot index (-1 = none), or the SE channel
  int32_t p[kActionParameterCount];
  int32_t kind;
  int32_t duration;  // ms, at least 1
};

struct ActionLine {
  int32_t step_count;
  ActionStep steps[kActionStepCount];
};

struct ActionLineState {
  int32_t started;   // the current step's start routine has run
  int32_t end_time;  // where the current step ends, ms since the action's start
  int32_t current;   // index of the current step; step_count = done
};

// What a started step keeps while it runs. Never saved: a load restarts
// every line from its first step.
struct ActionRuntime {
  uint32_t start;        // when the step started
  uint32_t cycle_start;  // Shake2's current cycle
  int32_t delta;         // Movepos: the distance worked out at the start
};

struct Action {
  int32_t running;
  int32_t finished;  // a run ended or a loop pass came round this frame
  uint32_t start;
  int32_t duration;  // ms (run, sync run) or the passes left (loop; -1 endless)
  int32_t mode;
  int32_t point_pushed;  // this action holds the script point it pushed
  ActionLineState states[kActionLineCount];
  ActionRuntime runtime[kActionLineCount];
  ActionLine lines[kActionLineCount];
};

struct ActionTable {
  int32_t active;  // the action the step commands fill
  int32_t clear_marks[kActionCount];
  Action actions[kActionCount];
  int32_t pushed_index;  // -1 = no copy kept
  Action pushed;
  int32_t sync_wait_active;
  int32_t sync_wait_target;
};

// ---- for the script commands (action_commands.cpp) ----
// Appends a step to a line of the active action; logs and ignores a line
// outside 0-31 or a full line.
void action_add_step(EngineContext& ctx, int line, const ActionStep& step);
// action_run / action_sync_run / action_loop_run of one action (0-7). False
// when it was already running.
bool action_start(EngineContext& ctx, int index, int mode, int32_t value);
// Ends the current steps, completes the later ones, folds every active
// slot's movement terms into its base and empties the action.
void action_finish(EngineContext& ctx, int index);
void action_push(EngineContext& ctx);
void action_pop(EngineContext& ctx);
// Any skip (skip mode, Ctrl, scene skip) is on.
bool actions_skipping(EngineContext& ctx);

// ---- services for the engine frame and the other rooms ----
// The per-frame step, before the animation scripts and the layer step.
void actions_step(EngineContext& ctx);
// A synchronous action is running: the VM is held.
bool actions_sync_running(EngineContext& ctx);
// The end of a message: the actions set_action_clear marked are cleared.
void actions_clear_marked(EngineContext& ctx);
// The script points were all cleared: no action may pop one any more.
void actions_forget_script_points(EngineContext& ctx);
// Reset all: every action finished, the pushed copy dropped, the table
// cleared.
void actions_reset(EngineContext& ctx);

}  // namespace rovel
