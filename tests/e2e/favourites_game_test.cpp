// The backlog's character icon in the real game: a click on it adds the
// row's line to the favourite voices and writes their file; with the list
// full the player is told, and the file stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asm/text.h"
#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class BacklogFavourite : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    game().write("data/VO01_0001.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 0.3, 0.2, 8000, 1)));
    // The icon sheet: three 64 x 64 rows (normal, hover, pushed).
    Picture sheet(64, 192, 0xFFFF0000u);
    for (int y = 64; y < 192; ++y)
      for (int x = 0; x < 64; ++x) sheet.at(x, y) = y < 128 ? 0xFF00FF00u : 0xFF0000FFu;
    image("IC01", sheet);
  }

  // One voiced message, the backlog opened with the replay icons on, the
  // pointer moved onto the row's icon and clicked.
  void run(int capacity) {
    const std::string program = U(u8R"(
.entry main
main:   text_init 24, 100, 500, 500, 150, 100, 460, 0
        text_set_speed 0
        favsetmax )") + std::to_string(capacity) +
                                R"(
        favinit ")" + path() + U(u8R"("
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        history_voice_init 1, 400, 0
        text_wa @VO01_0001, "なまえ", "こんにちは"
        history_set_rect 100, 100, 900, 600
        text_hide 0
        history_begin
        mov U[0], 0
upd:    history_update
        gosub frames, 1
        add U[0], 1
        mov R1, U[0]
        lt R1, 40
        jz done, R1
        jmp upd
done:   history_end
        mov S[9], 1
forever: gosub frames, 100000
)") + rovel_test::kFramesProc;
    // The row's icon: 400 right of the area's left, from the top of the
    // name down; the pointer goes just below the message's sprite, which is
    // as wide as the area and lies over the icon's upper part.
    ASSERT_NO_FATAL_FAILURE(WholeGame::run(
        program, {}, 60, "at 10 mouse move 532 605\nat 20 mouse down left\nat 21 mouse up left\n"));
    ASSERT_EQ(s(9), 1) << err_;
  }
  std::string path() const { return game().save("fav.txt"); }
  std::string file() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(BacklogFavourite, TheIconAddsTheRowToTheFavouritesFile) {
  run(5);
  std::string name, text, error;
  ASSERT_TRUE(rovel::assembler::literal_to_game(U(u8"なまえ"), &name, &error));
  ASSERT_TRUE(rovel::assembler::literal_to_game(U(u8"こんにちは"), &text, &error));
  EXPECT_EQ(file(), "000000,0,\"" + name + "\",\"VO01_0001\",\"" + text + "\"\r\n") << err_;
}

TEST_F(BacklogFavourite, AFullListIsToldAndLeavesTheFileAlone) {
  std::filesystem::create_directories(game().save(""));
  std::ofstream(path(), std::ios::binary) << "000004,0,\"A\",\"v001\",\"T\"\r\n";
  run(1);
  EXPECT_EQ(file(), "000004,0,\"A\",\"v001\",\"T\"\r\n");
  EXPECT_NE(err_.find(U(u8"お気に入り音声の登録がいっぱいです。")), std::string::npos) << err_;
}

}  // namespace
