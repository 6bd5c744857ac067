// The bundled demo game, built from its sources by demo/build.sh and played
// by the real game with the fixed clock and scripted clicks, on both render
// devices. Frames captured at known points are checked against the colours
// of the demo's picture recipes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr uint32_t kTitleGround = 0x141C30;
constexpr uint32_t kTitleMoon = 0xF4E8C8;
constexpr uint32_t kParkGround = 0x5FA858;
constexpr uint32_t kMinaDress = 0xE86A8A;
constexpr uint32_t kKenShirt = 0x3A6AB8;

int channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

bool near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
  }
  return true;
}

// Strictly between two colours in every channel that differs.
bool between(uint32_t pixel, uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int lo = std::min(channel(a, shift), channel(b, shift));
    const int hi = std::max(channel(a, shift), channel(b, shift));
    const int v = channel(pixel, shift);
    if (hi - lo > 20 && (v <= lo + 5 || v >= hi - 5)) return false;
  }
  return true;
}

class DemoGame : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display: run the tests through scripts/test.sh";
  }
};

TEST_P(DemoGame, TitleCrossFadeAndTwoCharacters) {
  Game game;
  const std::string& folder = game.folder();  // replaced by the demo
  const std::string build = std::string("bash ") + ROVEL_SOURCE_DIR + "/demo/build.sh " + folder + " " +
                            rovel_test::kBin + "/rvtool >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);

  // Frame 61: the click that leaves the title; the park fades in over 1 s.
  const std::map<int, std::string> shots = {{30, "title"}, {92, "fade"}, {160, "mina"}, {260, "both"}};
  std::string automation = "clock 16\nat 60 mouse move 640 360\nat 61 mouse down left\n"
                           "at 62 mouse up left\nat 240 key down Space\nat 241 key up Space\n";
  for (const auto& [frame, name] : shots)
    automation += "at " + std::to_string(frame) + " capture " + game.root() + "/" + name + ".png\n";
  game.automation(automation + "quit 300\n");
  const std::string device = GetParam();
  const Result r = game.run(device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device});
  ASSERT_EQ(r.code, 0) << r.err;

  std::map<std::string, Picture> frame;
  for (const auto& [at, name] : shots) {
    ASSERT_TRUE(rovel_test::read_png(game.root() + "/" + name + ".png", &frame[name])) << name;
  }
  auto pixel = [&](const std::string& name, int x, int y) { return frame[name].at(x, y) & 0xFFFFFF; };
  EXPECT_TRUE(near(pixel("title", 1000, 180), kTitleMoon));
  EXPECT_TRUE(near(pixel("title", 100, 650), kTitleGround));
  // Half way through the cross-fade the ground is a mix of both pictures.
  EXPECT_TRUE(between(pixel("fade", 100, 650), kTitleGround, kParkGround)) << std::hex << pixel("fade", 100, 650);
  // Mina stands centred on the bottom edge, then steps aside for Ken.
  EXPECT_TRUE(near(pixel("mina", 640, 500), kMinaDress));
  EXPECT_TRUE(near(pixel("mina", 640, 715), kMinaDress));
  EXPECT_TRUE(near(pixel("mina", 100, 650), kParkGround));
  EXPECT_TRUE(near(pixel("both", 360, 500), kMinaDress));
  EXPECT_TRUE(near(pixel("both", 920, 500), kKenShirt));
  EXPECT_TRUE(near(pixel("both", 640, 650), kParkGround));
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoGame, ::testing::Values("/DIB", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "Software" : "OpenGL");
                         });

}  // namespace
