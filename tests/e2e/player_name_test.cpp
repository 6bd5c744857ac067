// The player name in the real game: "/n" as the speaker and inside a
// message shows the name set by the script, exactly as the same message
// written out; the name travels in a save.
#include <gtest/gtest.h>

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

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Every message runs `kStep` frames: captured at its 8th, clicked away at
// its 10th.
constexpr int kStep = 20;

class PlayerNameGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
  }

  // Runs `body` in a window with the name at (100, 460) and the message at
  // (100, 500), 400 wide; `messages` messages are captured and clicked.
  void run(const std::string& body, int messages) {
    rovel_test::install_program(game_, R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 50
)" + body + "\nend_:   wait -1, 0\n        jmp end_\n");
    if (HasFatalFailure()) return;
    // The pointer over the window, where a click counts.
    std::string automation = "clock 16\nat 5 mouse move 640 360\n";
    for (int n = 0; n < messages; ++n) {
      const int frame = kStep * (n + 1);
      automation += "at " + std::to_string(frame + 8) + " capture " + shot(n) + "\n";
      automation += "at " + std::to_string(frame + 10) + " mouse down left\n";
      automation += "at " + std::to_string(frame + 11) + " mouse up left\n";
    }
    game_.automation(automation + "quit " + std::to_string(kStep * (messages + 1) + 10) + "\n");
    const Result r = game_.run({"/DIB"});
    ASSERT_EQ(r.code, 0) << r.err;
    err_ = r.err;
    for (int n = 0; n < messages; ++n) ASSERT_TRUE(rovel_test::read_png(shot(n), &shots_[n])) << n;
    memory_ = rovel_test::system_memory(game_);
    ASSERT_EQ(memory_.size(), 1024u);
  }
  std::string shot(int n) const { return game_.root() + "/m" + std::to_string(n) + ".png"; }
  int32_t s(int k) const { return memory_[k]; }
  // Pixels of the name and message area that differ between two captures,
  // and the lit ones of one.
  int differing(int a, int b) {
    int n = 0;
    for (int y = 450; y < 660; ++y)
      for (int x = 90; x < 520; ++x) n += (shots_[a].at(x, y) & 0xFFFFFF) != (shots_[b].at(x, y) & 0xFFFFFF);
    return n;
  }
  int lit(int a, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 90; x < 520; ++x) n += (shots_[a].at(x, y) & 0xFFFFFF) != 0;
    return n;
  }

  Game game_;
  std::map<int, Picture> shots_;
  std::vector<int32_t> memory_;
  std::string err_;
};

// Each "/n" message is followed by the same message written out: both
// captures are the same pixels.
TEST_F(PlayerNameGame, SlashNShowsTheNameAsTheSpeakerAndInTheText) {
  run(U(u8R"(
        player_name_set_direct "太郎"
        text_a none, "/n", "やあ、/nくん。"
        text_a none, "太郎", "やあ、太郎くん。"
        player_name_set_direct "一二三四五六七八九十壱弐参肆伍陸"
        text_a none, "/n", "/n"
        text_a none, "一二三四五六七八九十壱弐参肆伍陸", "一二三四五六七八九十壱弐参肆伍陸"
        player_name_set_direct "a一二三四五六七八九十壱弐参肆伍陸"   ; 33 bytes: refused
        text_a none, "/n", "/n"
        is_playername -> R1
        mov S[1], R1
        mov S[9], 1
)"),
      5);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(1), 0);
  EXPECT_GT(lit(0, 455, 490), 50) << "the name";
  EXPECT_GT(lit(0, 495, 560), 100) << "the message";
  EXPECT_EQ(differing(0, 1), 0);
  // Sixteen kanji fill the 32 bytes whole.
  EXPECT_GT(lit(2, 455, 490), lit(0, 455, 490));
  EXPECT_EQ(differing(2, 3), 0);
  // The longer name was refused with its box: the sixteen kanji stay.
  EXPECT_NE(err_.find("player_name_set_direct"), std::string::npos) << err_;
  EXPECT_EQ(differing(4, 3), 0);
}

// The name of the save point comes back with a load, over the one set
// after the save.
TEST_F(PlayerNameGame, TheNameTravelsInASave) {
  run(U(u8R"(
        player_name_set_direct "花子"
        text_a none, "/n", "/nです。"     ; the save point, run again after the load
        mov R1, S[1]
        jz saving, R1
        mov S[9], 1
        jmp end_
saving: mov S[1], 1
        save 1, 0
        player_name_set_direct "次郎"
        text_a none, "/n", "/nです。"
        load 1
)"),
      3);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_GT(lit(0, 455, 490), 50);
  EXPECT_GT(differing(0, 1), 100) << "another name shows other pixels";
  EXPECT_EQ(differing(0, 2), 0) << "the loaded name";
}

}  // namespace
