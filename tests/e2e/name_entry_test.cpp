// Typing over the game: the name entry and the edit dialog in the real game,
// fed by the harness's text input as the desktop's input method would feed
// them, and the favourite added from the current message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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

// `gosub entry, N`: N frames with the name entry running.
const char* const kEntryProc = R"(
proc entry, n
        mov R9, n
el:     player_name_set_run
        gosub_yield *epause
        sub R9, 1
        mov R8, 0
        lt R8, R9
        jz ed, R8
        jmp el
ed:
endp
epause: ret
)";

class TextEntryGame : public rovel_test::WholeGame {
 protected:
  // Runs the program; `messages` message captures are taken at frame
  // first + 20 n + 8 and the message is clicked away 2 frames later.
  void run(const std::string& body, const std::string& input, int first, int messages, int quit,
           const std::string& device = "/DIB") {
    std::string automation = "at 5 mouse move 640 360\n" + input;
    std::vector<int> captures;
    for (int n = 0; n < messages; ++n) {
      const int frame = first + 20 * n;
      captures.push_back(frame + 8);
      automation += "at " + std::to_string(frame + 10) + " mouse down left\n";
      automation += "at " + std::to_string(frame + 11) + " mouse up left\n";
    }
    const std::string program = R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
)" + body + "\nend_:   wait -1, 0\n        jmp end_\n" +
                                kEntryProc + rovel_test::kFramesProc;
    switches_ = rovel_test::device_switches(device);
    WholeGame::run(program, captures, quit, automation, {.report = true, .numbered = true});
  }
  std::string path(const std::string& name) const { return game().root() + "/" + name; }
  // Pixels of the name and message area that differ between two captures.
  int differing(int a, int b) { return WholeGame::differing(a, b, {90, 450, 520, 660}); }
  static int lit(const Picture& p, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (p.at(x, y) & 0xFFFFFF) == colour;
    return n;
  }
};

// The name typed in Japanese becomes "/n"; "Ab" and a character code page
// 932 cannot hold are refused; the typed name is cut to the maximum, whole
// characters only; the name survives a save and a load.
TEST_F(TextEntryGame, TypedNameShowsForSlashNAndRefusalsKeepTheName) {
  run(U(u8R"(
        player_name_set_direct "名無"
        player_name_set_begin "名無", 4, 400, 300, 480, 60, 32
        gosub entry, 30
        player_name_set_check -> R1      ; "名無Ab": refused, the entry back to "名無"
        mov S[1], R1
        gosub entry, 5
        player_name_set_check -> R1      ; "名無" again: taken, not changed
        mov S[2], R1
        player_name_set_end
        is_playername -> R1
        mov S[3], R1
        player_name_set_begin "", 2, 400, 300, 480, 60, 32
        gosub entry, 25
        player_name_set_check -> R1      ; "花😀" was refused whole: empty
        mov S[4], R1
        gosub entry, 25
        player_name_set_check -> R1      ; "一二三" typed, "一二" taken at 2 characters
        mov S[5], R1
        player_name_set_end
        is_playername -> R1
        mov S[6], R1
        text_a none, "/n", "/nです。"     ; the save point, run again after the load
        mov R1, S[8]
        jz saving, R1
        text_a none, "一二", "一二です。"
        mov S[9], 1
        jmp end_
saving: mov S[8], 1
        save 1, 0
        player_name_set_direct "次郎"
        text_a none, "/n", "/nです。"
        load 1
)"),
      U(u8"at 10 text Ab\n"
        u8"at 45 compose か\n"
        u8"at 47 compose \n"
        u8"at 50 text 花😀\n"
        u8"at 70 compose いち\n"
        u8"at 75 text 一二三\n") +
          "at 72 capture " + path("composing.png") + "\nat 85 capture " + path("typed.png") + "\n",
      140, 4, 240);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(1), 0) << "\"Ab\" is refused";
  EXPECT_EQ(s(2), 1);
  EXPECT_EQ(s(3), 0) << "the name confirmed unchanged";
  EXPECT_EQ(s(4), 0) << "a character outside code page 932 refuses its text";
  EXPECT_EQ(s(5), 1);
  EXPECT_EQ(s(6), 1);
  // Messages: the entered name, another name, the entered name after the
  // load, the entered name written out.
  EXPECT_EQ(differing(0, 3), 0) << "\"/n\" shows 一二";
  EXPECT_GT(differing(0, 1), 100);
  EXPECT_EQ(differing(2, 3), 0) << "the name came back with the load";
  // The entry was drawn over the game at its rectangle, with the typed text
  // in white and the composition in its own colour.
  Picture composing, typed;
  ASSERT_TRUE(rovel_test::read_png(path("composing.png"), &composing));
  ASSERT_TRUE(rovel_test::read_png(path("typed.png"), &typed));
  EXPECT_GT(lit(composing, 400, 300, 880, 360, 0xFFE080), 20) << "the composition";
  EXPECT_GT(lit(typed, 400, 300, 880, 360, 0xFFFFFF), 40) << "the typed text";
  EXPECT_EQ(lit(typed, 400, 300, 880, 360, 0xFFE080), 0);
  EXPECT_EQ(lit(shots_[0], 400, 300, 880, 360, 0xFFFFFF), 0) << "the entry is gone";
}

// The entry is drawn over the game by the OpenGL device as well.
TEST_F(TextEntryGame, TheEntryShowsOnTheOpenGlDevice) {
  run(U(u8R"(
        player_name_set_begin "", 4, 400, 300, 480, 60, 32
        gosub entry, 40
        mov S[1], 1
        gosub entry, 100000
)"),
      U(u8"at 10 text 太郎\nat 14 compose じろう\n") + "at 30 capture " + path("typed.png") + "\n", 0, 0, 50, "/DX");
  ASSERT_EQ(s(1), 1) << err_;
  Picture typed;
  ASSERT_TRUE(rovel_test::read_png(path("typed.png"), &typed));
  EXPECT_GT(lit(typed, 400, 300, 880, 360, 0xFFFFFF), 40) << "the typed text";
  EXPECT_GT(lit(typed, 400, 300, 880, 360, 0xFFE080), 20) << "the composition";
}

// The window is made larger while the entry runs: the next frame places
// the entry (and the input method's box) at the design rectangle scaled to
// the new size.
TEST_F(TextEntryGame, AResizeDuringEntryMovesTheEntry) {
  run(U(u8R"(
        player_name_set_begin "名無", 4, 400, 300, 480, 60, 32
        gosub entry, 10
        mov S[1], 1
        gosub entry, 100000
)"),
      "at 20 resize 1920 1080\n", 0, 0, 60);
  ASSERT_EQ(s(1), 1) << err_;
  EXPECT_EQ(game().report()["text_entry_rect"], "600,450,720,90,48");
}

// The edit dialog: over the maximum, Enter is not taken; a character
// erased, it is; Escape cancels and leaves the variable alone.
TEST_F(TextEntryGame, EditTakesTheTypedTextOrCancels) {
  run(U(u8R"(
        strcpy $1, "前", -1
        edit $1, "名前を入力", "", 4 -> R1
        mov S[1], R1
        edit $1, "もう一度", "あ", 4 -> R1
        mov S[2], R1
        text_a none, "x", $1
        text_a none, "x", "一二三四"
        mov S[9], 1
)"),
      U(u8"at 10 text 一二三四五\n") + "at 15 key down Enter\nat 16 key up Enter\nat 20 capture " +
          path("over.png") +
          "\n"
          "at 25 key down Backspace\nat 26 key up Backspace\n"
          "at 30 key down Enter\nat 31 key up Enter\n" +
          U(u8"at 40 text いう\n") + "at 45 key down Escape\nat 46 key up Escape\n",
      60, 2, 120);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(1), 1);
  EXPECT_EQ(s(2), 0);
  EXPECT_EQ(differing(0, 1), 0) << "the variable holds 一二三四";
  Picture over;
  ASSERT_TRUE(rovel_test::read_png(path("over.png"), &over));
  EXPECT_GT(lit(over, 190, 312, 1090, 408, 0xFFFFFF), 40) << "the dialog is drawn with its text";
}

// favadd with a name of 0 adds the current message: its speaker, voice and
// text.
TEST_F(TextEntryGame, FavaddWithoutANameTakesTheCurrentMessage) {
  const std::string file = game().save("fav.txt");  // the save folder, where the list may be written
  game().write("data/VO01_0001.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 0.3, 0.2, 8000, 1)));
  run(U(u8R"(
        favsetmax 4
        favinit ")") + file + U(u8R"("
        text_wa @VO01_0001, "なまえ", "こん<c#FF0000>にち</c>は"
        favadd -1, 0, 0, 0 -> R1
        mov S[1], R1
        favsave
        mov S[9], 1
)"),
      "", 30, 1, 60);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(1), 0);
  std::string name, text, error;
  ASSERT_TRUE(rovel::assembler::literal_to_game(U(u8"なまえ"), &name, &error));
  ASSERT_TRUE(rovel::assembler::literal_to_game(U(u8"こんにちは"), &text, &error));
  std::ifstream in(file, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, "000000,0,\"" + name + "\",\"VO01_0001\",\"" + text + "\"\r\n");
}

}  // namespace
