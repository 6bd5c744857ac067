// The raster wave in the real game: `raster` waves everything behind a
// layer until `effect_stop 16`; `fx_raster_start` waves one layer until
// `fx_raster_stop`, which `fx_effect_wait` waits out; bad layers fail; and a
// save keeps both waves. Frames come from the automation harness's fixed
// 16 ms clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class RasterGame : public rovel_test::WholeGame, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    switches_ = rovel_test::device_switches(GetParam());
    line("LINE640", 640);
    line("LINE300", 300);
    line("LINE900", 900);
  }

  // A screen-sized picture, transparent but for a 2-pixel white line at x
  // (a layer's own wave moves the picture inside its own area).
  void line(const std::string& name, int x) {
    Picture p(1280, 720, 0x00000000u);
    for (int y = 0; y < 720; ++y)
      p.pixels[static_cast<size_t>(y) * 1280 + x] = p.pixels[static_cast<size_t>(y) * 1280 + x + 1] = kWhite;
    image(name, p);
  }

  void run(const std::string& program, const std::vector<int>& captures, int quit) {
    WholeGame::run(program + "\n" + rovel_test::kFramesProc, captures, quit);
  }

  // The first white pixel of the row from x = `from` on; -1 when none.
  int line_in(int frame, int y, int from, int to) {
    const Picture& p = shots_[frame];
    for (int x = from; x < to && x < p.width; ++x)
      if ((p.at(x, y) | 0xFF000000u) == kWhite) return x;
    return -1;
  }
  // The widest shift of the line at x = 640 over the rows (-1 when a row
  // lost it).
  int widest_shift(int frame) {
    int widest = 0;
    for (int y = 0; y < 720; y += 4) {
      const int x = line_in(frame, y, 400, 1280);
      if (x < 0) return -1;
      widest = std::max(widest, std::abs(x - 640));
    }
    return widest;
  }
  bool straight(int frame, int x0, int rows = 720) {
    for (int y = 0; y < rows; y += 4)
      if (line_in(frame, y, x0 - 20, x0 + 20) != x0) return false;
    return true;
  }
};

// `raster 5` waves layers 0-5 (the line of layer 2) and leaves layer 8 in
// front straight; `effect_stop 16` fades it out. `fx_raster_start 2` then
// waves layer 2 alone; `fx_effect_wait` holds the script through the
// 200 ms fade-out of `fx_raster_stop`. Out-of-range and empty layers do
// not stop the script.
TEST_P(RasterGame, ScreenAndLayerWavesRunAndStop) {
  run(R"(
.entry main
main:   sp_set_ex @LINE640, 2, 0, 0, 0
        sp_set_ex @LINE300, 8, 0, 0, 0
        run 0, 0, 0
        gosub frames, 5
        raster 5, 10, 0, 1000
        gosub frames, 80
        effect_stop 16, 200
        gosub frames, 30
        fx_raster_start 2, 10, 0, 300
        gosub frames, 40
        get_time -> R1
        mov S[2], R1
        fx_raster_stop 2, 200
        fx_effect_wait 2
        get_time -> R1
        mov S[4], R1
        fx_raster_stop 200, 0
        fx_raster_stop 9, 0
        fx_effect_wait 300
        fx_effect_wait 9
        fx_raster_start 40, 10, 0, 300
        fx_effect_cls 2
        fx_effect_cls -1
        mov S[8], 1
forever: gosub frames, 100000
)",
      {3, 80, 110, 150, 200}, 202);
  EXPECT_TRUE(straight(3, 640)) << err_;
  // Full strength by frame 80: 7 pixels in software, 6.4 on the grid.
  const int full = widest_shift(80);
  EXPECT_GE(full, 5) << err_;
  EXPECT_LE(full, 8);
  EXPECT_TRUE(straight(80, 300));
  EXPECT_TRUE(straight(110, 300));
  // Stopped by frame 100: straight again.
  EXPECT_TRUE(straight(110, 640));
  // The layer's own wave (faded in over 300 ms by frame 150).
  const int layer = widest_shift(150);
  EXPECT_GE(layer, 5);
  EXPECT_LE(layer, 8);
  EXPECT_TRUE(straight(150, 300));
  const int waited = (s(4) - s(2)) * 10;
  EXPECT_GE(waited, 190);
  EXPECT_LE(waited, 260);
  EXPECT_TRUE(straight(200, 640));
  EXPECT_EQ(s(8), 1);
}

// A save taken at a message while both waves run keeps them: after both
// were stopped, the load brings them back.
TEST_P(RasterGame, SavedWavesComeBackOnLoad) {
  run(U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @LINE640, 2, 0, 0, 0
        sp_set_ex @LINE900, 30, 0, 0, 0
        run 0, 0, 0
        raster 5, 10, 0, 100
        fx_raster_start 30, 10, 0, 100
        gosub frames, 20
        text_wa none, "なまえ", "あいうえお"
        add S[1], 1                ; passes: 1, then 2 after the load
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        save 3, 0
        effect_stop 16, 0
        fx_raster_stop 30, 0
        gosub frames, 40
        load 3
        mov S[9], 99               ; a load that worked never comes back here
second: gosub frames, 100000
)"),
      {15, 45, 150}, 152);
  EXPECT_EQ(s(9), 0) << err_;
  EXPECT_EQ(s(1), 2);
  const auto shift_at = [&](int frame, int x0) {
    int widest = 0;
    for (int y = 0; y < 440; y += 4) {
      const int x = line_in(frame, y, x0 - 20, x0 + 20);
      if (x >= 0) widest = std::max(widest, std::abs(x - x0));
    }
    return widest;
  };
  EXPECT_GE(shift_at(15, 640), 3) << err_;
  EXPECT_GE(shift_at(15, 900), 3);
  EXPECT_TRUE(straight(45, 640, 440));
  EXPECT_TRUE(straight(45, 900, 440));
  EXPECT_GE(shift_at(150, 640), 3);
  EXPECT_GE(shift_at(150, 900), 3);
}

INSTANTIATE_TEST_SUITE_P(Devices, RasterGame, ::testing::Values("/DIB", "/DX"),
                         [](const auto& info) { return std::string(std::string(info.param) == "/DIB" ? "Software" : "OpenGL"); });

}  // namespace
