// Frame pacing while a skip runs, in the real game: with Ctrl held every
// frame is still composed (a capture of any frame shows that frame's
// message) while the window is shown at most once per 16 ms; pacing is back
// as soon as the key is let go.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/scenario_game.h"
#include "support/display.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr int kMessages = 120;
constexpr int kFirstShot = 30, kLastShot = 36, kQuit = 60;
// The message area: font 24 at (100, 500), 600 wide.
constexpr int kX0 = 100, kY0 = 500, kX1 = 700, kY1 = 530;

std::string scenario() {
  const char8_t* digits[] = {u8"０", u8"１", u8"２", u8"３", u8"４", u8"５", u8"６", u8"７", u8"８", u8"９"};
  std::string s = ".entry main\nmain:\n";
  s += "        text_init 24, 100, 500, 600, 150, 100, 460, 0\n";
  s += "        text_set_speed 0\n";
  for (int i = 0; i < kMessages; ++i) {
    std::string number;
    for (char c : std::to_string(i)) number += reinterpret_cast<const char*>(digits[c - '0']);
    s += "        text none, none, \"" + number + reinterpret_cast<const char*>(u8"番目のメッセージ") +
         "\", 0\n";
  }
  s += "end_:   wait -1, 0\n        jmp end_\n";
  return s;
}

struct Played {
  std::map<int, Picture> shots;
  std::map<std::string, std::string> report;
};

class SkipPacing : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
  }

  // Ctrl held from frame 5 to frame `release` on a fixed clock of `step` ms
  // a frame; captures of frames kFirstShot..kLastShot.
  Played play(int step, int release) {
    Game game;
    rovel_test::install_program(game, scenario());
    std::string automation = "clock " + std::to_string(step) + "\nat 5 key down Ctrl\n";
    automation += "at " + std::to_string(release) + " key up Ctrl\n";
    for (int f = kFirstShot; f <= kLastShot; ++f)
      automation += "at " + std::to_string(f) + " capture " + shot(game, f) + "\n";
    automation += "quit " + std::to_string(kQuit) + "\nreport " + game.report_path() + "\n";
    game.automation(automation);
    const Result r = game.run({GetParam()});
    Played p;
    EXPECT_EQ(r.code, 0) << r.err;
    if (std::getenv("ROVEL_TEST_STDERR"))
      std::fprintf(stderr, "%s\n%s\n", r.err.c_str(), rovel_test::read_file(game.report_path()).c_str());
    for (int f = kFirstShot; f <= kLastShot; ++f)
      EXPECT_TRUE(rovel_test::read_png(shot(game, f), &p.shots[f])) << f << r.err;
    p.report = game.report();
    return p;
  }
  static std::string shot(const Game& game, int frame) {
    return game.root() + "/frame" + std::to_string(frame) + ".png";
  }
};

int lit(const Picture& p) {
  int n = 0;
  for (int y = kY0; y < kY1 && y < p.height; ++y)
    for (int x = kX0; x < kX1 && x < p.width; ++x) n += (p.at(x, y) & 0xFFFFFFu) != 0;
  return n;
}

int differing(const Picture& a, const Picture& b) {
  int n = 0;
  for (int y = kY0; y < kY1 && y < a.height && y < b.height; ++y)
    for (int x = kX0; x < kX1 && x < a.width && x < b.width; ++x)
      n += (a.at(x, y) & 0xFFFFFFu) != (b.at(x, y) & 0xFFFFFFu);
  return n;
}

// The same frames of the same game, once with 16 ms frames (each one may be
// shown) and once with 1 ms frames (one in 16 is shown): the captures are
// the same pictures, and each frame shows a new message.
TEST_P(SkipPacing, EveryFrameIsComposedWhilePresentsAreThrottled) {
  const Played paced = play(16, kQuit + 1);
  const Played fast = play(1, kQuit + 1);
  int changes = 0;
  for (int f = kFirstShot; f <= kLastShot; ++f) {
    SCOPED_TRACE(f);
    ASSERT_GT(fast.shots.at(f).width, 0);
    EXPECT_GT(lit(fast.shots.at(f)), 100) << "a message is shown";
    EXPECT_EQ(differing(fast.shots.at(f), paced.shots.at(f)), 0) << "the frame's own message";
    if (f > kFirstShot && differing(fast.shots.at(f), fast.shots.at(f - 1)) > 50) ++changes;
  }
  // A message passes every frame or two.
  EXPECT_GE(changes, (kLastShot - kFirstShot) / 2);
  // Ctrl from frame 5 to the end: 16 ms frames are all shown, 1 ms frames
  // once in 16 (the game runs a few frames past the quit while it ends).
  const int frames = std::stoi(fast.report.at("frames"));
  EXPECT_GE(std::stoi(paced.report.at("presents")), std::stoi(paced.report.at("frames")) - 2);
  EXPECT_LE(std::stoi(fast.report.at("presents")), 5 + (frames - 5) / 16 + 2);
  EXPECT_GE(std::stoi(fast.report.at("presents")), 5 + (frames - 5) / 16 - 1);
}

// Let go of Ctrl and every frame is shown again at once.
TEST_P(SkipPacing, PacingReturnsWhenTheSkipEnds) {
  const Played fast = play(1, 20);
  // Frames 1-5 and from 20 on are paced (the key is read at the start of
  // the frame after the press); between them one in 16 is shown.
  const int paced_frames = std::stoi(fast.report.at("frames")) - 15;
  EXPECT_GE(std::stoi(fast.report.at("presents")), paced_frames - 1);
  EXPECT_LE(std::stoi(fast.report.at("presents")), paced_frames + 3);
  // The message the skip stopped at stays, and is the last frame shown.
  EXPECT_EQ(differing(fast.shots.at(kFirstShot), fast.shots.at(kLastShot)), 0);
  EXPECT_GT(lit(fast.shots.at(kLastShot)), 100);
}

INSTANTIATE_TEST_SUITE_P(Devices, SkipPacing, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(std::string(info.param) == "/DIB" ? "Software" : "OpenGL");
                         });

}  // namespace
