// The raster wave on both devices: a 1-pixel white line at x = 640 on black
// waves by the integer formula on the software device and by the displaced
// grid on the OpenGL device; its state fades in, fades out and ends.
#include "render/fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "render/soft_pixels.h"
#include "render_support.h"

namespace {

using render_test::Kind;
using render_test::Scene;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kStart = 200000;
constexpr int kLineX = 640;
constexpr int kScreenKey = 5000;  // lines at 5010 are drawn before the node

class RasterWave : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    kiv::frame_clock_set(kStart);
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_TRUE(scene_->ok()) << "no device (OpenGL needs EGL with Mesa)";
  }
  void TearDown() override { scene_.reset(); }
  Scene& scene() { return *scene_; }

  // A full-screen sprite, transparent but for the line at `x`.
  KivSprite* line(int x, int priority) {
    KivSprite* s = KivSpriteCreate(scene().list(), scene().width(), scene().height(), priority);
    const KivRect column{x, 0, x + 1, scene().height()};
    KivSpritePaint(s, &column, kWhite);
    KivSpriteSetPos(s, 0, 0, 0);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  std::vector<uint32_t> frame_at(uint32_t ms) {
    kiv::frame_clock_set(kStart + ms);
    return scene().frame();
  }
  // The x of the brightest pixel of the row right of x = 400 (where the
  // line in front is not); -1 when that part of the row is black.
  int line_in(const std::vector<uint32_t>& f, int y) const {
    int best = -1, level = 64;
    for (int x = 400; x < scene_->width(); ++x) {
      const int red = static_cast<int>((scene_->at(f, x, y) >> 16) & 0xFF);
      if (red > level) best = x, level = red;
    }
    return best;
  }
  int start_screen(float ux, int period = 1000, int fade = 0) {
    const KivRasterParameters p{period, ux, 0.0f};
    return KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, fade, &p);
  }

  int32_t key_ = kScreenKey;

 private:
  std::unique_ptr<Scene> scene_;
};

// Where the grid puts the line at grid row i (the software device's pixel
// rows are exact instead).
double grid_x(int i) {
  const int rows = kiv::raster_grid_rows(720);
  return kLineX + kiv::soft::sine_table()[((i + 1) * (511 / rows)) & 511] * 0.01 * 640;
}

// ux = 0.1, first frame (phase 0), no fade: the software device shifts row
// i by (7 sinI[i]) >> 16 (gx = trunc(720 x 0.1 x 0.1) = 7); the grid moves
// its rows by up to 0.01 x 640 = 6.4 pixels. A line drawn after the node
// (a smaller key) stays straight.
TEST_P(RasterWave, ScreenWideWaveMovesWhatIsBehindItOnly) {
  line(kLineX, kScreenKey + 10);
  line(300, kScreenKey - 10);
  ASSERT_EQ(start_screen(0.1f), 1);
  const auto f = frame_at(0);
  ASSERT_FALSE(f.empty());
  if (GetParam() == Kind::kSoft) {
    const struct { int row, x; } cases[] = {{0, 640}, {128, 633}, {256, 640}, {384, 647}};
    for (const auto& c : cases) EXPECT_EQ(line_in(f, c.row), c.x) << "row " << c.row;
  } else {
    const int rows = kiv::raster_grid_rows(720);
    int widest = 0;
    for (int i = 0; i < rows; ++i) {
      const int y = std::min(static_cast<int>(std::lround(i * 720.0 / (rows - 1))), 719);
      const int x = line_in(f, y);
      EXPECT_NEAR(x, grid_x(i), 1.5) << "grid row " << i;
      widest = std::max(widest, std::abs(x - kLineX));
    }
    EXPECT_GE(widest, 5);
    EXPECT_LE(widest, 7);
  }
  // The line in front is straight in every row.
  for (int y = 0; y < 720; y += 37) {
    bool found = false;
    for (int x = 299; x <= 301; ++x) found |= ((scene().at(f, x, y) >> 16) & 0xFF) > 64;
    EXPECT_TRUE(found) << "row " << y;
    EXPECT_EQ(scene().at(f, 300, y), kWhite) << "row " << y;
  }
  // Stopped at once: straight again from the next frame on.
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStop, 0, nullptr), 1);
  frame_at(16);
  const auto g = frame_at(32);
  for (int y : {0, 128, 384, 600}) EXPECT_NEAR(line_in(g, y), kLineX, 1) << "row " << y;
}

// The sprite form waves the sprite's own picture by the same rule.
TEST_P(RasterWave, SpriteWaveMovesTheSpritesPicture) {
  KivSprite* s = line(kLineX, 10);
  const KivRasterParameters p{1000, 0.1f, 0.0f};
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 0, &p), 1);
  const auto f = frame_at(0);
  if (GetParam() == Kind::kSoft) {
    EXPECT_EQ(line_in(f, 128), 633);
    EXPECT_EQ(line_in(f, 384), 647);
    EXPECT_EQ(line_in(f, 256), 640);
  } else {
    const int rows = kiv::raster_grid_rows(720);
    for (int i = 1; i + 1 < rows; i += 5) {
      const int y = static_cast<int>(std::lround(i * 720.0 / (rows - 1)));
      EXPECT_NEAR(line_in(f, y), grid_x(i), 1.5) << "grid row " << i;
    }
  }
  EXPECT_EQ(scene().at(f, line_in(f, 128), 128), kWhite);
}

// Disabled effects draw nothing but still run their time.
TEST_P(RasterWave, DisabledWaveIsNotDrawnButStillEnds) {
  line(kLineX, kScreenKey + 10);
  KivEffectEnable(0);
  ASSERT_EQ(start_screen(0.1f), 1);
  auto f = frame_at(0);
  EXPECT_EQ(line_in(f, 128), kLineX);
  EXPECT_EQ(line_in(f, 384), kLineX);
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStop, 500, nullptr), 1);
  frame_at(250);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 2);
  frame_at(500);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 0);
  KivEffectEnable(1);
}

INSTANTIATE_TEST_SUITE_P(Devices, RasterWave, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

class RasterState : public ::testing::Test {
 protected:
  void SetUp() override {
    kiv::frame_clock_set(kStart);
    scene_ = std::make_unique<Scene>(Kind::kSoft);
    ASSERT_TRUE(scene_->ok());
  }
  std::vector<uint32_t> frame_at(uint32_t ms) {
    kiv::frame_clock_set(kStart + ms);
    return scene_->frame();
  }
  std::unique_ptr<Scene> scene_;
  int32_t key_ = kScreenKey;
  KivRasterParameters wave_{1000, 0.1f, 0.05f};
};

// 1 after a start, 2 after a stop, 0 once the fade-out has run; a stop of 0
// ends on the next frame. One screen-wide wave at a time until released.
TEST_F(RasterState, ScreenWideStatesAndRelease) {
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, 300, &wave_), 1);
  frame_at(0);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 1);
  EXPECT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, 300, &wave_), 0);
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStop, 500, nullptr), 1);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 2);
  frame_at(499);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 2);
  frame_at(500);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 0);
  frame_at(516);  // the node has removed itself; the state still blocks a start
  EXPECT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, 0, &wave_), 0);
  EXPECT_EQ(KivReleaseFxEffect(nullptr, kKivFxScreen), 1);
  EXPECT_EQ(KivReleaseFxEffect(nullptr, kKivFxScreen), 1);  // twice is harmless
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, 0, &wave_), 1);
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStop, 0, nullptr), 1);
  frame_at(600);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 0);
  // Released while its node is still in the list: the node goes with it.
  ASSERT_EQ(KivReleaseFxEffect(nullptr, kKivFxScreen), 1);
  ASSERT_EQ(KivSetFxEffect(&key_, kKivFxScreen, kKivFxStart, 0, &wave_), 1);
  ASSERT_EQ(KivReleaseFxEffect(nullptr, kKivFxScreen), 1);
  frame_at(700);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 0);
}

// The sprite form, and what it refuses: a second start while running, an
// effect index outside the table, no parameters, no sprite.
TEST_F(RasterState, SpriteStatesAndRefusals) {
  KivSprite* s = scene_->block(64, 64, 0xFF00FF00u, 10, 10);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 0);
  EXPECT_EQ(KivReleaseFxEffect(s, 0), 0);
  EXPECT_EQ(KivSetFxEffect(s, 1, kKivFxStart, 0, &wave_), 0);
  EXPECT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 0, nullptr), 0);
  EXPECT_EQ(KivSpriteSetFxEffect(nullptr, 0, kKivFxStart, 0, &wave_), 0);
  EXPECT_EQ(KivSetFxEffect(nullptr, kKivFxScreen, kKivFxStart, 0, &wave_), 0);
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 200, &wave_), 1);
  EXPECT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 200, &wave_), 0);
  EXPECT_EQ(KivGetFxEffectState(s, 0), 1);
  frame_at(100);
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStop, 0, nullptr), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 0);
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 0, &wave_), 1);
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStopNow, 0, nullptr), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 0);
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 0, &wave_), 1);
  EXPECT_EQ(KivReleaseFxEffect(s, 0), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 0);
  // A sprite released with its wave running takes the wave with it.
  ASSERT_EQ(KivSpriteSetFxEffect(s, 0, kKivFxStart, 0, &wave_), 1);
  EXPECT_EQ(KivSpriteRelease(scene_->list(), s), 1);
  EXPECT_FALSE(kiv::fx_active());
  frame_at(200);
}

// The remap in 64 bits: an undulation far beyond 100% neither overflows nor
// reads outside the picture, and pixels whose source lies outside keep the
// picture's own pixel (never the previous frame's).
TEST(RasterRemap, LargeUndulationsStayInsideThePicture) {
  constexpr int w = 64, h = 48;
  std::vector<uint32_t> src(w * h), dst(w * h, 0xDEADBEEFu);
  for (int i = 0; i < w * h; ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i);
  const struct { float ux, uy; } cases[] = {{5.0e6f, 0}, {0, -5.0e6f}, {3.0e9f, 3.0e9f}, {NAN, 0}};
  for (const auto& c : cases) {
    kiv::raster_remap(src.data(), w, dst.data(), w, w, h, {0.25f, c.ux, c.uy});
    for (int i = 0; i < w * h; ++i) {
      ASSERT_GE(dst[i], 0xFF000000u);
      ASSERT_LT(dst[i], 0xFF000000u + w * h);
    }
  }
  // Across only, against the per-pixel rule: row i takes the source row
  // shifted by (gx sinI[(k + i) & 511]) >> 16, gx = trunc(48 x 0.3 x 0.1) = 1.
  const kiv::RasterWave across{0.25f, 0.3f, 0};
  kiv::raster_remap(src.data(), w, dst.data(), w, w, h, across);
  const int32_t* sine = kiv::raster_sine_table();
  const int64_t k = 127;  // trunc(511 x 0.25)
  for (int i = 0; i < h; ++i) {
    const int64_t dx = (int64_t{1} * sine[(k + i) & 511]) >> 16;
    for (int j = 0; j < w; ++j) {
      const int64_t sx = j + dx;
      const uint32_t expected = sx >= 0 && sx < w ? src[i * w + sx] : src[i * w + j];
      ASSERT_EQ(dst[i * w + j], expected) << "row " << i << " column " << j;
    }
  }
  // No wave at all: a plain copy.
  kiv::raster_remap(src.data(), w, dst.data(), w, w, h, {0.5f, 0, 0});
  EXPECT_EQ(dst, src);
  EXPECT_EQ(kiv::raster_sine_table()[128], 65536);
  EXPECT_EQ(kiv::raster_sine_table()[384], -65536);
}

}  // namespace
