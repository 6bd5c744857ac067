// The player name in the real game: "/n" as the speaker and inside a
// message shows the name set by the script, exactly as the same message
// written out; the name travels in a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/whole_game.h"

namespace {

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Every message runs `kStep` frames: captured at its 8th, clicked away at
// its 10th.
constexpr int kStep = 20;

class PlayerNameGame : public rovel_test::WholeGame {
 protected:
  // Runs `body` in a window with the name at (100, 460) and the message at
  // (100, 500), 400 wide; `messages` messages are captured and clicked.
  void run(const std::string& body, int messages) {
    // The pointer over the window, where a click counts.
    std::string automation = "at 5 mouse move 640 360\n";
    std::vector<int> captures;
    for (int n = 0; n < messages; ++n) {
      const int frame = kStep * (n + 1);
      captures.push_back(frame + 8);
      automation += "at " + std::to_string(frame + 10) + " mouse down left\n";
      automation += "at " + std::to_string(frame + 11) + " mouse up left\n";
    }
    const std::string program = R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 50
)" + body + "\nend_:   wait -1, 0\n        jmp end_\n";
    WholeGame::run(program, captures, kStep * (messages + 1) + 10, automation, {.numbered = true});
  }
  // Pixels of the name and message area that differ between two captures,
  // and the lit ones of one.
  int differing(int a, int b) { return WholeGame::differing(a, b, {90, 450, 520, 660}); }
  int lit(int a, int y0, int y1) { return WholeGame::lit(a, {90, y0, 520, y1}); }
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
