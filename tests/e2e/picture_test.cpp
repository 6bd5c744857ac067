// The real Rovel shows an image from an archive: the automation harness puts
// a GE picture on screen as a sprite and captures the composed frame, once
// through OpenGL and once through the software device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/display.h"
#include "support/game_run.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::read_png;
using rovel_test::Result;

// Opaque bands and a half-transparent corner over the black clear colour.
Picture scene_picture() {
  Picture p(120, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      p.at(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 3) << 8 |
                   ((x / 10 + y / 10) % 2 ? 0xE0u : 0x20u);
  for (int y = 60; y < 80; ++y)
    for (int x = 100; x < 120; ++x) p.at(x, y) = 0x80FFFFFFu;
  return p;
}

Picture run(const std::vector<std::string>& switches) {
  Game game;
  std::string ge, error;
  rovel::format::GeOptions options;
  options.x = 999;  // the harness places the sprite itself
  EXPECT_TRUE(rovel::format::ge_encode(scene_picture(), options, &ge, &error)) << error;
  game.write("data/archive.dat", "graphic");
  game.write("graphic.pac", rovel_test::pac_bytes({{"EV01.PGD", ge}}));
  const std::string capture = game.root() + "/frame.png";
  game.automation("clock 16\nat 3 sprite ev01.pgd 200 100\nat 5 capture " + capture + "\nquit 6\nreport " +
                  game.report_path() + "\n");
  const Result r = game.run(switches);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("automation:"), std::string::npos) << r.err;
  EXPECT_EQ(game.report()["3d"], switches[0] == "/DX" ? "1" : "0");
  Picture shot;
  EXPECT_TRUE(read_png(capture, &shot)) << r.err;
  return shot;
}

TEST(RovelPicture, GeImageFromAnArchiveIsShownTheSameOnBothDevices) {
  ASSERT_TRUE(rovel_test::have_x_display());
  const Picture gl = run({"/DX"});
  const Picture soft = run({"/DIB"});
  ASSERT_EQ(gl.width, 1280);
  ASSERT_EQ(gl.height, 720);
  ASSERT_EQ(soft.width, 1280);
  ASSERT_EQ(soft.height, 720);
  const Picture expected = scene_picture();
  for (const Picture* shot : {&gl, &soft}) {
    EXPECT_EQ(shot->at(199, 100), 0xFF000000u);
    EXPECT_EQ(shot->at(200, 99), 0xFF000000u);
    EXPECT_EQ(shot->at(320, 180), 0xFF000000u);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) ASSERT_EQ(shot->at(200 + x, 100 + y), expected.at(x, y)) << x << "," << y;
    const uint32_t half = shot->at(210 + 100, 170);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 3);
  }
  int worst = 0;
  for (size_t i = 0; i < gl.pixels.size(); ++i)
    for (int c = 0; c < 32; c += 8)
      worst = std::max(worst, std::abs(static_cast<int>((gl.pixels[i] >> c) & 0xFF) -
                                       static_cast<int>((soft.pixels[i] >> c) & 0xFF)));
  EXPECT_LE(worst, 3);
}

}  // namespace
