// Save slots in the real game: a scenario saves, changes the scene, loads
// and is captured; damaged slots are loaded and refused while the game goes
// on; and the game is killed while it saves over a slot again and again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "format/savefile.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class Saves : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) FAIL() << "needs an X display: run the tests through scripts/test.sh";
    image("RED", 100, 100, kRed);
    image("BLUE", 120, 80, kBlue);
    image("GREEN", 200, 200, kGreen);
    game_.write("data/MUSIC.wav", rovel::audio::wav_bytes(rovel::audio::dc(4000, 20)));
    game_.write("data/OTHER.wav", rovel::audio::wav_bytes(rovel::audio::dc(2000, 20)));
  }

  void image(const std::string& name, int w, int h, uint32_t colour) {
    std::string bytes, error;
    rovel::format::TgaOptions options;
    ASSERT_TRUE(rovel::format::tga_encode(Picture(w, h, colour), options, &bytes, &error)) << error;
    game_.write("data/" + name + ".tga", bytes);
  }

  std::vector<std::string> switches() const {
    const std::string device = GetParam();
    return device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device};
  }

  // Installs the script and runs it until frame `quit`, capturing the frames
  // named; the system memory it left is read back.
  void run(const std::string& script, const std::vector<int>& captures, int quit) {
    rovel_test::install_program(game_, script + "\n" + rovel_test::kFramesProc);
    if (HasFatalFailure()) return;
    std::string automation = "clock 16\n";
    for (int frame : captures)
      automation += "at " + std::to_string(frame) + " capture " + shot_path(frame) + "\n";
    automation += "quit " + std::to_string(quit) + "\n";
    game_.automation(automation);
    const Result r = game_.run(switches());
    ASSERT_EQ(r.code, 0) << r.err;
    last_err_ = r.err;
    for (int frame : captures)
      ASSERT_TRUE(rovel_test::read_png(shot_path(frame), &shots_[frame])) << "frame " << frame;
    memory_ = rovel_test::system_memory(game_);
    ASSERT_EQ(memory_.size(), 1024u);
  }

  std::string shot_path(int frame) const { return game_.root() + "/frame" + std::to_string(frame) + ".png"; }
  int32_t s(int k) const { return k < static_cast<int>(memory_.size()) ? memory_[k] : 0; }
  // Pixels in which two captures differ.
  int differing(int a, int b) {
    const Picture& x = shots_[a];
    const Picture& y = shots_[b];
    if (x.width != y.width || x.height != y.height) return -1;
    int n = 0;
    for (size_t i = 0; i < x.pixels.size(); ++i) n += (x.pixels[i] | 0xFF000000u) != (y.pixels[i] | 0xFF000000u);
    return n;
  }
  uint32_t at(int frame, int x, int y) {
    const Picture& p = shots_[frame];
    return x < p.width && y < p.height ? p.at(x, y) | 0xFF000000u : 0;
  }

  Game game_;
  std::map<int, Picture> shots_;
  std::vector<int32_t> memory_;
  std::string last_err_;
};

// The message command is the save point: the slot resumes at it, with the
// layers, the message window, the music and the user memory of that moment,
// however much changed between the save and the load.
const char8_t* const kRoundTrip = u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        sp_set_ex @RED, 3, 100, 100, 0
        sp_set_ex @BLUE, 40, 300, 200, 0
        run 0, 0, 0
        bgm_play 0, @MUSIC, 1, 0, 0, 0, 0
        mov U[5], 77
        get_bgm_filename 0 -> R1
        mov S[5], R1
        text_wa none, "なまえ", "あいうえお"
        add S[1], 1                ; passes: 1, then 2 after the load
        mov S[2], U[5]
        get_bgm_filename 0 -> R1
        mov S[4], R1
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        gosub frames, 30           ; capture A
        save 3, 1
        get_new_savefile -> R1
        mov S[6], R1
        sp_cls 3
        sp_set_ex @GREEN, 40, 0, 0, 0
        sp_set_ex @RED, 7, 500, 50, 0
        mov U[5], 5
        bgm_play 0, @OTHER, 1, 0, 0, 0, 0
        text_wa none, none, "かきくけこさしすせそ"
        run 0, 0, 0
        gosub frames, 30           ; capture B
        load 3
        mov S[9], 99               ; a load that worked never comes back here
second: gosub frames, 30           ; capture C
        mov S[3], 1
forever: gosub frames, 100000
)";

TEST_P(Saves, LoadBringsBackTheSceneOfTheSave) {
  run(U(kRoundTrip), {20, 55, 90}, 110);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(s(1), 2) << last_err_;  // the message ran again after the load
  EXPECT_EQ(s(3), 1);
  EXPECT_EQ(s(9), 0);
  EXPECT_EQ(s(2), 77);        // user memory as saved
  EXPECT_EQ(s(4), s(5));      // the music as saved
  EXPECT_EQ(s(6), 3);         // the newest slot
  EXPECT_GT(differing(20, 55), 1000);  // the scene did change in between
  EXPECT_EQ(differing(20, 90), 0);     // and came back whole
  EXPECT_EQ(at(90, 150, 150), kRed);
  EXPECT_EQ(at(90, 350, 220), kBlue);

  // The slot's summary: the message text, the default thumbnail and the
  // counter of the message command.
  const std::string slot = rovel_test::read_file(game_.save("save003.dat"));
  rovel::format::SlotSummary summary{};
  ASSERT_TRUE(rovel::format::read_slot_summary(reinterpret_cast<const uint8_t*>(slot.data()), slot.size(),
                                               &summary));
  EXPECT_EQ(summary.width, 128);
  EXPECT_EQ(summary.height, 72);
  EXPECT_EQ(summary.lock, 0u);
  EXPECT_EQ(summary.capture, 1);
  EXPECT_STREQ(summary.summary, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8");  // あいうえお
  // The thumbnail is the screen at the save point, shrunk: red where the
  // red picture was (100..199 of 1280 -> columns 10..19 of 128).
  const auto thumb = [&](int x, int y) {
    return rovel_test::u32_at(slot, rovel::format::kSlotThumbnailOffset + 4 * (static_cast<size_t>(y) * 128 + x)) |
           0xFF000000u;
  };
  EXPECT_EQ(thumb(15, 15), kRed);
  EXPECT_EQ(thumb(2, 2), 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Devices, Saves, ::testing::Values("/DIB", ""), [](const auto& info) {
  return std::string(info.param).empty() ? std::string("Default") : std::string("Software");
});

}  // namespace
