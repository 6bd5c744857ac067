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
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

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

class SkipPacing : public rovel_test::WholeGame, public ::testing::WithParamInterface<const char*> {
 protected:
  // Ctrl held from frame 5 to frame `release` on a fixed clock of `step` ms
  // a frame, in a game of its own; captures of frames kFirstShot..kLastShot.
  Played play(int step, int release) {
    fresh_game();
    switches_ = {GetParam()};
    std::vector<int> captures;
    for (int f = kFirstShot; f <= kLastShot; ++f) captures.push_back(f);
    run(scenario(), captures, kQuit, "at 5 key down Ctrl\nat " + std::to_string(release) + " key up Ctrl\n",
        {.clock = "clock " + std::to_string(step) + "\n", .report = true, .memory = false});
    return {shots_, report()};
  }

  // Lit pixels of the message area, and those that differ between two
  // pictures of different runs.
  static int lit(const Picture& p) {
    int n = 0;
    for (int y = kY0; y < kY1 && y < p.height; ++y)
      for (int x = kX0; x < kX1 && x < p.width; ++x) n += (p.at(x, y) & 0xFFFFFFu) != 0;
    return n;
  }
  static int differing(const Picture& a, const Picture& b) {
    int n = 0;
    for (int y = kY0; y < kY1 && y < a.height && y < b.height; ++y)
      for (int x = kX0; x < kX1 && x < a.width && x < b.width; ++x)
        n += (a.at(x, y) & 0xFFFFFFu) != (b.at(x, y) & 0xFFFFFFu);
    return n;
  }
};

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
