// Animation scripts: a small byte-code program from an ".ani" file that
// drives one render slot through its additive terms. While a node (a timed
// move, scale, fade, rotation, step or circle) runs it writes the slot's
// secondary action terms, which are cleared every frame; when it completes
// it adds its full amount to the slot's animation terms. A runner that ends
// with its keep flag cleared (operation 19) folds those terms into the slot's
// base values; any other end drops them, so the image returns to its base.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

constexpr int kAnimationRunnerCount = 128;
constexpr int kAnimationChildren = 8;
constexpr int kAnimationNodeCount = 32;

// Runner modes.
constexpr int32_t kAnimationFirstRun = 1;  // started: runs until its first yield
constexpr int32_t kAnimationRunning = 2;
constexpr int32_t kAnimationWaiting = 3;
constexpr int32_t kAnimationNotStarted = 4;  // until a commit shows the slot

struct AnimationNode {
  int32_t kind;  // 0 = free
  int32_t easing;
  uint32_t start;
  int32_t duration;
  int32_t values[8];
};

struct AnimationRunner {
  int32_t active;
  int32_t keep;  // 1 until operation 19: the result goes with the runner
  int32_t mode;
  int32_t slot;   // render slot index
  uint8_t* data;  // the whole file (KivMemoryAlloc); a child has its own copy
  uint32_t size;
  uint32_t pc;
  int32_t wait;  // what a waiting runner waits for
  uint32_t wait_until;
  int32_t held;    // stopped at a yield before this frame's step ran
  int32_t parent;  // runner number of the runner that started this child; 0 = the slot's own
  int32_t children[kAnimationChildren];  // runner numbers; 0 = none
  int32_t node_count;
  AnimationNode nodes[kAnimationNodeCount];
  int32_t limit_logged;
  char name[40];  // the file name, for log lines
};

struct AnimationRegion {
  AnimationRunner runners[kAnimationRunnerCount];
  // How many runners are active: a frame with none skips the scan.
  int32_t active_count;
};

// Runner numbers are index + 1, as a slot's `animation_runner` keeps them.

// Reads "<name>.ani" and attaches a new runner to the slot, ending the one it
// had. The runner waits for a commit that shows the slot (or for
// animation_start); during a scene skip it starts at once. Returns its number,
// 0 when the file could not be read.
int animation_attach(EngineContext& ctx, int slot, const char* name);
// Starts a runner that has not started; anything else is left alone.
void animation_start(EngineContext& ctx, int number);
void animation_start_slot(EngineContext& ctx, int slot);
// Ends the slot's runner, if it has one.
void animation_end_slot(EngineContext& ctx, int slot);
// The per-frame step of every runner (after the actions, before the slots are
// synced to their sprites).
void animation_step(EngineContext& ctx);
// Ends every runner and frees its file (reset all, release).
void animation_reset(EngineContext& ctx);

}  // namespace rovel
