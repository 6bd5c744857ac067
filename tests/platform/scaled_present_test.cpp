// Presenting a scaled picture (full screen, or a window of another size
// than the screen) on the software device: the stretch against reference
// scalers, a stretch of a part against the whole stretch, and the device's
// presents of frames that change a little against a whole stretch of the
// composed frame. Expected pixels come from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/soft_pixels.h"
#include "render_support.h"

namespace {

using render_test::channel_difference;
using render_test::Kind;
using render_test::Scene;

constexpr uint32_t kBlack = 0xFF000000u;

std::vector<uint32_t> noise(int w, int h, std::mt19937* random) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (uint32_t& v : p) v = 0xFF000000u | (static_cast<uint32_t>((*random)()) & 0xFFFFFF);
  return p;
}

struct Stretch {
  const char* name;
  int sw, sh;  // source
  int dw, dh;  // destination
  KivRect to;
  bool smooth;
};

// Full screen at 1.5 and 3 times (1280x720 on 1920x1080 and 3840x2160,
// here a tenth of it), letterboxed, cropped, a window by an odd scale, a
// smaller window (box average), and one to one.
const Stretch kStretches[] = {
    {"x1.5 nearest", 128, 72, 192, 108, {0, 0, 192, 108}, false},
    {"x1.5 bilinear", 128, 72, 192, 108, {0, 0, 192, 108}, true},
    {"x3 bilinear", 128, 72, 384, 216, {0, 0, 384, 216}, true},
    {"letterbox bilinear", 128, 72, 192, 120, {0, 6, 192, 114}, true},
    {"crop nearest", 128, 72, 192, 120, {-11, 0, 203, 120}, false},
    {"odd scale bilinear", 64, 48, 100, 74, {0, 0, 100, 74}, true},
    {"odd scale nearest", 64, 48, 100, 74, {0, 0, 100, 74}, false},
    {"reduce box", 128, 72, 80, 45, {0, 0, 80, 45}, true},
    {"one to one", 128, 72, 128, 72, {0, 0, 128, 72}, true},
};

std::vector<uint32_t> stretched(const std::vector<uint32_t>& src, const Stretch& s,
                                const KivRect* only = nullptr, std::vector<uint32_t> onto = {}) {
  if (onto.empty()) onto.assign(static_cast<size_t>(s.dw) * s.dh, kBlack);
  kiv::soft::stretch(src.data(), s.sw, s.sh, onto.data(), s.dw, s.dw, s.dh, s.to, s.smooth, only);
  return onto;
}

// Reference scalers in plain arithmetic: the source pixel under each
// destination pixel's centre, or bilinear between the four source pixels
// around it (edges repeated).
uint32_t reference(const std::vector<uint32_t>& src, const Stretch& s, int x, int y) {
  const double rw = s.to.right - s.to.left, rh = s.to.bottom - s.to.top;
  const double cx = (x - s.to.left + 0.5) * s.sw / rw, cy = (y - s.to.top + 0.5) * s.sh / rh;
  const auto at = [&](int sx, int sy) {
    return src[static_cast<size_t>(std::clamp(sy, 0, s.sh - 1)) * s.sw + std::clamp(sx, 0, s.sw - 1)];
  };
  if (!s.smooth) return at(static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy)));
  const double fx = std::clamp(cx - 0.5, 0.0, s.sw - 1.0), fy = std::clamp(cy - 0.5, 0.0, s.sh - 1.0);
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const double wx = fx - x0, wy = fy - y0;
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    const auto ch = [&](int sx, int sy) { return static_cast<double>((at(sx, sy) >> c) & 0xFF); };
    const double top = ch(x0, y0) * (1 - wx) + ch(x0 + 1, y0) * wx;
    const double bottom = ch(x0, y0 + 1) * (1 - wx) + ch(x0 + 1, y0 + 1) * wx;
    out |= static_cast<uint32_t>(std::lround(top * (1 - wy) + bottom * wy)) << c;
  }
  return out;
}

// The picture the player sees full screen is the composed frame through
// the same filter as a plain scaler gives it: nearest exactly, bilinear
// within 2 of 255 in every channel (the stretch weighs in 1/256 steps).
TEST(SoftStretch, EnlargingMatchesAReferenceScaler) {
  std::mt19937 random(37);
  for (const Stretch& s : kStretches) {
    const double rw = s.to.right - s.to.left;
    if (rw < s.sw) continue;  // reduction averages boxes: below
    SCOPED_TRACE(s.name);
    const auto src = noise(s.sw, s.sh, &random);
    const auto out = stretched(src, s);
    int worst = 0;
    for (int y = std::max(0, s.to.top); y < std::min(s.dh, s.to.bottom); ++y)
      for (int x = std::max(0, s.to.left); x < std::min(s.dw, s.to.right); ++x)
        worst = std::max(worst,
                         channel_difference(out[static_cast<size_t>(y) * s.dw + x], reference(src, s, x, y)));
    EXPECT_LE(worst, s.smooth ? 2 : 0);
  }
}

// A changed part stretched alone over the last whole stretch gives the
// whole stretch of the changed picture, pixel for pixel: no seam at the
// part's edges, no stale pixel beside it.
TEST(SoftStretch, APartStretchedAloneGivesTheWholeStretchsPixels) {
  std::mt19937 random(3737);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(s.name);
    auto before = noise(s.sw, s.sh, &random);
    auto shown = stretched(before, s);
    for (int round = 0; round < 60; ++round) {
      // A part anywhere, down to a single pixel, at the edges too.
      const int x = pick(0, s.sw - 1), y = pick(0, s.sh - 1);
      const KivRect part{x, y, std::min(s.sw, x + pick(1, 9)), std::min(s.sh, y + pick(1, 9))};
      auto after = before;
      for (int py = part.top; py < part.bottom; ++py)
        for (int px = part.left; px < part.right; ++px)
          after[static_cast<size_t>(py) * s.sw + px] =
              0xFF000000u | (static_cast<uint32_t>(random()) & 0xFFFFFF);
      const KivRect area = kiv::soft::stretched_area(part, s.sw, s.sh, s.to);
      shown = stretched(after, s, &area, shown);
      const auto whole = stretched(after, s);
      for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(shown[i], whole[i])
            << "round " << round << ", part (" << part.left << ", " << part.top << ")-(" << part.right << ", "
            << part.bottom << "), pixel (" << i % s.dw << ", " << i / s.dw << ")";
      before = after;
    }
  }
  const KivRect none = kiv::soft::stretched_area(KivRect{}, 128, 72, KivRect{0, 0, 192, 108});
  EXPECT_TRUE(none.left >= none.right || none.top >= none.bottom);
}

// ---- the device's presents ----

// A 320x180 screen shown full screen (letterbox) on a 480x300 monitor: a
// patterned background, two small sprites far apart that twinkle and bob,
// now and then a line of text put up and taken away; some frames change
// nothing, some are composed and shown only with the next. After each
// shown frame the window (what the presents sent) must be
// the whole stretch of the composed frame with black bars, and a frame in
// which only the stars changed sends about their own pixels, not the span
// between them.
void twinkling_title(bool smooth) {
  kiv::DeviceSettings settings;
  settings.screen_width = 320;
  settings.screen_height = 180;
  settings.smooth = smooth;
  Scene scene(Kind::kSoft, 480, 300, settings);
  ASSERT_TRUE(scene.ok());
  scene.device()->set_presentation(true, 1);
  KivSprite* back = KivSpriteCreate(scene.list(), 320, 180, 20);
  int pitch = 0;
  uint32_t* p = KivSpriteLock(back, &pitch, nullptr);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x)
      p[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(x * 0x010307 + y * 0x070301);
  KivSpriteUnlock(back);
  KivSpriteViewCtrl(back, 1);
  KivSprite* star = scene.block(5, 5, 0xFFFFF4C8u, 60, 24, 5);
  KivSprite* other = scene.block(4, 4, 0xFFFFF4C8u, 250, 100, 5);
  KivSprite* line = scene.block(200, 14, 0xC0FFFFFFu, 60, 150, 4);
  KivSpriteViewCtrl(line, 0);

  const KivRect out{0, 15, 480, 285};
  const Stretch whole{"", 320, 180, 480, 300, out, smooth};
  int small_sends = 0, empty_sends = 0;
  int64_t sent_before = 0;
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const bool still = frame % 7 == 6;
    if (!still) {
      KivSpriteSetColor(star, (0x40u + static_cast<uint32_t>(frame * 37 % 190)) << 24 | 0xFFFFFFu);
      KivSpriteSetPos(star, 60.0f + static_cast<float>(frame % 3), 24.0f + static_cast<float>(frame % 5), 0);
      KivSpriteSetColor(other, (0x40u + static_cast<uint32_t>(frame * 53 % 190)) << 24 | 0xFFFFFFu);
      KivSpriteSetPos(other, 250.0f, 100.0f - static_cast<float>(frame % 4), 0);
      if (frame % 10 == 3) KivSpriteViewCtrl(line, 1);
      if (frame % 10 == 8) KivSpriteViewCtrl(line, 0);
    }
    // Now and then a frame is composed but not shown (as while skipping):
    // the next present shows what it changed too.
    if (frame % 9 == 4) {
      kiv::render_pass(false);
      sent_before = kiv::soft_sent_pixels(scene.device());
      continue;
    }
    const auto composed = scene.frame();
    ASSERT_EQ(composed.size(), 320u * 180u);
    int w = 0, h = 0;
    const auto window = scene.window(&w, &h);
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 300);
    const auto want = stretched(composed, whole);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(window[i], want[i]) << "pixel (" << i % 480 << ", " << i / 480 << ")";
    const int64_t sent = kiv::soft_sent_pixels(scene.device()), area = sent - sent_before;
    sent_before = sent;
    if (frame > 0 && still) {
      EXPECT_EQ(area, 0) << "a frame that changed nothing sends nothing";
      ++empty_sends;
    }
    if (frame > 0 && !still && frame % 10 != 3 && frame % 10 != 8 && frame % 9 != 5) {
      EXPECT_LT(area, 480 * 300 / 100) << "only the stars' parts are sent";
      ++small_sends;
    }
  }
  EXPECT_GT(small_sends, 20);
  EXPECT_GE(empty_sends, 4);
}

TEST(SoftPresent, FullScreenSendsOnlyWhatChangedAndShowsTheWholeStretch) {
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "bilinear" : "nearest");
    twinkling_title(smooth);
  }
}

}  // namespace

namespace {

// Fill and crop on a wider monitor cuts the screen's left and right edges
// off: a change there is composed (and captured) but sends nothing, while
// a change inside the picture is sent and shown.
TEST(SoftPresent, AChangeCroppedOffTheMonitorSendsNothing) {
  kiv::DeviceSettings settings;
  settings.screen_width = 320;
  settings.screen_height = 180;
  Scene scene(Kind::kSoft, 480, 300, settings);
  ASSERT_TRUE(scene.ok());
  scene.device()->set_presentation(true, 3);
  scene.block(320, 180, 0xFF204060u, 0, 0, 20);
  KivSprite* edge = scene.block(5, 5, 0xFFFFFFFFu, 0, 80, 5);
  KivSprite* inside = scene.block(5, 5, 0xFFFFFFFFu, 150, 80, 5);
  scene.frame();
  KivRect out{};
  ASSERT_TRUE(kiv::aspect_rect(3, 480, 300, 320, 180, &out));
  ASSERT_EQ(out.left, -27);  // the 533-wide picture, 27 columns cut off at the left
  uint32_t edge_colour = 0xFFFFFFFFu;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    KivSprite* s = frame % 2 ? inside : edge;
    const uint32_t colour = frame % 4 < 2 ? 0xFF80FF80u : 0xFFFFFFFFu;
    KivSpriteSetColor(s, colour);
    if (s == edge) edge_colour = colour;
    const int64_t before = kiv::soft_sent_pixels(scene.device());
    const auto composed = scene.frame();
    ASSERT_EQ(composed[80 * 320 + 1], edge_colour) << "the change is composed";
    const int64_t sent = kiv::soft_sent_pixels(scene.device()) - before;
    if (frame % 2) {
      EXPECT_GT(sent, 0);
      EXPECT_LT(sent, 480 * 300 / 50);
    } else {
      EXPECT_EQ(sent, 0);
    }
    int w = 0, h = 0;
    const auto window = scene.window(&w, &h);
    const auto want = stretched(composed, {"", 320, 180, 480, 300, out, false});
    EXPECT_EQ(window, want);
  }
}

}  // namespace
