// Screen effects on both devices: the old scene is captured when an effect
// starts and drawn over the new one; frames are composed at chosen times of
// the frame clock and the mixed pixels checked against the effect's formula.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "format/image.h"
#include "input/input.h"
#include "render_support.h"
#include "support/temp_folder.h"

namespace {

using render_test::Kind;
using render_test::near;
using render_test::Scene;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kPrimaryButton = 0x800000u;
constexpr uint32_t kStart = 100000;

class ScreenEffects : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_TRUE(scene_->ok()) << "no device (OpenGL needs EGL with Mesa)";
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
    kiv::input_reset_words();
  }
  void TearDown() override {
    kiv::input_reset_words();
    kiv::files_destroy();
    scene_.reset();
  }
  Scene& scene() { return *scene_; }

  // The old scene (a full-screen sprite of `before`) is on screen and the
  // effect starts; the sprite then turns `after`, the new scene.
  KivSprite* start(unsigned type, int duration, uint32_t before, uint32_t after, int click_skip = 0) {
    KivSprite* s = scene().block(scene().width(), scene().height(), before, 0, 0);
    EXPECT_FALSE(scene().frame().empty());
    EXPECT_EQ(KivEffectEx(type, duration, click_skip, 0), 1);
    KivSpritePaint(s, nullptr, after);
    return s;
  }
  std::vector<uint32_t> frame_at(uint32_t ms) {
    kiv::frame_clock_set(kStart + ms);
    return scene().frame();
  }
  // A 1280 x 720 mask whose level rises from 0 at the left by one every 5
  // pixels, as MaskNN.bmp.
  void ramp_mask(int number) {
    rovel::format::Picture p(scene().width(), scene().height());
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        p.pixels[static_cast<size_t>(y) * p.width + x] = 0xFF000000u | (x / 5) * 0x010101u;
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::bmp_encode(p, 24, false, &bytes, &error)) << error;
    // The lookup drops the "Mask\\" folder part of the name.
    char name[32];
    std::snprintf(name, sizeof(name), "Mask%02d.bmp", number);
    folder_.write(name, bytes);
  }

 private:
  std::unique_ptr<Scene> scene_;
  rovel_test::TempFolder folder_{"effects"};
};

// A fade runs from the old scene to the new one; at half time the old one
// shows at alpha trunc(255 x 0.5) = 127. The effect reports running until
// the pass after its last frame.
TEST_P(ScreenEffects, FadeMixesTheOldSceneOverTheNewOne) {
  start(1, 1000, kRed, kBlue);
  EXPECT_EQ(KivEffectIs(), 1);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 640, 360), kRed, 1));
  f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 640, 360), 0xFF7F0080u, 3));
  f = frame_at(1000);
  EXPECT_TRUE(near(scene().at(f, 640, 360), kBlue, 1));
  EXPECT_EQ(KivEffectIs(), 1);
  f = frame_at(1016);
  EXPECT_TRUE(near(scene().at(f, 0, 0), kBlue, 1));
  EXPECT_EQ(KivEffectIs(), 0);
  // Over: nothing is drawn over the scene any more.
  f = frame_at(3000);
  EXPECT_TRUE(near(scene().at(f, 1279, 719), kBlue, 1));
}

// Grey levels decide when each pixel switches: where the mask is bright
// the new scene shows first, with a soft edge of 32 levels.
TEST_P(ScreenEffects, MaskWipeUncoversBrightMaskAreasFirst) {
  ramp_mask(1);
  start(11, 1000, kRed, kBlue);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 200, 300), kRed, 1));
  f = frame_at(500);
  // c = 127: levels below it keep the old scene, from 158 on the new one.
  EXPECT_TRUE(near(scene().at(f, 200, 300), kRed, 1));
  EXPECT_TRUE(near(scene().at(f, 630, 300), kRed, 1));         // level 126
  EXPECT_TRUE(near(scene().at(f, 710, 300), 0xFF80007Fu, 3));  // level 142: alpha (158 - 142) x 8
  EXPECT_TRUE(near(scene().at(f, 790, 300), kBlue, 1));        // level 158
  EXPECT_TRUE(near(scene().at(f, 1100, 300), kBlue, 1));
  // The last frame still has the soft edge over the darkest levels; the
  // pass after it draws the new scene alone.
  f = frame_at(1000);
  EXPECT_TRUE(near(scene().at(f, 10, 300), 0xFFE80017u, 3));  // level 2: alpha (31 - 2) x 8
  EXPECT_TRUE(near(scene().at(f, 200, 300), kBlue, 1));
  f = frame_at(1016);
  EXPECT_TRUE(near(scene().at(f, 10, 300), kBlue, 1));
  EXPECT_EQ(KivEffectIs(), 0);
}

// A missing mask cuts to the new scene; with click skip a push of the
// primary button ends a wipe at once.
TEST_P(ScreenEffects, MissingMaskCutsAndAClickSkipsTheWipe) {
  KivSprite* s = start(12, 1000, kRed, kBlue);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 200, 300), kBlue, 1));
  frame_at(16);
  EXPECT_EQ(KivEffectIs(), 0);

  ramp_mask(3);
  ASSERT_EQ(KivEffectEx(13, 1000, 1, 0), 1);
  KivSpritePaint(s, nullptr, kGreen);
  f = frame_at(100);
  EXPECT_TRUE(near(scene().at(f, 200, 300), kBlue, 1));  // still the old scene
  KivInputSetKeyPush(kPrimaryButton);
  f = frame_at(200);
  kiv::input_reset_words();
  EXPECT_TRUE(near(scene().at(f, 200, 300), kGreen, 1));
  frame_at(216);
  EXPECT_EQ(KivEffectIs(), 0);
}

// White-out fades white in; the box close keeps a centred part of the old
// scene of half the screen's size at half time.
TEST_P(ScreenEffects, WhiteOutAndBoxCloseAtHalfTime) {
  start(5, 1000, kRed, kBlue);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 640, 360), kBlue, 1));  // white at alpha 0
  f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 640, 360), 0xFF7F7FFFu, 3));
  frame_at(1000);
  frame_at(1016);
  ASSERT_EQ(KivEffectIs(), 0);

  // Two green spots on the old scene, gone from the new one.
  KivSprite* inside = scene().block(20, 20, kGreen, 630, 350, 5);
  KivSprite* outside = scene().block(20, 20, kGreen, 300, 350, 5);
  ASSERT_TRUE(inside && outside);
  scene().frame();
  ASSERT_EQ(KivEffectEx(3, 1000, 0, 0), 1);
  KivSpriteViewCtrl(inside, 0);
  KivSpriteViewCtrl(outside, 0);
  f = frame_at(4000);
  EXPECT_TRUE(near(scene().at(f, 310, 360), kGreen, 1));
  f = frame_at(4500);
  // The box spans (320, 180)-(960, 540).
  EXPECT_TRUE(near(scene().at(f, 640, 360), kGreen, 1));
  EXPECT_TRUE(near(scene().at(f, 310, 360), kBlue, 1));
  f = frame_at(5000);
  EXPECT_TRUE(near(scene().at(f, 640, 360), kBlue, 1));
}

// The mosaic grows to 129-pixel blocks at half time and from there shows
// the new scene, re-captured from the frame being drawn.
TEST_P(ScreenEffects, MosaicSwitchesToTheNewSceneAtHalfTime) {
  start(6, 1000, kRed, kGreen);
  KivSprite* corner = scene().block(10, 10, kBlue, 0, 0, 5);
  ASSERT_NE(corner, nullptr);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 100, 100), kRed, 1));
  f = frame_at(250);
  EXPECT_TRUE(near(scene().at(f, 100, 100), kRed, 1));
  f = frame_at(501);
  EXPECT_TRUE(near(scene().at(f, 100, 100), kBlue, 1));  // the block sampled at (0, 0)
  EXPECT_TRUE(near(scene().at(f, 130, 130), kGreen, 1));
  frame_at(1000);
  f = frame_at(1016);
  EXPECT_TRUE(near(scene().at(f, 100, 100), kGreen, 1));
  EXPECT_EQ(KivEffectIs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenEffects, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// What KivEffectEx refuses or finishes without drawing.
TEST(ScreenEffectStart, RefusalsAndEffectsWithoutAProcedure) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  scene.block(100, 100, kRed, 0, 0);
  scene.frame();
  EXPECT_EQ(KivEffectEnableIs(), 1);
  EXPECT_EQ(KivEffectEx(30, 500, 0, 0), 0);
  EXPECT_EQ(KivEffectIs(), 0);
  EXPECT_EQ(KivEffectEx(0, 500, 0, 0), 1);
  EXPECT_EQ(KivEffectIs(), 0);

  KivEffectEnable(0);
  EXPECT_EQ(KivEffectEnableIs(), 0);
  EXPECT_EQ(KivEffectEx(1, 500, 0, 0), 1);
  EXPECT_EQ(KivEffectIs(), 0);
  KivEffectEnable(1);

  // Types without a procedure end on the next frame.
  for (unsigned type : {4u, 7u, 8u, 9u}) {
    EXPECT_EQ(KivEffectEx(type, 500, 0, 0), 1) << type;
    EXPECT_EQ(KivEffectIs(), 1) << type;
    scene.frame();
    EXPECT_EQ(KivEffectIs(), 0) << type;
  }

  // One at a time: a second start changes nothing, so the fade still ends
  // after its own 500 ms.
  kiv::frame_clock_set(kStart);
  ASSERT_EQ(KivEffectEx(1, 500, 0, 0), 1);
  kiv::frame_clock_set(kStart);
  scene.frame();
  EXPECT_EQ(KivEffectEx(11, 5000, 0, 0), 0);
  kiv::frame_clock_set(kStart + 500);
  scene.frame();
  kiv::frame_clock_set(kStart + 516);
  scene.frame();
  EXPECT_EQ(KivEffectIs(), 0);

  // A window/full-screen switch ends a long fade on its next frame.
  ASSERT_EQ(KivEffectEx(1, 2000, 0, 0), 1);
  kiv::frame_clock_set(kStart + 1000);
  scene.frame();
  kiv::effect_mode_switched();
  kiv::frame_clock_set(kStart + 1016);
  scene.frame();
  kiv::frame_clock_set(kStart + 1032);
  scene.frame();
  EXPECT_EQ(KivEffectIs(), 0);
}

}  // namespace
