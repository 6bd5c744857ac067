// The two debug-mode tools, toggled by hot keys: the sprite control tool
// (pick a sprite with the mouse, blink it, move and scale it) and the camera
// control tool (move and turn the render device's view). Each is a task that
// pauses the game while it runs; its panel in the debug window shows what it
// holds. Outside debug mode nothing here is called.
#pragma once

#include "render/device.h"

namespace kiv {
namespace debug {

enum Tool : int { kNoTool = 0, kSpriteTool = 1, kCameraTool = 2 };

// Frame thread, under the render lock, before the task pass (debug mode
// only): Shift+F11 toggles the sprite tool, Ctrl+F11 the camera tool (Ctrl
// wins), except while a screen effect runs.
void tools_frame();
// Closes the running tool, if any; otherwise starts `tool`.
void tools_toggle(int tool);
// The running tool (kNoTool when none).
int tools_running();
// Shutdown, frame thread: the running tool ends now, so that the game's end
// procedure gets its own task's data and the camera is put back.
void tools_close();

// A sprite is going away (any thread): a tool holding it lets it go without
// touching it. Outside debug mode one pointer comparison.
void tools_sprite_freed(const KivSprite* sprite);

// What the panels show (a copy, any thread).
struct SpriteStatus {
  bool running = false;
  bool holding = false;
  int mouse_x = 0, mouse_y = 0;
  float pos[3] = {0, 0, 0};
  float move[3] = {0, 0, 0};
  float scale = 1;
};
struct CameraStatus {
  bool running = false;
  Camera camera;
};
SpriteStatus sprite_status();
CameraStatus camera_status();

// The camera panel's reset buttons: the chosen fields become zero vectors
// at the tool's next frame.
enum CameraReset : int { kResetEye = 1, kResetTarget = 2, kResetUp = 4, kResetAll = 7 };
void camera_reset(int fields);

// ---- pure steps (exposed for tests) ----
// Turns the eye about the y axis by `steps_y` and then about the x axis by
// `steps_x`, 512 steps a turn, left-handed as the sprites turn.
void turn_eye(float eye[3], int steps_y, int steps_x);
// The blinking held sprite's alpha at phase `t`: trunc(255 * sine[t & 0xFF]).
int blink_alpha(int t);

}  // namespace debug
}  // namespace kiv
