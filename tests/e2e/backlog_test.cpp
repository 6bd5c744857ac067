// The backlog in the real game: what the message commands record, the
// backlog screen's rows laid out upwards from the bottom of its area, the
// row under the pointer highlighted, and the entries kept in a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "support/whole_game.h"

namespace {

using rovel_test::Result;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class Backlog : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    game().write("data/VO01_0001.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 0.3, 0.2, 8000, 1)));
  }

  void run(const std::string& body, const std::vector<int>& captures, int quit, const std::string& input = "") {
    const std::string program = U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
)") + body + "\nforever: gosub frames, 100000\n" +
                                rovel_test::kFramesProc;
    WholeGame::run(program, captures, quit, input);
  }
  // Pixels of a box that are not the black of the empty screen.
  int lit(int frame, int x0, int y0, int x1, int y1) { return WholeGame::lit(frame, {x0, y0, x1, y1}); }
};

// 130 messages: the backlog keeps the newest 128; the screen stacks them up
// from the bottom of its area, as many as fit, and scrolls.
TEST_F(Backlog, KeepsTheNewest128AndStacksThemUpFromTheBottom) {
  run(U(u8R"(
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        mov U[0], 0
many:   text_wa none, "なまえ", "あいうえお"
        add U[0], 1
        mov R1, U[0]
        lt R1, 129
        jz last, R1
        jmp many
last:   text_wa none, none, "さいご"       ; no name: drawn at the text offset
        history_get_line_count -> R1
        mov S[0], R1
        history_set_rect 100, 100, 900, 600
        text_hide 0
        history_begin
        history_get_count -> R1
        mov S[1], R1
        history_get_top -> R1
        mov S[2], R1
        history_get_pos -> R1
        mov S[3], R1
        history_get_height -> R1
        mov S[4], R1
        gosub frames, 40                 ; capture 150
        history_set_pos 2
        history_get_pos -> R1
        mov S[5], R1
        gosub frames, 40                 ; capture 195
        history_set_pos 200              ; beyond the entries: nothing shown
        history_get_count -> R1
        mov S[6], R1
        history_end
        mov S[9], 1
)"),
      {150, 195}, 260);
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(0), 128);
  // Eight entries fit the 500-high area: a named entry is its name line and,
  // 30 pixels lower, its text line, with 10 pixels between entries (the
  // layout of the system's Gothic face, as measured).
  EXPECT_EQ(s(1), 8);
  EXPECT_EQ(s(3), 0);
  EXPECT_EQ(s(5), 2);
  EXPECT_EQ(s(6), 0);
  // The area is 500 high: the entries measured from the oldest fill it long
  // before the 128th; the top limit is where that happened.
  EXPECT_EQ(s(2), 121);
  EXPECT_EQ(s(4), 518);
  // The newest entry, without a name, at the bottom of the area; nothing
  // below the area or above it.
  EXPECT_GT(lit(150, 100, 560, 400, 600), 50);
  EXPECT_EQ(lit(150, 0, 600, 1280, 720), 0);
  EXPECT_EQ(lit(150, 0, 0, 1280, 100), 0);
  EXPECT_EQ(lit(150, 900, 100, 1280, 600), 0);
  // Scrolled by two, the rows moved down: the bottom row now has a name.
  EXPECT_NE(lit(195, 100, 560, 400, 600), lit(150, 100, 560, 400, 600));
}

// A dictionary word keeps its highlight colours in the backlog's row as it
// had them in the window: red here, the rest of the line in the window's
// white.
TEST_F(Backlog, DictionaryWordsKeepTheirHighlightInTheRows) {
  run(U(u8R"(
        tips_set_color 0xFFFF0000, 0xFFFF0000
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        text_wa none, none, "あい<d1>ことば</d>うえ"
        history_set_rect 100, 100, 900, 600
        text_hide 0
        history_begin
        gosub frames, 60                 ; capture 30
        history_end
        mov S[9], 1
)"),
      {30}, 100);
  ASSERT_EQ(s(9), 1) << err_;
  int red = 0, white = 0;
  for (int y = 500; y < 600; ++y)
    for (int x = 100; x < 900; ++x) {
      const uint32_t p = at(30, x, y);
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      red += r > 160 && g < 60 && b < 60;
      white += r > 160 && g > 160 && b > 160;
    }
  EXPECT_GT(red, 50) << "the word in its highlight colour";
  EXPECT_GT(white, 50) << "the rest of the line";
}

// The row under the pointer is highlighted when it has a voice; the entries
// and the jump-back point travel in a save, and history_clear empties them.
TEST_F(Backlog, HighlightsTheVoicedRowAndTravelsInASave) {
  run(U(u8R"(
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        text_wa none, "なまえ", "いち"
        text_wa @VO01_0001, "なまえ", "に"
        hist_save
        hist_set_point
        text_wa none, none, "さん"        ; the save point
        mov R1, S[1]
        jz saving, R1
        history_get_line_count -> R1     ; after the load
        mov S[2], R1
        jmp screen
saving: mov S[1], 1
        save 1, 0
        history_clear
        history_get_line_count -> R1
        mov S[3], R1
        load 1
screen: history_set_rect 100, 100, 900, 600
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
)"),
      {20, 35}, 100, "at 10 mouse move 150 560\nat 25 mouse move 150 480\nat 26 mouse move 150 480\n");
  ASSERT_EQ(s(9), 1) << err_;
  EXPECT_EQ(s(3), 0);  // cleared
  EXPECT_EQ(s(2), 3);  // the two of the save, and the third message, run again after the load
  EXPECT_TRUE(std::ifstream(game().save("hist0000000.dat")).good());
  // Frame 20: the pointer on the voiced row (its message): the grey box
  // behind it, its name and text in the hover colour. Frame 35: on a row
  // without a voice: nothing is highlighted.
  const auto count = [&](int frame, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) n += (shots_[frame].at(x, y) & 0xFFFFFF) == colour;
    return n;
  };
  EXPECT_GT(count(20, 0x4E4E4E), 5000);
  EXPECT_GT(count(20, 0xFFFF00), 100);
  EXPECT_EQ(count(35, 0x4E4E4E), 0);
  EXPECT_EQ(count(35, 0xFFFF00), 0);
}

// A load takes the window's voice back from the newest entry, with its
// name and message: get_text names it and favadd 0 stores it. The save
// point is "に", where the voiced "いち" is the newest line; the lines
// after it have no voice.
TEST_F(Backlog, ALoadTakesTheNewestLinesVoiceBack) {
  run(U(u8R"(
        set_load_after_process &after_load
        get_save_folder $5
        strcat $5, "/fav.txt"
        favinit $5
        favsetmax 8
        text_wa @VO01_0001, "なまえ", "いち"
        voice_stop 0, -1
        text_wa none, none, "に"        ; the save point: "いち" is the newest line
        save 0, 1
        mov R9, S[3]                    ; the load comes back to "に"
        eq R9, 0
        jz forever, R9
        mov S[3], 1
        text_wa none, none, "さん"
        load 0
        jmp forever
after_load: get_text $1, $2, $3
        text_file_save "voice.txt", $2 -> R1
        favadd 0, 0, 0, 0 -> R1
        favsave
        add S[2], 1
        ret
)"),
      {}, 40);
  EXPECT_EQ(s(2), 1) << "loaded once";
  EXPECT_EQ(rovel_test::read_file(game().save("voice.txt")), "VO01_0001") << "get_text's voice";
  const std::string favourites = rovel_test::read_file(game().save("fav.txt"));
  EXPECT_NE(favourites.find("\"VO01_0001\""), std::string::npos) << favourites;
}

// A click on a voiced row plays its voice again, heard through SDL's disk
// audio driver in real time: the run with the click holds the tone's 0.3 s
// (less the rounding of the level windows), the same run without it only
// the moment before voice_stop cut the first playing.
TEST_F(Backlog, AClickOnAVoicedRowReplaysItsVoice) {
  rovel_test::install_program(game(), U(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        text_wa none, "なまえ", "いち"
        text_wa @VO01_0001, "なまえ", "に"
        voice_stop 0, -1
        text_wa none, none, "さん"
        history_set_rect 100, 100, 900, 600
        text_hide 0
        history_begin
upd:    history_update
        gosub frames, 1
        jmp upd
)") + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  // Milliseconds of the capture louder than a quiet floor, in 10 ms windows
  // of 16-bit stereo at 44.1 kHz.
  const auto loud_ms = [&](bool click) {
    std::string automation = "at 10 mouse move 150 560\nat 20 mouse move 150 560\n";
    if (click) automation += "at 40 mouse down left\nat 41 mouse up left\n";
    game().automation(automation + "quit 120\n");
    const std::string capture = game().root() + (click ? "/click.raw" : "/still.raw");
    const Result r =
        game().run({"/DIB"}, "no", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string bytes = rovel_test::read_file(capture);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    constexpr size_t kWindow = 441 * 2;
    int loud = 0;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
      double sum = 0;
      for (size_t i = at; i < at + kWindow; ++i) sum += double(samples[i]) * samples[i];
      loud += sum / kWindow > 300.0 * 300.0 ? 10 : 0;
    }
    return loud;
  };
  const int still = loud_ms(false);
  const int clicked = loud_ms(true);
  EXPECT_LT(still, 100) << "only the first playing, cut at once";
  EXPECT_GE(clicked - still, 250) << "the replayed tone";
}

}  // namespace
