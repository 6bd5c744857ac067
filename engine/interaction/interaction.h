// Waits, auto and skip modes, scene skip and the input state word through
// which every subsystem asks whether the player is hurrying.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// The pad's word (KivInputGetJoyPush and companions): the d-pad or stick
// directions and its first two buttons (A and B on an Xbox-style pad).
constexpr uint32_t kPadUp = 0x1, kPadDown = 0x2, kPadLeft = 0x4, kPadRight = 0x8, kPadFirst = 0x10,
                   kPadSecond = 0x20;

// The keys pushed this frame with the pad read as the keyboard: its
// directions as the arrows, its first button as Enter and its second as
// Escape. The advance, the button focus, the choice cursor and the system
// buttons read this word, so the pad alone plays wherever the keyboard
// alone does.
uint32_t input_keys_pushed();

// The running wait, cleared by reset all.
struct WaitRecord {
  uint32_t start;     // frame time at which the running wait began
  uint32_t duration;  // 0 no wait running; kWaitForever until input
  uint32_t sync_target;
  uint32_t sync_begin;
  uint32_t saved_duration;
  int32_t skippable;
  int32_t cancel_next;  // wait_clear ended a running wait
  // A wait command is between its first run and its end. The frame step may
  // clear the duration of a finished wait before the command runs again;
  // this flag keeps that run from taking it for a new wait.
  int32_t running;
};

// The button input block: while it runs, buttons and system buttons do not
// react (after `run`, a click, a hover, and during sound waits).
constexpr int32_t kBlockUntilReleased = -1;
struct InputBlock {
  uint32_t start;  // frame time when the block began
  int32_t time;    // ms; 0 none; kBlockUntilReleased until lifted
};

struct InteractionRegion {
  InputBlock block;
  WaitRecord wait;
  uint8_t skip_mode;
  int32_t auto_mode;
  int32_t scene_skip;
  int32_t scene_skip_mode;  // 0 stops at unread text
  int32_t key_cancel_mask;
  int32_t key_cancel_mode;
};

// 0xFFFFFFFF during a scene skip; otherwise skip mode, the force-skip key
// and an advance (click, wheel towards the player, advance keys).
uint32_t interaction_input_state(EngineContext& ctx);
// Frame step: a timed wait whose time is up ends here.
void interaction_timed_wait(EngineContext& ctx);
// A wait that ends by the clock runs: a timed wait or a sync point.
bool interaction_waiting_on_time(EngineContext& ctx);
// Reset all: scene skip, auto and skip modes and the key-cancel mask, then
// the wait record.
void interaction_reset_modes(EngineContext& ctx);
void interaction_reset_waits(EngineContext& ctx);
// Starts a block of `ms` (kBlockUntilReleased: until lifted; 0 lifts it).
void input_block(EngineContext& ctx, int32_t ms);
// The frame procedure's check: a timed block whose time has passed ends
// here. True while a block runs.
bool input_blocked(EngineContext& ctx);

// Ends a scene skip where it stands (unread text reached or cancelled): a
// save point at `counter`, and the engine rebuilt from it, so that the scene
// shows as if it had been played through. False when there was no snapshot
// to rebuild from: the scene stays as the skip left it and the script
// yields.
bool interaction_end_scene_skip(EngineContext& ctx, uint32_t counter);

}  // namespace rovel
