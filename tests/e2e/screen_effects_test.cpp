// Screen effects in the real game: a shake moves the unlocked layers by
// random offsets that die out, a flash covers the screen while the script
// waits, skipping cuts both, and a save taken while a shake runs brings it
// back on load. Frames come from the automation harness's fixed 16 ms clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/whole_game.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;
constexpr uint32_t kYellow = 0xFFFFFF00u, kWhite = 0xFFFFFFFFu, kMagenta = 0xFFFF00FFu;
constexpr int kMissing = 1000;  // no red edge found

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class ScreenEffects : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    image("RED", 100, 100, kRed);
    image("BLUE", 100, 100, kBlue);
  }

  // Runs the program (which has its own entry) until frame `quit`, capturing
  // the frames named; `input` adds automation lines.
  void run(const std::string& program, const std::vector<int>& captures, int quit, const std::string& input = "") {
    WholeGame::run(program + "\n" + rovel_test::kFramesProc, captures, quit, input);
  }

  // How far a 100x100 square of `colour` placed at (x, y) stands from its
  // place: its first row and its first column, searched 20 pixels either
  // side along nine lines across it (a falling flake in front of it hides
  // one line at most, and only pushes that line's edge further in).
  int offset_y(int frame, int x, int y, uint32_t colour) {
    int best = kMissing;
    for (int line = 10; line < 100; line += 10)
      for (int d = -20; d <= 20 && d < best; ++d)
        if (at(frame, x + line, y + d) == colour) best = d;
    return best;
  }
  int offset_x(int frame, int x, int y, uint32_t colour) {
    int best = kMissing;
    for (int line = 10; line < 100; line += 10)
      for (int d = -20; d <= 20 && d < best; ++d)
        if (at(frame, x + d, y + line) == colour) best = d;
    return best;
  }
};

class ShakeOnDevices : public ScreenEffects, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ScreenEffects::SetUp();
    switches_ = rovel_test::device_switches(GetParam());
  }
};

// `shake 0, 10, 1000, 2`: every unlocked layer moves up and down by one
// shared offset within -10 ... 9 that dies out over the second; the locked
// layer stays; the script waits the second out, then the layers are back.
TEST_P(ShakeOnDevices, FiniteShakeMovesUnlockedLayersTogetherAndDiesOut) {
  run(R"(
.entry main
main:   sp_set_ex @RED, 1, 300, 300, 0
        sp_set_ex @RED, 5, 600, 300, 0
        sp_set_ex @BLUE, 2, 900, 300, 0
        sp_lock 2
        run 0, 0, 0
        gosub frames, 10
        get_time -> R1
        mov S[0], R1
        shake 0, 10, 1000, 2
        get_time -> R1
        mov S[1], R1
forever: gosub frames, 100000
)",
      [] {
        std::vector<int> v;
        for (int f = 5; f <= 110; ++f) v.push_back(f);
        return v;
      }(),
      112);
  // The second, in ticks of 10 ms, ends in the first 16 ms frame past it.
  EXPECT_EQ(s(1) - s(0), 101) << err_;
  int first = -1, last = -1, moved = 0;
  std::vector<int> offsets;
  for (int f = 5; f <= 110; ++f) {
    const int dy = offset_y(f, 300, 300, kRed);
    ASSERT_GE(dy, -10) << "frame " << f;
    ASSERT_LE(dy, 9) << "frame " << f;
    EXPECT_EQ(offset_y(f, 600, 300, kRed), dy) << "frame " << f;  // together
    EXPECT_EQ(offset_x(f, 300, 300, kRed), 0) << "frame " << f;   // vertical only
    EXPECT_EQ(offset_y(f, 900, 300, kBlue), 0) << "frame " << f;  // locked
    if (dy != 0) {
      if (first < 0) first = f;
      last = f;
      ++moved;
    }
    if (f >= 14 && f <= 68) offsets.push_back(dy);
  }
  ASSERT_GE(first, 0) << "nothing shook";
  // Under the harness's seed the offsets are these in every run, on both
  // devices: from frame 14, the first drawn after the shake began, to frame
  // 68, the last off its place within the second. A change to how offsets
  // are drawn or die out changes them.
  EXPECT_EQ(first, 14);
  EXPECT_EQ(last, 68);
  EXPECT_EQ(moved, 50);
  EXPECT_EQ(offsets, (std::vector<int>{9,  5, 2, -9, -7, 2,  6,  7, 0,  4,  4, 1, 0, 4,  -2, 5,  -5, -3, -6,
                                       -5, 2, 3, 2,  1,  -2, -4, 5, -5, -4, 3, 0, 2, -3, 1,  -4, 1,  -3, 3,
                                       -3, 3, 2, 1,  -1, -1, 1,  2, 1,  0,  0, 1, 1, -1, -1, -1, -1}));
  // Past 560 ms the range is at most trunc(20 x 0.44) = 8 wide.
  for (int f = first + 35; f <= 110; ++f) EXPECT_LE(std::abs(offset_y(f, 300, 300, kRed)), 4) << "frame " << f;
  EXPECT_EQ(offset_y(110, 300, 300, kRed), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, ShakeOnDevices, ::testing::Values("/DIB", "/DX"), [](const auto& info) {
  return std::string(info.param) == "/DX" ? std::string("OpenGL") : std::string("Software");
});

// An endless shake of both axes runs until effect_stop, which lets it die
// out over the stop time; a later effect_stop with nothing running (and no
// script waiting) changes nothing.
TEST_F(ScreenEffects, EndlessShakeRunsUntilEffectStop) {
  run(R"(
.entry main
main:   sp_set_ex @RED, 1, 300, 300, 0
        run 0, 0, 0
        shake 2, 8, -1, 0
        mov S[0], 1                 ; an endless shake does not hold the script
        gosub frames, 100
        effect_stop 1, 200
        mov S[1], 1
        gosub frames, 40
        effect_stop 1, 0
        mov S[2], 1
forever: gosub frames, 100000
)",
      [] {
        std::vector<int> v;
        for (int f = 20; f <= 180; ++f) v.push_back(f);
        return v;
      }(),
      182);
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(s(1), 1);
  EXPECT_EQ(s(2), 1);
  EXPECT_EQ(err_.find("pop stack none"), std::string::npos) << err_;
  int moved_x = 0, moved_y = 0, last = -1;
  for (int f = 20; f <= 180; ++f) {
    const int dx = offset_x(f, 300, 300, kRed), dy = offset_y(f, 300, 300, kRed);
    ASSERT_LE(std::abs(dx), 8) << "frame " << f;
    ASSERT_LE(std::abs(dy), 8) << "frame " << f;
    moved_x += dx != 0;
    moved_y += dy != 0;
    if (dx || dy) last = f;
  }
  // The harness's seed gives these offsets in every run: 91 and 90 of the
  // 161 frames captured are off their place across and up and down.
  EXPECT_EQ(moved_x, 91);
  EXPECT_EQ(moved_y, 90);
  // effect_stop comes in frame 102, after the 100 frames; its 200 ms of
  // dying out leave the last offset in frame 102 + 200 / 16.
  EXPECT_EQ(last, 102 + 200 / 16);
}

// The targets of a shake: the window's base named alone (1) leaves the
// layers still; with the layers moving together (3) the layer moves as
// well. (Targets 0, each layer by itself, and 2 are played above.)
TEST_F(ScreenEffects, AShakeOfTheWindowBaseAloneLeavesTheLayersStill) {
  struct Case {
    int targets;
    bool layers_move;
  };
  for (const Case& c : {Case{1, false}, Case{3, true}}) {
    SCOPED_TRACE(c.targets);
    fresh_game();
    image("RED", 100, 100, kRed);
    run(R"(
.entry main
main:   sp_set_ex @RED, 1, 300, 300, 0
        run 0, 0, 0
        shake 2, 8, -1, )" +
            std::to_string(c.targets) +
            R"(
forever: gosub frames, 100000
)",
        {20, 25, 30, 35, 40, 45, 50}, 52);
    int moved = 0;
    for (int f = 20; f <= 50; f += 5)
      moved += offset_x(f, 300, 300, kRed) != 0 || offset_y(f, 300, 300, kRed) != 0;
    if (c.layers_move)
      EXPECT_GT(moved, 0);
    else
      EXPECT_EQ(moved, 0);
  }
}

// `flush 255, 255, 0, 800` covers the whole screen in yellow, in front of
// every layer, while the script waits 800 ms; then the scene is back.
// Effects off or a skip running: "flush off", no flash and no wait.
TEST_F(ScreenEffects, FlashCoversTheScreenWhileTheScriptWaits) {
  run(R"(
.entry main
main:   sp_set_ex @RED, 0, 300, 300, 0
        run 0, 0, 0
        gosub frames, 10
        get_time -> R1
        mov S[0], R1
        flush 255, 255, 0, 800
        get_time -> R1
        mov S[1], R1
        gosub frames, 30
        set_effect_enable 0
        get_time -> R1
        mov S[2], R1
        flush 255, 255, 0, 800
        get_time -> R1
        mov S[3], R1
        set_effect_enable 1
        set_skip_unread 1
        skip_set 1
        flush 0, 0, 255, 800
        get_time -> R1
        mov S[4], R1
        skip_set 0
forever: gosub frames, 100000
)",
      {5, 40, 110, 130, 140}, 150);
  EXPECT_EQ(at(5, 350, 350), kRed);
  EXPECT_EQ(at(40, 350, 350), kYellow);  // half-way: in front of the layer
  EXPECT_EQ(at(40, 10, 10), kYellow);
  EXPECT_EQ(at(40, 1270, 710), kYellow);
  const int waited = (s(1) - s(0)) * 10;
  EXPECT_GE(waited, 800) << err_;
  EXPECT_LE(waited, 840);
  EXPECT_EQ(s(3), s(2));  // effects off: no wait
  EXPECT_LE(s(4) - s(3), 2);
  for (int f : {110, 130, 140}) {
    EXPECT_EQ(at(f, 350, 350), kRed) << "frame " << f;
    EXPECT_EQ(at(f, 10, 10), kBlack) << "frame " << f;
  }
}

// Ctrl held (the force skip) cuts a long finite shake: the layers are back
// in place and the script goes on well before the three seconds.
TEST_F(ScreenEffects, ForceSkipCutsAFiniteShake) {
  run(R"(
.entry main
main:   sp_set_ex @RED, 1, 300, 300, 0
        run 0, 0, 0
        get_time -> R1
        mov S[0], R1
        shake 0, 10, 3000, 2
        get_time -> R1
        mov S[1], R1
forever: gosub frames, 100000
)",
      {30, 31, 32, 33, 34, 70, 80}, 90, "at 60 key down Ctrl\n");
  int moved = 0;
  for (int f = 30; f <= 34; ++f) moved += offset_y(f, 300, 300, kRed) != 0;
  EXPECT_GE(moved, 2);  // shaking before the skip
  EXPECT_GT(s(1), 0) << err_;
  // The shake starts at frame 2 (32 ms, 3 ticks of 10 ms) and Ctrl, down at
  // frame 60 (960 ms, 96 ticks), cuts it in that frame.
  EXPECT_EQ(s(1) - s(0), 96 - 3);
  EXPECT_EQ(offset_y(70, 300, 300, kRed), 0);
  EXPECT_EQ(offset_y(80, 300, 300, kRed), 0);
}

// Snow, then petals, then a petal picture that is missing.
constexpr const char* kSnowAndPetals = R"(
.entry main
main:   snow @FLAKE, 0, 500, 255
        mov S[0], R0
        gosub frames, 60
        effect_stop 4, 0
        gosub frames, 20
        sakura @PETAL, 0, 0, 127
        gosub frames, 150
        effect_stop 8, 320
        gosub frames, 40
        sakura @NOSUCH, 0, 0, 10
        mov S[1], 1
forever: gosub frames, 100000
)";

// What the harness's default seed makes the snow (frames 50 and 52) and
// the petals (220 and 222) look like on the software device. A change to
// how flakes or petals are placed or moved changes them: when that is
// meant, the failure prints the new digests to record here.
constexpr uint64_t kSnowAndPetalDigests[4] = {0x168556c9d0e8c8f2, 0x7dd32eefc5a63a52, 0xe34dfdd97cf86b25,
                                              0x19ecc6a7a5789525};

// Snow and petals fall over the scene; effect_stop takes the snow away at
// once and fades the petals out.
TEST_F(ScreenEffects, SnowAndPetalsFallAndStopWithEffectStop) {
  image("FLAKE", 8, 8, kWhite);
  image("PETAL", 16, 16, kMagenta);
  std::vector<int> frames{50, 52, 75, 220, 222, 280};
  for (int f = 224; f <= 260; f += 2) frames.push_back(f);
  run(kSnowAndPetals, frames, 290);
  int i = 0;
  for (int f : {50, 52, 220, 222})
    EXPECT_EQ(rovel_test::picture_digest(shots_[f]), kSnowAndPetalDigests[i++])
        << "frame " << f << ": 0x" << std::hex << rovel_test::picture_digest(shots_[f]);
  EXPECT_EQ(s(1), 1) << err_;  // a missing image fails the command; the script goes on
  const auto count = [&](int frame, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) n += at(frame, x, y) == colour;
    return n;
  };
  EXPECT_GT(count(50, kWhite), 64 * 10);  // ten flakes at least
  EXPECT_GT(differing(50, 52), 64);       // and they move
  EXPECT_EQ(count(75, kWhite), 0);        // stopped with no fade time: gone
  EXPECT_GT(count(220, kMagenta), 0);
  EXPECT_GT(differing(220, 222), 0);
  // While they fade the petals are see-through over black: some capture
  // shows them at partial alpha and none at full colour.
  int fading = 0;
  for (int f = 224; f <= 260; f += 2) {
    int half = 0;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        const uint32_t p = at(f, x, y);
        half += (p >> 16 & 0xFF) > 30 && (p >> 16 & 0xFF) < 225 && (p >> 16 & 0xFF) == (p & 0xFF);
      }
    fading += half > 0 && count(f, kMagenta) == 0;
  }
  EXPECT_GE(fading, 2);
  EXPECT_EQ(count(280, kBlack), 1280 * 720);
}

// The harness's seed decides where flakes and petals fall: a second run
// with the same seed draws every pixel the same, a run with another seed
// does not.
TEST_F(ScreenEffects, TheSameSeedDrawsTheSameSnowAndPetals) {
  image("FLAKE", 8, 8, kWhite);
  image("PETAL", 16, 16, kMagenta);
  std::vector<uint64_t> digests[3];
  const char* seeds[3] = {"seed 7\n", "seed 7\n", "seed 8\n"};
  for (int r = 0; r < 3; ++r) {
    shots_.clear();
    run(kSnowAndPetals, {50, 220}, 225, seeds[r]);
    ASSERT_FALSE(HasFatalFailure());
    for (int f : {50, 220}) digests[r].push_back(rovel_test::picture_digest(shots_[f]));
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_NE(digests[0][0], digests[2][0]) << "the snow did not follow the seed";
  EXPECT_NE(digests[0][1], digests[2][1]) << "the petals did not follow the seed";
}

// A save taken at a message while an endless shake and snow run keeps them:
// after both were stopped and the layers stood still, the load brings them
// back.
TEST_F(ScreenEffects, ASavedShakeAndSnowComeBackOnLoad) {
  image("FLAKE", 8, 8, kWhite);
  run(U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @RED, 3, 600, 200, 0
        run 0, 0, 0
        shake 0, 10, -1, 2
        snow @FLAKE, 0, 500, 255
        text_wa none, "なまえ", "あいうえお"
        add S[1], 1                ; passes: 1, then 2 after the load
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        save 3, 0
        effect_stop 5, 0
        gosub frames, 60
        load 3
        mov S[9], 99               ; a load that worked never comes back here
second: gosub frames, 100000
)"),
      [] {
        std::vector<int> v;
        for (int f = 4; f <= 200; f += 2) v.push_back(f);
        return v;
      }(),
      202);
  EXPECT_EQ(s(9), 0) << err_;
  EXPECT_EQ(s(1), 2);
  // Still from the stop until the load 60 frames later, moving again at the
  // end.
  // White above the message window (its text is white too).
  const auto snowing = [&](int frame) {
    int n = 0;
    for (int y = 0; y < 440; ++y)
      for (int x = 0; x < 1280; ++x) n += at(frame, x, y) == kWhite;
    return n > 0;
  };
  int still_run = 0, best_still = 0, moved_late = 0, snow_late = 0;
  for (int f = 4; f <= 200; f += 2) {
    const int dy = offset_y(f, 600, 200, kRed);
    ASSERT_LE(std::abs(dy), 10) << "frame " << f;
    const bool still = dy == 0 && !snowing(f);
    still_run = still ? still_run + 1 : 0;
    if (f >= 170) snow_late += snowing(f);
    best_still = std::max(best_still, still_run);
    if (f >= 170) moved_late += dy != 0;
  }
  EXPECT_GE(best_still, 25);  // 50 of the 60 frames at least stood still
  EXPECT_GE(moved_late, 5);
  EXPECT_GE(snow_late, 10);
}

}  // namespace
