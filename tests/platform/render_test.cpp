// The render pass on both devices: where sprites land, in which order, how
// they blend, and what the window shows. Expected pixels come from the
// formulas, not from stored pictures.
#include <gtest/gtest.h>

#include <thread>

#include "render/sprite.h"
#include "render_support.h"

namespace {

using render_test::Kind;
using render_test::near;
using render_test::Scene;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class RenderPass : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_TRUE(scene_->ok()) << "no device (OpenGL needs EGL with Mesa)";
  }
  void TearDown() override { scene_.reset(); }
  Scene& scene() { return *scene_; }
  bool gl() const { return GetParam() == Kind::kGl; }

 private:
  std::unique_ptr<Scene> scene_;
};

TEST_P(RenderPass, CellLandsOnExactPixelsAndOffsetShiftsIt) {
  KivSprite* s = scene().block(100, 50, kWhite, 0, 0);
  auto f = scene().frame();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(scene().at(f, 0, 0), kWhite);
  EXPECT_EQ(scene().at(f, 99, 49), kWhite);
  EXPECT_EQ(scene().at(f, 100, 49), kBlack);
  EXPECT_EQ(scene().at(f, 99, 50), kBlack);
  EXPECT_EQ(scene().at(f, 100, 50), kBlack);
  KivSpriteSetOffsetPos(s, 5, 7);
  f = scene().frame();
  EXPECT_EQ(scene().at(f, 4, 20), kBlack);
  EXPECT_EQ(scene().at(f, 5, 7), kWhite);
  EXPECT_EQ(scene().at(f, 104, 56), kWhite);
  EXPECT_EQ(scene().at(f, 105, 56), kBlack);
  EXPECT_EQ(scene().at(f, 104, 57), kBlack);
  // Every captured pixel is opaque.
  for (uint32_t v : f) ASSERT_EQ(v >> 24, 0xFFu);
}

TEST_P(RenderPass, LowerPriorityIsInFrontAndLaterWinsTies) {
  KivSprite* red = scene().block(100, 100, kRed, 0, 0, 10);
  KivSprite* blue = scene().block(100, 100, kBlue, 50, 50, 5);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kBlue);
  KivSpriteChangePriority(red, 4);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kRed);
  KivSpriteChangePriority(red, 5);  // towards the head: in front of blue's equal key, so behind it
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kBlue);
  KivSprite* green = scene().block(100, 100, kGreen, 25, 25, 5);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kGreen);
  EXPECT_EQ(KivSpriteGetForeground(75, 75, 1), green);
  EXPECT_EQ(KivSpriteGetForeground(10, 10, 1), red);
  EXPECT_EQ(KivSpriteGetForeground(140, 140, 1), blue);
  EXPECT_EQ(KivSpriteGetForeground(400, 400, 1), nullptr);
}

TEST_P(RenderPass, HiddenUntilShownAndZShiftsTheKey) {
  KivSprite* s = KivSpriteCreate(scene().list(), 10, 10, 10);
  KivSpritePaint(s, nullptr, kWhite);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kBlack);
  KivSpriteViewCtrl(s, 1);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  KivSpriteRelease(scene().list(), s);

  // Four reference sprites with keys 12, 11, 9 and 8, each overlapping the
  // probe sprite in its own column.
  const int keys[] = {12, 11, 9, 8};
  const uint32_t colours[] = {0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u};
  for (int i = 0; i < 4; ++i) scene().block(10, 10, colours[i], static_cast<float>(20 * i), 0, keys[i]);
  KivSprite* probe = scene().block(80, 10, kWhite, 0, 0, 10);
  const auto in_front_of = [&](int i) { return scene().at(scene().frame(), 20 * i + 5, 5) == kWhite; };
  KivSpriteSetPos(probe, 0, 0, 2.9f);  // key 12: behind every other, also the older key 12
  EXPECT_FALSE(in_front_of(0));
  EXPECT_FALSE(in_front_of(1));
  EXPECT_FALSE(in_front_of(2));
  EXPECT_FALSE(in_front_of(3));
  EXPECT_EQ(probe->node->key, 12);
  KivSpriteSetPos(probe, 0, 0, -2.9f);  // key 8: after the older key 8, so in front of all
  EXPECT_EQ(probe->node->key, 8);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(in_front_of(i)) << i;
  KivSpriteSetPos(probe, 0, 0, 0.5f);  // key 10: between 11 and 9
  EXPECT_FALSE(in_front_of(2));
  EXPECT_TRUE(in_front_of(1));
}

TEST_P(RenderPass, ColourModulatesEveryChannel) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  KivSpriteSetColor(s, 0x80FF0000u);
  EXPECT_TRUE(near(scene().at(scene().frame(), 5, 5), 0xFF800000u, 3));
  KivSpriteSetColor(s, 0xFF00FF80u);
  EXPECT_TRUE(near(scene().at(scene().frame(), 5, 5), 0xFF00FF80u, 1));
  KivSpriteSetColor(s, 0x00FFFFFFu);  // alpha 0: nothing drawn
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kBlack);
}

TEST_P(RenderPass, BlendModes) {
  scene().block(64, 64, 0xFF404040u, 0, 0, 20);
  KivSprite* s = scene().block(32, 32, 0xFF808080u, 0, 0, 10);
  struct Case {
    int mode;
    uint32_t soft, gl;
  };
  const Case cases[] = {
      {1, 0xFF808080u, 0xFF808080u},
      {2, 0xFFC0C0C0u, 0xFFC0C0C0u},
      {3, 0xFF202020u, 0xFF202020u},
      {4, 0xFF808080u, 0xFF101010u},  // the software device draws mode 4 as mode 1
  };
  for (const Case& c : cases) {
    KivSpriteSetRenderMode(s, c.mode);
    const auto f = scene().frame();
    EXPECT_TRUE(near(scene().at(f, 10, 10), gl() ? c.gl : c.soft, 3)) << "mode " << c.mode;
    EXPECT_EQ(scene().at(f, 40, 40), 0xFF404040u);
  }
  // Half-transparent white over the grey: the exact ends stay exact.
  KivSpriteSetRenderMode(s, 1);
  KivSpritePaint(s, nullptr, 0x80FFFFFFu);
  EXPECT_TRUE(near(scene().at(scene().frame(), 10, 10), 0xFFA0A0A0u, 2));
}

TEST_P(RenderPass, ScaleGrowsAroundTheCellCentre) {
  KivSprite* s = scene().block(20, 10, kRed, 100, 100);
  const KivRect right{10, 0, 20, 10};
  KivSpritePaint(s, &right, kGreen);
  KivSpriteSetScale(s, 2.0f);
  const auto f = scene().frame();
  EXPECT_EQ(scene().at(f, 89, 105), kBlack);
  EXPECT_EQ(scene().at(f, 90, 95), kRed);
  EXPECT_EQ(scene().at(f, 109, 114), kRed);
  EXPECT_EQ(scene().at(f, 110, 95), kGreen);
  EXPECT_EQ(scene().at(f, 129, 114), kGreen);
  EXPECT_EQ(scene().at(f, 130, 105), kBlack);
  EXPECT_EQ(scene().at(f, 110, 94), kBlack);
  EXPECT_EQ(scene().at(f, 110, 115), kBlack);
}

TEST_P(RenderPass, PositiveRotationTurnsCounterClockwise) {
  KivSprite* s = scene().block(100, 100, kWhite, 200, 200);
  const KivRect top_right{60, 10, 90, 40};
  KivSpritePaint(s, &top_right, kRed);
  KivSpriteSetRotate(s, 128);
  auto f = scene().frame();
  // The marker, centred at (75, 25) of the cell, turns to (25, 25).
  EXPECT_EQ(scene().at(f, 200 + 25, 200 + 25), kRed);
  EXPECT_EQ(scene().at(f, 200 + 75, 200 + 25), kWhite);
  EXPECT_EQ(scene().at(f, 200 + 25, 200 + 75), kWhite);
  // A quarter turn about y shows the sprite edge-on on the OpenGL device;
  // the software device turns about z only.
  KivSpriteSetRotateEx(s, 0, 128, 0);
  f = scene().frame();
  if (gl()) {
    EXPECT_EQ(scene().at(f, 250, 250), kBlack);
    EXPECT_EQ(scene().at(f, 225, 225), kBlack);
  } else {
    EXPECT_EQ(scene().at(f, 200 + 75, 200 + 25), kRed);
    EXPECT_EQ(scene().at(f, 200 + 25, 200 + 25), kWhite);
  }
}

TEST_P(RenderPass, SourceRectangleSelectsACellAndOutsideTheImageIsNotDrawn) {
  KivSprite* s = KivSpriteCreate(scene().list(), 40, 10, 10);
  const uint32_t cells[] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; ++i) {
    const KivRect r{10 * i, 0, 10 * i + 10, 10};
    KivSpritePaint(s, &r, cells[i]);
  }
  KivSpriteSetOffsetRect(s, 10, 10);
  KivSpriteRectSetPos(s, 2, 0);
  KivSpriteViewCtrl(s, 1);
  auto f = scene().frame();
  EXPECT_EQ(scene().at(f, 0, 0), kBlue);
  EXPECT_EQ(scene().at(f, 9, 9), kBlue);
  EXPECT_EQ(scene().at(f, 10, 0), kBlack);
  // A rectangle reaching past the image draws only its inside part, in place.
  const KivRect wide{30, -5, 50, 10};
  KivSpriteSetRect(s, &wide);
  f = scene().frame();
  EXPECT_EQ(scene().at(f, 0, 4), kBlack);
  EXPECT_EQ(scene().at(f, 0, 5), kWhite);
  EXPECT_EQ(scene().at(f, 9, 14), kWhite);
  EXPECT_EQ(scene().at(f, 10, 10), kBlack);
}

TEST_P(RenderPass, UnchangedFramesAreNotComposedAgain) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  // Writing pixels behind the renderer's back is not noticed...
  int pitch = 0;
  uint32_t* pixels = KivSpriteLock(s, &pitch, nullptr);
  KivSpriteUnlock(s);
  scene().frame();
  pixels[5 * pitch + 5] = kRed;
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  // ...until something marks the scene changed; setting a value to what it
  // already is does not.
  KivSpriteSetPos(s, 0, 0, 0);
  KivSpriteSetColor(s, kWhite);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  KivSpriteUnlock(s);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kRed);
}

TEST_P(RenderPass, HeldRenderLockKeepsTheLastFrame) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  const auto before = scene().frame();
  // Another thread holds the lock for ten frames while the sprite moves.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    KivRenderLockWait();
    KivRenderLock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KivRenderUnlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 10; ++i) {
    KivSpriteMovePos(s, 10, 0, 0);
    EXPECT_EQ(kiv::render_pass(), 0);
    EXPECT_EQ(scene().capture(), before) << "frame " << i;
  }
  release = true;
  holder.join();
  const auto after = scene().frame();
  EXPECT_EQ(scene().at(after, 105, 5), kWhite);
  EXPECT_EQ(scene().at(after, 5, 5), kBlack);
}

TEST_P(RenderPass, LostDeviceIsRestoredAndARestoreThatFailsStaysLost) {
  scene().block(10, 10, kWhite, 0, 0);
  ASSERT_EQ(kiv::render_pass(), 1);
  kiv::RenderDevice* d = scene().device();
  if (gl()) {
    d->inject_loss(1);
  } else {
    kiv::fail_next_present(d);
    d->inject_loss(1);
  }
  kiv::render_changed();
  EXPECT_EQ(kiv::render_pass(), 0);  // the present failed
  EXPECT_EQ(d->check(), 1);
  kiv::render_restore();  // fails once
  EXPECT_EQ(d->check(), 1);
  EXPECT_EQ(kiv::render_pass(), 0);  // no frame begins while lost
  kiv::render_restore();
  EXPECT_EQ(d->check(), 0);
  KivSprite* red = scene().block(10, 10, kRed, 20, 0);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(kiv::render_pass(), 1);
  EXPECT_EQ(scene().at(scene().capture(), 25, 5), kRed);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderPass, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// ---- the window: aspect rectangles and scaling ----

class RenderWindow : public ::testing::TestWithParam<Kind> {};

// A white 1280x720 scene with a red stripe over its first 100 columns, shown
// full screen on a 1920x1200 window.
std::vector<uint32_t> full_screen(Kind kind, int aspect) {
  Scene scene(kind, 1920, 1200);
  if (!scene.ok()) return {};
  scene.block(1280, 720, kWhite, 0, 0, 20);
  scene.block(100, 720, kRed, 0, 0, 10);
  scene.device()->set_presentation(true, aspect);
  kiv::render_pass();
  int w = 0, h = 0;
  auto pixels = scene.window(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1200);
  return pixels;
}

TEST_P(RenderWindow, AspectModesPlaceTheScreenOnA1920x1200Monitor) {
  const auto at = [](const std::vector<uint32_t>& p, int x, int y) {
    return p[static_cast<size_t>(y) * 1920 + x];
  };
  KivRect r{};
  ASSERT_TRUE(kiv::aspect_rect(1, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 60, 1920, 1140}));
  ASSERT_TRUE(kiv::aspect_rect(3, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{-107, 0, 2026, 1200}));
  ASSERT_TRUE(kiv::aspect_rect(2, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{320, 240, 1600, 960}));
  EXPECT_FALSE(kiv::aspect_rect(4, 1920, 1200, 1280, 720, &r));

  // Letterbox: rows 60-1139 show the picture, black bars above and below.
  auto p = full_screen(GetParam(), 1);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(at(p, 960, 59), kBlack);
  EXPECT_EQ(at(p, 960, 60), kWhite);
  EXPECT_EQ(at(p, 960, 1139), kWhite);
  EXPECT_EQ(at(p, 960, 1140), kBlack);
  EXPECT_EQ(at(p, 70, 600), kRed);  // 100 of 1280 columns: 150 of 1920
  EXPECT_EQ(at(p, 160, 600), kWhite);
  // Unscaled: the picture at (320, 240)-(1600, 960).
  p = full_screen(GetParam(), 2);
  EXPECT_EQ(at(p, 319, 500), kBlack);
  EXPECT_EQ(at(p, 320, 500), kRed);
  EXPECT_EQ(at(p, 419, 500), kRed);
  EXPECT_EQ(at(p, 420, 500), kWhite);
  EXPECT_EQ(at(p, 1599, 959), kWhite);
  EXPECT_EQ(at(p, 1600, 959), kBlack);
  EXPECT_EQ(at(p, 1000, 239), kBlack);
  EXPECT_EQ(at(p, 1000, 960), kBlack);
  // Fill and crop: the whole window, cut on the left and right; the stripe
  // spans 100 * 2133 / 1280 = 166 columns from -107.
  p = full_screen(GetParam(), 3);
  EXPECT_EQ(at(p, 0, 0), kRed);
  EXPECT_EQ(at(p, 50, 1199), kRed);
  EXPECT_EQ(at(p, 65, 600), kWhite);
  EXPECT_EQ(at(p, 1919, 1199), kWhite);
  // Stretch: the whole window, the stripe 150 columns wide.
  p = full_screen(GetParam(), 0);
  EXPECT_EQ(at(p, 140, 0), kRed);
  EXPECT_EQ(at(p, 160, 1199), kWhite);
}

TEST_P(RenderWindow, SmallerWindowShowsTheWholeSceneWhileCaptureKeepsFullSize) {
  kiv::DeviceSettings settings;
  settings.scaling_filter = 2;
  settings.smooth = true;
  Scene scene(GetParam(), 640, 360, settings);
  ASSERT_TRUE(scene.ok());
  scene.block(1280, 720, kBlue, 0, 0, 20);
  scene.block(640, 360, kWhite, 640, 360, 10);
  const auto f = scene.frame();
  ASSERT_EQ(f.size(), 1280u * 720u);
  EXPECT_EQ(scene.at(f, 1279, 719), kWhite);
  for (uint32_t v : f) ASSERT_EQ(v >> 24, 0xFFu);
  int w = 0, h = 0;
  const auto window = scene.window(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 360);
  const auto at = [&](int x, int y) { return window[static_cast<size_t>(y) * w + x]; };
  EXPECT_TRUE(near(at(100, 100), kBlue, 2));
  EXPECT_TRUE(near(at(500, 300), kWhite, 2));
  EXPECT_TRUE(near(at(639, 359), kWhite, 2));
  EXPECT_TRUE(near(at(300, 300), kBlue, 2));
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderWindow, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// ---- the two devices against each other ----

// Builds the same scene on a device: photo-like layers, half-transparent and
// coloured sprites, every blend mode but 4, and optionally turned ones.
void build_scene(Scene& scene, bool transformed) {
  KivSprite* back = KivSpriteCreate(scene.list(), 640, 360, 50);
  int pitch = 0;
  uint32_t* p = KivSpriteLock(back, &pitch, nullptr);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x)
      p[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 639) << 16 |
                         static_cast<uint32_t>(y * 255 / 359) << 8 | static_cast<uint32_t>((x ^ y) & 0xFF);
  KivSpriteUnlock(back);
  KivSpriteViewCtrl(back, 1);
  KivSpriteSetPos(back, 100, 50, 0);
  // Multiplying leaves alpha out on the OpenGL device only: the multiplied
  // layer is opaque.
  const uint32_t paints[] = {0x80FF8040u, 0xC020A0F0u, 0xFFFFC080u, 0xFF306090u};
  const int modes[] = {1, 2, 3, 1};
  const uint32_t colours[] = {0xFFFFFFFFu, 0xC0FFFFFFu, 0xFFFFFFFFu, 0x9080FF40u};
  for (int i = 0; i < 4; ++i) {
    KivSprite* s = scene.block(200, 150, paints[i], static_cast<float>(150 + 120 * i),
                               static_cast<float>(80 + 60 * i), 40 - i);
    KivSpriteSetRenderMode(s, modes[i]);
    KivSpriteSetColor(s, colours[i]);
  }
  if (transformed) {
    KivSprite* turned = scene.block(120, 80, 0xFFE0C020u, 800, 400, 5);
    const KivRect mark{0, 0, 30, 30};
    KivSpritePaint(turned, &mark, 0xFF2040E0u);
    KivSpriteSetRotate(turned, 43);
    KivSpriteSetScale(turned, 1.5f);
    KivSprite* scaled = scene.block(64, 64, 0xFF40E060u, 300, 500, 5);
    KivSpriteSetScale(scaled, 0.75f);
  }
}

TEST(RenderDevices, SameSceneGivesTheSamePictureOnBothDevices) {
  for (const bool transformed : {false, true}) {
    std::vector<uint32_t> captures[2];
    for (Kind kind : {Kind::kSoft, Kind::kGl}) {
      Scene scene(kind);
      ASSERT_TRUE(scene.ok());
      build_scene(scene, transformed);
      captures[kind == Kind::kGl] = scene.frame();
    }
    ASSERT_EQ(captures[0].size(), 1280u * 720u);
    ASSERT_EQ(captures[1].size(), captures[0].size());
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < captures[0].size(); ++i) {
      const int d = render_test::channel_difference(captures[0][i], captures[1][i]);
      worst = std::max(worst, d);
      if (d > 3) ++differing;
    }
    if (!transformed) {
      EXPECT_LE(worst, 3);
    } else {
      // Turned and scaled sprites are sampled differently at their edges.
      EXPECT_LE(differing, captures[0].size() / 100) << "worst " << worst;
    }
  }
}

}  // namespace
