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
constexpr uint32_t kMinaSkin = 0xF6D8C0;
constexpr uint32_t kMinaMouth = 0xC04050;
constexpr uint32_t kMinaName = 0xFFC0E0;  // her speaker colour
constexpr uint32_t kKenName = 0xC0E0FF;
constexpr uint32_t kHighlight = 0xFFE080;
constexpr uint32_t kIcon = 0xFFD040;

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

TEST_P(DemoGame, TitleCrossFadeMessagesAndAChangeOfExpression) {
  Game game;
  const std::string& folder = game.folder();  // replaced by the demo
  const std::string build = std::string("bash ") + ROVEL_SOURCE_DIR + "/demo/build.sh " + folder + " " +
                            rovel_test::kBin + "/rvtool >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);

  // Clicks: 61 leaves the title (the park fades in over 1 s); a later one
  // either ends a message's click wait or, when it lands before the wait has
  // begun, does nothing for the story.
  const std::map<int, std::string> shots = {{30, "title"},   {92, "fade"},  {300, "message"},
                                            {380, "both"},   {860, "smile"}};
  std::string automation = "clock 16\n";
  for (int click : {61, 240, 340, 440, 540, 740, 800})
    automation += "at " + std::to_string(click) + " mouse down left\nat " + std::to_string(click + 1) +
                  " mouse up left\n";
  for (const auto& [frame, name] : shots)
    automation += "at " + std::to_string(frame) + " capture " + game.root() + "/" + name + ".png\n";
  game.automation(automation + "quit 870\n");
  const std::string device = GetParam();
  const Result r = game.run(device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device});
  ASSERT_EQ(r.code, 0) << r.err;

  std::map<std::string, Picture> frame;
  for (const auto& [at, name] : shots) {
    ASSERT_TRUE(rovel_test::read_png(game.root() + "/" + name + ".png", &frame[name])) << name;
  }
  auto pixel = [&](const std::string& name, int x, int y) { return frame[name].at(x, y) & 0xFFFFFF; };
  // Pixels of a box close to a colour.
  auto count = [&](const std::string& name, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += near(pixel(name, x, y), colour, 24);
    return n;
  };
  EXPECT_TRUE(near(pixel("title", 1000, 180), kTitleMoon));
  EXPECT_TRUE(near(pixel("title", 100, 650), kTitleGround));
  // Half way through the cross-fade the ground is a mix of both pictures.
  EXPECT_TRUE(between(pixel("fade", 100, 650), kTitleGround, kParkGround)) << std::hex << pixel("fade", 100, 650);
  // Mina's first line, typed out: her name and text in her colour, ruby
  // over 祭 on the second line, and the click-wait icon.
  EXPECT_GT(count("message", 120, 478, 180, 510, kMinaName), 30);
  EXPECT_GT(count("message", 120, 530, 400, 565, kMinaName), 200);
  EXPECT_GT(count("message", 200, 562, 240, 578, kMinaName), 10);
  EXPECT_EQ(count("message", 250, 562, 400, 578, kMinaName), 0);
  EXPECT_TRUE(near(pixel("message", 1130, 640), kIcon));
  EXPECT_TRUE(near(pixel("message", 640, 274), kMinaSkin));
  // Ken beside her, speaking with 神社 in the highlight colour.
  EXPECT_TRUE(near(pixel("both", 360, 400), kMinaDress));
  EXPECT_TRUE(near(pixel("both", 920, 400), kKenShirt));
  EXPECT_GT(count("both", 120, 478, 180, 510, kKenName), 30);
  EXPECT_GT(count("both", 120, 530, 700, 565, kHighlight), 50);
  // At the shrine Mina smiles: a difference image over her picture.
  EXPECT_TRUE(near(pixel("smile", 640, 274), kMinaMouth));
  EXPECT_TRUE(near(pixel("smile", 640, 400), kMinaDress));
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoGame, ::testing::Values("/DIB", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "Software" : "OpenGL");
                         });

}  // namespace
