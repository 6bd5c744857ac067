// The sprite control tool and the camera control tool.
//
// Both run as an exclusive task first under the root (core/tasks.cpp), so
// that the game's tasks pause while one is open; the frame thread runs them
// under the render lock. Their state sits here, behind one mutex, because the
// debug window (another thread) draws it and hands the camera resets back.
#include "debugwin/tools.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"
#include "render/effect.h"
#include "render/soft_pixels.h"

namespace kiv {
namespace debug {
namespace {

constexpr uint32_t kKeyF11 = kKeyF1 << 10;
constexpr float kScaleStep = 0.01f;
constexpr float kEyeStep = 0.1f;   // per wheel notch
constexpr float kPanStep = 0.01f;  // per pixel of mouse movement

struct SpriteTool {
  KivSprite* sprite = nullptr;  // the held sprite
  uint32_t colour = 0;          // its colour when picked
  float pos[3] = {0, 0, 0};     // its place when picked
  float move[3] = {0, 0, 0};
  float scale = 1;
  int blink = 0;
  int mouse_x = 0, mouse_y = 0;
};

struct CameraTool {
  Camera saved;  // put back when the tool closes
  Camera live;
  int resets = 0;  // fields the panel asked to clear
};

struct Tools {
  std::mutex mutex;
  int running = kNoTool;
  KivTask* task = nullptr;  // until its release procedure ran
  bool closing = false;     // freed, ending at the next pass
  SpriteTool sprite;
  CameraTool camera;
};

Tools g_tools;
// The held sprite, read without the lock by every sprite's release.
std::atomic<const KivSprite*> g_held{nullptr};

RenderDevice* device() { return g_state ? g_state->device : nullptr; }

// Window thread: the hand while a sprite is held, the game's cursor after.
void hand_cursor(int holding) { cursor_debug_hand(holding); }

void set_hand(bool holding) {
  if (g_state && g_state->window) KivAttachProcess(hand_cursor, holding ? 1 : 0);
}

// The held sprite goes back to its own colour and is let go.
void drop_sprite(SpriteTool& t) {
  if (!t.sprite) return;
  KivSpriteSetColor(t.sprite, t.colour);
  t.sprite = nullptr;
  g_held = nullptr;
  t.move[0] = t.move[1] = t.move[2] = 0;
  set_hand(false);
}

void pick_sprite(SpriteTool& t) {
  KivSprite* sprite = KivSpriteGetForeground(t.mouse_x, t.mouse_y, 1);
  KivSpriteInfo info{};
  if (!sprite || !KivSpriteGetInfo(sprite, &info)) return;
  t.sprite = sprite;
  g_held = sprite;
  t.colour = info.colour;
  t.pos[0] = info.x, t.pos[1] = info.y, t.pos[2] = info.z;
  t.move[0] = t.move[1] = t.move[2] = 0;
  t.scale = info.scale;
  t.blink = 0;
  set_hand(true);
}

void sprite_frame(void*) {
  const uint32_t push = KivInputGetKeyPush(), on = KivInputGetKeyOn();
  const int wheel = KivInputGetWheel();
  {
    std::lock_guard<std::mutex> lock(g_tools.mutex);
    SpriteTool& t = g_tools.sprite;
    t.mouse_x = KivInputGetMouseX();
    t.mouse_y = KivInputGetMouseY();
    if (t.sprite && (push & kKeySecondary)) {
      drop_sprite(t);
    } else if (!t.sprite) {
      if (push & kKeyPrimary) pick_sprite(t);
    } else {
      const int alpha = blink_alpha(t.blink);
      t.blink += 2;
      KivSpriteSetColor(t.sprite, (t.colour & 0x00FFFFFF) | (static_cast<uint32_t>(alpha) << 24));
      if (on & kKeyPrimary) {
        t.move[0] += static_cast<float>(KivInputGetMouseMoveX());
        t.move[1] += static_cast<float>(KivInputGetMouseMoveY());
      }
      const int vertical = ((on & kKeyDown) ? 1 : 0) - ((on & kKeyUp) ? 1 : 0);
      t.move[(on & kKeyShift) ? 2 : 1] += static_cast<float>(vertical);
      t.move[0] += static_cast<float>(((on & kKeyRight) ? 1 : 0) - ((on & kKeyLeft) ? 1 : 0));
      // A notch away from the player (-1) makes it larger.
      if (wheel < 0) t.scale += kScaleStep;
      if (wheel > 0) t.scale -= kScaleStep;
      KivSpriteSetPos(t.sprite, t.pos[0] + t.move[0], t.pos[1] + t.move[1], t.pos[2] + t.move[2]);
      KivSpriteSetScale(t.sprite, t.scale);
    }
  }
  // The tool owns the input while it runs: nothing of it is left for the
  // game's tasks when they resume.
  KivInputClear();
  if (push & kKeyEscape) tools_toggle(kSpriteTool);
}

void sprite_release(void*) {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  drop_sprite(g_tools.sprite);  // its colour and the game's cursor come back
  g_tools.sprite = SpriteTool{};
  g_tools.running = kNoTool;
  g_tools.task = nullptr;
  g_tools.closing = false;
}

void camera_frame(void*) {
  const uint32_t push = KivInputGetKeyPush(), on = KivInputGetKeyOn();
  const int wheel = KivInputGetWheel();
  const int dx = KivInputGetMouseMoveX(), dy = KivInputGetMouseMoveY();
  {
    std::lock_guard<std::mutex> lock(g_tools.mutex);
    Camera& c = g_tools.camera.live;
    const int resets = g_tools.camera.resets;
    g_tools.camera.resets = 0;
    for (int i = 0; i < 3; ++i) {
      if (resets & kResetEye) c.eye[i] = 0;
      if (resets & kResetTarget) c.at[i] = 0;
      if (resets & kResetUp) c.up[i] = 0;
    }
    // A notch towards the player (+1) brings the eye nearer to them.
    if (wheel > 0) c.eye[2] += kEyeStep;
    if (wheel < 0) c.eye[2] -= kEyeStep;
    if (on & kKeyPrimary) {
      c.eye[0] += kPanStep * static_cast<float>(dx);
      c.eye[1] += kPanStep * static_cast<float>(dy);
      c.at[0] += kPanStep * static_cast<float>(dx);
      c.at[1] += kPanStep * static_cast<float>(dy);
    }
    if (on & kKeySecondary) turn_eye(c.eye, dx, dy);
    if (RenderDevice* d = device()) d->set_camera(c);
  }
  KivInputClear();
  if (push & kKeyEscape) tools_toggle(kCameraTool);
}

void camera_release(void*) {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  if (RenderDevice* d = device()) d->set_camera(g_tools.camera.saved);
  g_tools.camera = CameraTool{};
  g_tools.running = kNoTool;
  g_tools.task = nullptr;
  g_tools.closing = false;
}

void start(int tool) {
  KivTask* task = nullptr;
  void* data = nullptr;
  if (tool == kSpriteTool) {
    task = tasks_create_tool(sprite_frame, sprite_release, sizeof(int32_t), &data, "KivSpriteCtrlTask");
  } else if (tool == kCameraTool) {
    task = tasks_create_tool(camera_frame, camera_release, sizeof(int32_t), &data, "KivCameraCtrlTask");
  }
  if (!task) return;
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  g_tools.running = tool;
  g_tools.task = task;
  if (tool == kSpriteTool) {
    g_tools.sprite = SpriteTool{};
    g_tools.sprite.mouse_x = KivInputGetMouseX();
    g_tools.sprite.mouse_y = KivInputGetMouseY();
  } else {
    const Camera now = device() ? device()->camera() : Camera{};
    g_tools.camera = CameraTool{now, now, 0};
  }
}

}  // namespace

void tools_frame() {
  if (effect_active()) return;
  const uint32_t push = KivInputGetKeyPush();
  if (!(push & kKeyF11)) return;
  const uint32_t on = KivInputGetKeyOn();
  const int tool = (on & kKeyCtrl) ? kCameraTool : (on & kKeyShift) ? kSpriteTool : kNoTool;
  if (tool != kNoTool) tools_toggle(tool);
}

void tools_toggle(int tool) {
  KivTask* running = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tools.mutex);
    // A tool already freed ends at the next pass, its release procedure
    // first: a toggle before then neither closes it twice nor starts another.
    if (g_tools.closing) return;
    running = g_tools.task;
    if (running) g_tools.closing = true;
  }
  if (running)
    KivTaskFree(running);
  else
    start(tool);
}

int tools_running() {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  return g_tools.running;
}

void tools_close() {
  KivTask* task = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tools.mutex);
    task = g_tools.task;
  }
  if (task) tasks_end_now(task);
}

void tools_sprite_freed(const KivSprite* sprite) {
  if (!sprite || g_held.load(std::memory_order_relaxed) != sprite) return;
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  SpriteTool& t = g_tools.sprite;
  if (t.sprite != sprite) return;
  t.sprite = nullptr;
  g_held = nullptr;
  t.move[0] = t.move[1] = t.move[2] = 0;
  set_hand(false);
}

SpriteStatus sprite_status() {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  SpriteStatus s;
  const SpriteTool& t = g_tools.sprite;
  s.running = g_tools.running == kSpriteTool;
  s.holding = t.sprite != nullptr;
  s.mouse_x = t.mouse_x;
  s.mouse_y = t.mouse_y;
  for (int i = 0; i < 3; ++i) s.pos[i] = t.pos[i], s.move[i] = t.move[i];
  s.scale = t.scale;
  return s;
}

CameraStatus camera_status() {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  CameraStatus s;
  s.running = g_tools.running == kCameraTool;
  s.camera = g_tools.camera.live;
  return s;
}

void camera_reset(int fields) {
  std::lock_guard<std::mutex> lock(g_tools.mutex);
  if (g_tools.running == kCameraTool) g_tools.camera.resets |= fields & kResetAll;
}

void turn_eye(float eye[3], int steps_y, int steps_x) {
  const float* sine = soft::sine_table();
  const int ay = steps_y & 511, ax = steps_x & 511;
  const float sy = sine[ay], cy = sine[(ay + 128) & 511];
  const float sx = sine[ax], cx = sine[(ax + 128) & 511];
  // About y: x' = x cos + z sin, z' = z cos - x sin.
  const float x = eye[0] * cy + eye[2] * sy;
  float z = eye[2] * cy - eye[0] * sy;
  // About x: y' = y cos - z sin, z' = y sin + z cos.
  const float y = eye[1] * cx - z * sx;
  z = eye[1] * sx + z * cx;
  eye[0] = x, eye[1] = y, eye[2] = z;
}

int blink_alpha(int t) { return static_cast<int>(255.0f * soft::sine_table()[t & 0xFF]); }

}  // namespace debug
}  // namespace kiv
