// The debug-mode tools, driven through the real frame loop by the automation
// harness: Shift+F11 opens the sprite control tool, which picks the sprite
// under a click, blinks it, moves and scales it and lets it go; Ctrl+F11
// opens the camera control tool, which moves and turns the device's view and
// puts it back when it closes. Both pause the game while open, and nothing
// of them exists outside debug mode. Also the game window's place kept in
// "setting.ini" in debug mode, and the pure steps (the look-at matrix, the
// eye's turn, the blink).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/state.h"
#include "debugwin/tools.h"
#include "format/png_file.h"
#include "input/input.h"
#include "kiv.h"
#include "render/device.h"
#include "support/small_library.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;  // a sprite's own colour: its pixels as they are
constexpr float kPi = 3.14159265358979f;

KivSprite* g_sprite = nullptr;
int g_game_frames = 0;
KivTask* g_game_task = nullptr;
int g_effect_ms = 0;  // a screen effect the scene starts with

void game_frame(void*) { ++g_game_frames; }
void idle_frame(void*) {}

// A 40 x 40 red block at (100, 80) and a game task that counts its frames.
int start_scene() {
  KivRenderList* list = KivRenderInit();
  if (!list) return 0;
  KivRenderSetActive(list);
  g_sprite = KivSpriteCreate(list, 40, 40, 10);
  if (!g_sprite) return 0;
  KivSpritePaint(g_sprite, nullptr, kRed);
  KivSpriteSetPos(g_sprite, 100, 80, 0);
  KivSpriteViewCtrl(g_sprite, 1);
  if (g_effect_ms > 0 && !KivEffectEx(1, g_effect_ms, 0, 0)) return 0;
  void* data = nullptr;
  g_game_task = KivTaskCreate(game_frame, nullptr, 4, &data, 1, nullptr, "game");
  return g_game_task ? 1 : 0;
}

// One "tools" line of the report.
struct ToolLine {
  int tool = -1, holding = 0, mouse_x = 0, mouse_y = 0;
  float place[3] = {}, move[3] = {}, scale = 0;
  kiv::Camera camera;
};

class DebugTools : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIV_MSGBOX", "no", 1);
    g_sprite = nullptr;
    g_game_frames = 0;
    g_effect_ms = 0;
  }
  void TearDown() override {
    if (running_) KivUninit();
    unsetenv("KIV_AUTOMATION");
  }

  // Runs the scene to the end under `script`; the library stays initialised
  // so that the sprite and the device can be looked at.
  void run(int debug, const std::string& script) {
    const std::string path = folder_ / "automation.txt";
    std::ofstream(path) << "clock 16\nreport " << (folder_ / "report.txt") << "\n" << script;
    setenv("KIV_AUTOMATION", path.c_str(), 1);
    KivSystemParameters p = rovel_test::small_library(folder_.path(), start_scene, debug);
    ASSERT_EQ(KivInit(&p), 1);
    running_ = true;
    ASSERT_EQ(KivRun(), 0);
    report_ = folder_.read("report.txt");
  }

  ToolLine tools_at(int frame) const {
    ToolLine t;
    const std::string key = "tools " + std::to_string(frame) + " ";
    const size_t at = report_.find(key);
    if (at == std::string::npos) return t;
    std::istringstream in(report_.substr(at + key.size()));
    std::string word;
    kiv::Camera& c = t.camera;
    in >> t.tool >> t.holding >> t.mouse_x >> t.mouse_y >> t.place[0] >> t.place[1] >> t.place[2] >>
        t.move[0] >> t.move[1] >> t.move[2] >> t.scale >> word >> c.eye[0] >> c.eye[1] >> c.eye[2] >> word >>
        c.at[0] >> c.at[1] >> c.at[2] >> word >> c.up[0] >> c.up[1] >> c.up[2];
    return t;
  }

  long task_calls(const std::string& name) const {
    const std::string key = "task " + name + " ";
    const size_t at = report_.find(key);
    return at == std::string::npos ? 0 : std::atol(report_.c_str() + at + key.size());
  }

  rovel_test::TempFolder folder_{"debug_tools"};
  std::string report_;
  bool running_ = false;
};

// Every frame from `from` to `to` (inclusive) turns the wheel by `notch`.
std::string wheel_every_frame(int from, int to, int notch) {
  std::string text;
  for (int f = from; f <= to; ++f)
    text += "at " + std::to_string(f) + " wheel " + std::to_string(notch) + "\n";
  return text;
}

const char* const kSpriteScript =
    "at 5 key down Shift\nat 6 key down F11\nat 7 key up F11\nat 8 key up Shift\n"
    "at 10 mouse move 120 100\nat 12 mouse down left\nat 14 mouse move 150 120\nat 16 mouse up left\n"
    "at 19 tools\n"
    "at 74 capture CAPTURE\nat 75 tools\n"
    "at 80 key down Right\nat 90 key up Right\n"
    "at 92 key down Shift\nat 93 key down Down\nat 96 key up Down\nat 97 key up Shift\n"
    "at 98 tools\n"
    "at 100 mouse down right\nat 101 mouse up right\nat 103 tools\n"
    "at 110 key down Escape\nat 111 key up Escape\nat 113 tools\n"
    "quit 130\n";

std::string sprite_script(const std::string& capture) {
  std::string s = kSpriteScript;
  s.replace(s.find("CAPTURE"), 7, capture);
  return s + wheel_every_frame(20, 69, 1);
}

uint32_t pixel(const std::vector<uint32_t>& frame, int x, int y) {
  return frame[static_cast<size_t>(y) * 320 + x] & 0xFFFFFF;
}

TEST_F(DebugTools, SpriteToolPicksMovesScalesAndLetsGo) {
  const std::string capture = folder_ / "held.png";
  run(1, sprite_script(capture));
  ASSERT_NE(g_sprite, nullptr);

  // Picked under the click; the drag moved it by the pointer's way.
  const ToolLine picked = tools_at(19);
  EXPECT_EQ(picked.tool, kiv::debug::kSpriteTool) << report_;
  EXPECT_EQ(picked.holding, 1);
  EXPECT_EQ(picked.mouse_x, 150);
  EXPECT_EQ(picked.mouse_y, 120);
  EXPECT_FLOAT_EQ(picked.move[0], 30);
  EXPECT_FLOAT_EQ(picked.move[1], 20);
  EXPECT_FLOAT_EQ(picked.place[0], 130);
  EXPECT_FLOAT_EQ(picked.place[1], 100);
  EXPECT_FLOAT_EQ(picked.scale, 1);
  // Fifty notches away from the player: half as large again.
  const ToolLine scaled = tools_at(75);
  EXPECT_NEAR(scaled.scale, 1.5f, 1e-3f);
  // The arrows: right for nine frames (held from the frame after the push),
  // down with Shift for two frames moves in depth instead.
  const ToolLine arrowed = tools_at(98);
  EXPECT_FLOAT_EQ(arrowed.move[0], 39);
  EXPECT_FLOAT_EQ(arrowed.move[1], 20);
  EXPECT_FLOAT_EQ(arrowed.move[2], 2);
  // The right button lets it go; Escape closes the tool.
  EXPECT_EQ(tools_at(103).holding, 0);
  EXPECT_EQ(tools_at(103).tool, kiv::debug::kSpriteTool);
  EXPECT_EQ(tools_at(113).tool, kiv::debug::kNoTool);

  // While held, the sprite is drawn at its new place, larger, and blinking
  // (its alpha follows the sine: frame 74 is 62 frames after the pick).
  std::vector<uint32_t> held;
  int w = 0, h = 0;
  ASSERT_TRUE(rovel::format::png_read(capture, &held, &w, &h));
  ASSERT_EQ(w, 320);
  EXPECT_EQ(pixel(held, 110, 90), 0u) << "still drawn at the old place";
  const uint32_t blinking = pixel(held, 160, 120);
  EXPECT_GT(blinking >> 16, 0u);
  EXPECT_LT(blinking >> 16, 0xFFu) << "not blinking";
  EXPECT_EQ(blinking & 0xFFFF, 0u);

  // Let go: its own colour again, where the tool left it, at its new scale.
  KivSpriteInfo info{};
  ASSERT_EQ(KivSpriteGetInfo(g_sprite, &info), 1);
  EXPECT_EQ(info.colour, kWhite);
  EXPECT_FLOAT_EQ(info.x, 139);
  EXPECT_FLOAT_EQ(info.y, 100);
  EXPECT_FLOAT_EQ(info.z, 2);
  EXPECT_NEAR(info.scale, 1.5f, 1e-3f);
  std::vector<uint32_t> last(320 * 240);
  ASSERT_EQ(kiv::g_state->device->capture(last.data(), 320, 240), 1);
  EXPECT_EQ(pixel(last, 159, 120), 0xFF0000u);
  EXPECT_EQ(pixel(last, 105, 85), 0u);

  // The game paused while the tool ran (frames 6 to 110), and went on after.
  EXPECT_EQ(task_calls("KivSpriteCtrlTask"), 105) << report_;
  EXPECT_EQ(task_calls("game"), 130 - 105) << report_;
  EXPECT_EQ(g_game_frames, 25);
}

TEST_F(DebugTools, CameraToolMovesTheViewAndEscapePutsItBack) {
  // Ctrl and Shift together: the camera tool wins.
  run(1,
      "at 5 key down Ctrl\nat 5 key down Shift\nat 6 key down F11\nat 7 key up F11\n"
      "at 8 key up Shift\nat 8 key up Ctrl\nat 9 tools\nat 9 mouse move 50 50\n"
      "at 10 wheel -1\nat 11 wheel -1\nat 12 wheel 1\nat 14 tools\n"
      "at 14 mouse move 50 50\nat 15 mouse down left\nat 17 mouse move 60 70\nat 18 mouse up left\nat 19 "
      "tools\n"
      "at 20 mouse down right\nat 22 mouse move 188 70\nat 23 mouse up right\nat 24 tools\n"
      "at 30 key down Escape\nat 31 key up Escape\nat 33 tools\n"
      "at 40 key down Ctrl\nat 41 key down F11\nat 42 key up F11\nat 42 key up Ctrl\nat 44 tools\n"
      "at 45 wheel 1\nat 47 tools\nquit 60\n");
  const kiv::Camera home;
  ToolLine t = tools_at(9);
  EXPECT_EQ(t.tool, kiv::debug::kCameraTool) << report_;
  EXPECT_TRUE(t.camera == home);
  // Two notches towards the player and one away (the pointer on the
  // picture, where the wheel counts): the eye comes 0.1 nearer.
  t = tools_at(14);  // a wheel notch reaches the frame after its event
  EXPECT_NEAR(t.camera.eye[2], -4.9f, 1e-5f);
  EXPECT_FLOAT_EQ(t.camera.at[2], 0);
  // A drag with the first button moves eye and target by 0.01 a pixel.
  t = tools_at(19);
  EXPECT_NEAR(t.camera.eye[0], 0.1f, 1e-5f);
  EXPECT_NEAR(t.camera.eye[1], 0.2f, 1e-5f);
  EXPECT_NEAR(t.camera.at[0], 0.1f, 1e-5f);
  EXPECT_NEAR(t.camera.at[1], 0.2f, 1e-5f);
  // A drag of 128 pixels with the second button turns the eye a quarter
  // turn about the y axis; the target stays.
  t = tools_at(24);
  float eye[3] = {0.1f, 0.2f, -4.9f};
  kiv::debug::turn_eye(eye, 128, 0);
  EXPECT_NEAR(t.camera.eye[0], eye[0], 1e-4f);
  EXPECT_NEAR(t.camera.eye[1], eye[1], 1e-4f);
  EXPECT_NEAR(t.camera.eye[2], eye[2], 1e-4f);
  EXPECT_NEAR(t.camera.eye[0], -4.9f, 1e-4f);
  EXPECT_NEAR(t.camera.at[0], 0.1f, 1e-5f);
  // Escape closes the tool and puts the camera back as it was.
  t = tools_at(33);
  EXPECT_EQ(t.tool, kiv::debug::kNoTool);
  EXPECT_TRUE(t.camera == home);
  // Opened again and left open to the end: the camera is put back then too.
  EXPECT_EQ(tools_at(44).tool, kiv::debug::kCameraTool);
  EXPECT_NEAR(tools_at(47).camera.eye[2], -5.1f, 1e-5f);
  EXPECT_TRUE(kiv::g_state->device->camera() == home);
  EXPECT_EQ(task_calls("KivCameraCtrlTask"), (30 - 6 + 1) + (60 - 41 + 1)) << report_;
  // The picture does not move with the view: sprites are placed in pixels.
  std::vector<uint32_t> last(320 * 240);
  ASSERT_EQ(kiv::g_state->device->capture(last.data(), 320, 240), 1);
  EXPECT_EQ(pixel(last, 120, 100), 0xFF0000u);
}

TEST_F(DebugTools, HotKeysWaitForAScreenEffectAndCloseTheRunningTool) {
  g_effect_ms = 400;  // 25 frames
  run(1,
      "at 5 key down Shift\nat 6 key down F11\nat 7 key up F11\nat 8 key up Shift\nat 10 tools\n"
      "at 60 key down Shift\nat 61 key down F11\nat 62 key up F11\nat 63 key up Shift\nat 65 tools\n"
      "at 66 key down Ctrl\nat 67 key down F11\nat 68 key up F11\nat 68 key up Ctrl\nat 70 tools\n"
      "quit 72\n");
  EXPECT_EQ(tools_at(10).tool, kiv::debug::kNoTool) << report_;
  EXPECT_EQ(tools_at(65).tool, kiv::debug::kSpriteTool) << report_;
  // The next toggle closes the running tool, whichever tool it asks for.
  EXPECT_EQ(tools_at(70).tool, kiv::debug::kNoTool) << report_;
  EXPECT_EQ(task_calls("KivCameraCtrlTask"), 0) << report_;
}

TEST_F(DebugTools, NothingStartsOutsideDebugMode) {
  run(0,
      sprite_script(folder_ / "held.png") + "at 115 key down Ctrl\nat 116 key down F11\nat 117 key up F11\n");
  EXPECT_EQ(report_.find("KivSpriteCtrlTask"), std::string::npos) << report_;
  EXPECT_EQ(report_.find("KivCameraCtrlTask"), std::string::npos) << report_;
  EXPECT_EQ(task_calls("game"), 130);
  KivSpriteInfo info{};
  ASSERT_EQ(KivSpriteGetInfo(g_sprite, &info), 1);
  EXPECT_EQ(info.colour, kWhite);
  EXPECT_FLOAT_EQ(info.x, 100);
  EXPECT_FLOAT_EQ(info.y, 80);
  EXPECT_FLOAT_EQ(info.scale, 1);
  EXPECT_TRUE(kiv::g_state->device->camera() == kiv::Camera{});
  EXPECT_FALSE(std::ifstream(folder_ / "setting.ini").good());
}

// Without the frame loop: the tool's task run pass by pass. A sprite the game
// releases while the tool holds it is let go untouched, and while a tool is
// open the game's first task is still the one the end procedure and
// KivTaskReset see.
TEST_F(DebugTools, ToolStaysOutOfTheGamesWay) {
  unsetenv("KIV_AUTOMATION");
  KivSystemParameters p = rovel_test::small_library(folder_.path(), start_scene, 1);
  ASSERT_EQ(KivInit(&p), 1);
  running_ = true;
  ASSERT_EQ(start_scene(), 1);
  void* game_data = kiv::tasks_first_data();
  ASSERT_NE(game_data, nullptr);

  kiv::debug::tools_toggle(kiv::debug::kSpriteTool);
  kiv::input_override_mouse(110, 90);
  KivInputSetKeyPush(kiv::kKeyPrimary);
  kiv::tasks_run_pass();
  ASSERT_TRUE(kiv::debug::sprite_status().holding);
  EXPECT_EQ(g_game_frames, 0);  // paused behind the tool
  EXPECT_EQ(kiv::tasks_first_data(), game_data);

  // The game's reset ends what follows its first task, not the game itself.
  void* data = nullptr;
  ASSERT_NE(KivTaskCreate(idle_frame, nullptr, 4, &data, 1, g_game_task, "later"), nullptr);
  const int live = kiv::tasks_live_count();
  KivTaskReset();
  EXPECT_EQ(kiv::tasks_live_count(), live - 1);
  EXPECT_EQ(kiv::tasks_first_data(), game_data);
  EXPECT_EQ(kiv::debug::tools_running(), kiv::debug::kSpriteTool);

  KivSpriteRelease(KivRenderGetActive(), g_sprite);
  g_sprite = nullptr;
  EXPECT_FALSE(kiv::debug::sprite_status().holding);
  kiv::tasks_run_pass();  // nothing left to blink
  kiv::debug::tools_toggle(kiv::debug::kSpriteTool);
  kiv::tasks_run_pass();
  EXPECT_EQ(kiv::debug::tools_running(), kiv::debug::kNoTool);
  EXPECT_EQ(g_game_frames, 1);  // the game goes on in the pass that ends the tool
}

// ---- the game window's place ----

class MainWindowPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIV_MSGBOX", "no", 1);
    unsetenv("KIV_AUTOMATION");
  }
  void start(int debug) {
    KivSystemParameters p = rovel_test::small_library(folder_.path(), [] { return 1; }, debug);
    ASSERT_EQ(KivInit(&p), 1);
  }
  std::string settings() const { return folder_.read("setting.ini"); }

  rovel_test::TempFolder folder_{"main_window"};
};

TEST_F(MainWindowPlace, KeptInSettingsInDebugModeOnly) {
  // Outside debug mode the file is neither read nor written.
  folder_.write("setting.ini", "[MainWindow]\r\nx=77\r\ny=66\r\n");
  start(0);
  int x = 0, y = 0;
  KivWindowGetPos(&x, &y);
  EXPECT_FALSE(x == 77 && y == 66);
  KivWindowSetPos(10, 20);
  KivUninit();
  EXPECT_EQ(settings(), "[MainWindow]\r\nx=77\r\ny=66\r\n");
  std::remove((folder_ / "setting.ini").c_str());
  start(0);
  KivUninit();
  EXPECT_FALSE(std::ifstream(folder_ / "setting.ini").good());

  // Debug mode writes the place at the end and takes it at the next start.
  start(1);
  KivWindowSetPos(123, 45);
  KivUninit();
  EXPECT_NE(settings().find("[MainWindow]"), std::string::npos) << settings();
  EXPECT_NE(settings().find("x=123"), std::string::npos) << settings();
  EXPECT_NE(settings().find("y=45"), std::string::npos) << settings();
  start(1);
  KivWindowGetPos(&x, &y);
  EXPECT_EQ(x, 123);
  EXPECT_EQ(y, 45);
  KivUninit();

  // A place off the top-left edge comes back at 0.
  folder_.write("setting.ini", "[MainWindow]\r\nx=-40\r\ny=30\r\n");
  start(1);
  KivWindowGetPos(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 30);
  KivUninit();
}

// ---- pure steps ----

TEST(DebugCamera, LookAtMatrixIsLeftHanded) {
  // The default view: the eye 5 in front of the origin, looking at it.
  const kiv::Mat4 home = kiv::camera_matrix(kiv::Camera{});
  float out[4];
  home.apply(0, 0, 0, out);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[2], 5);  // the target lies ahead
  home.apply(1, 2, 0, out);
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], 2);
  // Looking along +x from the origin: ahead is +x, and +z is on the left.
  kiv::Camera side;
  side.eye[2] = 0;
  side.at[0] = 1;
  const kiv::Mat4 m = kiv::camera_matrix(side);
  m.apply(3, 0, 0, out);
  EXPECT_NEAR(out[0], 0, 1e-6f);
  EXPECT_NEAR(out[2], 3, 1e-6f);
  m.apply(0, 0, 1, out);
  EXPECT_NEAR(out[0], -1, 1e-6f);
  m.apply(0, 1, 0, out);
  EXPECT_NEAR(out[1], 1, 1e-6f);
  // A zeroed camera (the reset buttons) gives a finite matrix.
  kiv::Camera zero;
  for (int i = 0; i < 3; ++i) zero.eye[i] = zero.at[i] = zero.up[i] = 0;
  const kiv::Mat4 z = kiv::camera_matrix(zero);
  for (const auto& row : z.m)
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

TEST(DebugCamera, EyeTurnsBy512StepsATurn) {
  struct Case {
    int steps_y, steps_x;
  };
  for (const Case c : {Case{128, 0}, Case{0, 128}, Case{-64, 30}, Case{512, 0}, Case{37, -300}}) {
    SCOPED_TRACE(std::to_string(c.steps_y) + " " + std::to_string(c.steps_x));
    float eye[3] = {0.5f, -1.0f, -5.0f};
    kiv::debug::turn_eye(eye, c.steps_y, c.steps_x);
    const float turn = 2 * kPi / 512;
    const kiv::Mat4 m = kiv::Mat4::rotation_y(static_cast<float>(c.steps_y) * turn) *
                        kiv::Mat4::rotation_x(static_cast<float>(c.steps_x) * turn);
    float want[4];
    m.apply(0.5f, -1.0f, -5.0f, want);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], want[i], 1e-4f) << i;
    EXPECT_NEAR(std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]), std::sqrt(26.25f), 1e-4f);
  }
  float eye[3] = {0, 0, -5};
  kiv::debug::turn_eye(eye, 128, 0);  // a quarter turn about y
  EXPECT_NEAR(eye[0], -5, 1e-5f);
  EXPECT_NEAR(eye[2], 0, 1e-5f);
}

TEST(DebugSpriteTool, BlinkFollowsTheSineHalfTurn) {
  EXPECT_EQ(kiv::debug::blink_alpha(0), 0);
  // 512 entries a turn: the low byte runs over the positive half-wave.
  EXPECT_EQ(kiv::debug::blink_alpha(128), 255);
  EXPECT_EQ(kiv::debug::blink_alpha(64), static_cast<int>(255.0f * std::sin(kPi / 4)));
  EXPECT_EQ(kiv::debug::blink_alpha(256), 0);  // only the low byte counts
  EXPECT_EQ(kiv::debug::blink_alpha(256 + 128), 255);
  for (int t = 0; t < 1024; t += 2) {
    EXPECT_GE(kiv::debug::blink_alpha(t), 0);
    EXPECT_LE(kiv::debug::blink_alpha(t), 255);
  }
}

}  // namespace
