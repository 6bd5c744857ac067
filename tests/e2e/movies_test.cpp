// Movies in the real game: a full-screen movie that plays to its end or is
// skipped with Escape (fading out), a movie sprite looping between its loop
// points in a layer, msp_wait, and the commands' refusals. Clips are made by
// the ffmpeg command; frames come from the harness's fixed 16 ms clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "support/colour_clips.h"
#include "support/whole_game.h"

namespace {

using rovel_test::colour_clip;
using rovel_test::colour_name;
using rovel_test::have_ffmpeg;

class MovieGame : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    ASSERT_TRUE(have_ffmpeg());
    ASSERT_TRUE(colour_clip(game().folder() + "/data/INTRO.mpg", {"red", "blue"}, false));
    ASSERT_TRUE(colour_clip(game().folder() + "/data/LOOP.mpg", {"red", "lime", "blue", "white"}, true));
    image("GREY", 64, 64, 0xFF808080u);
  }

  void run(const std::string& program, const std::vector<int>& captures, int quit,
           const std::string& input = "") {
    WholeGame::run(program + "\n" + rovel_test::kFramesProc, captures, quit, input, {.report = true});
  }

  char colour(int frame, int x, int y) { return colour_name(at(frame, x, y)); }
};

// The movie fills the screen, red for a second then blue, while the script
// waits; then the script goes on. A missing movie logs its line and the
// script goes on at once.
TEST_F(MovieGame, FullScreenMoviePlaysToItsEndWhileTheScriptWaits) {
  run(R"(
.entry main
main:   sp_set_ex @GREY, 1, 0, 0, 0
        run 0, 0, 0
        movie_play @NOSUCH, 0
        mov S[0], 1
        get_time -> R1
        mov S[1], R1
        movie_play @INTRO, 0
        get_time -> R1
        mov S[2], R1
forever: gosub frames, 100000
)",
      {40, 100, 180}, 185);
  EXPECT_EQ(s(0), 1) << err_;
  // FFmpeg came with the first movie.
  EXPECT_EQ(game().report()["movie_libraries"], "1");
  EXPECT_EQ(colour(40, 640, 360), 'r');
  EXPECT_EQ(colour(40, 5, 5), 'r');
  EXPECT_EQ(colour(100, 640, 360), 'b');
  EXPECT_EQ(colour(100, 1275, 715), 'b');
  // After the movie the layers show again.
  EXPECT_EQ(at(180, 20, 20) & 0xFFFFFF, 0x808080u);
  // The fixed clock shows the 2 s clip to its end: its last picture (at
  // 1.96 s) for a frame step of 40 ms, seen at the next 16 ms frame, 2.03 s
  // in ticks of 10 ms.
  EXPECT_EQ(s(2) - s(1), 203) << err_;
}

// A Windows Media movie (wmv2 pictures, wmav2 sound in ASF) plays full
// screen like the MPEG one: movie_play tries ".wmv" first.
TEST_F(MovieGame, WindowsMediaMoviePlaysFullScreen) {
  ASSERT_TRUE(rovel_test::ffmpeg(
      "-f lavfi -i color=red:s=160x120:r=25:d=1 -f lavfi -i color=blue:s=160x120:r=25:d=1 "
      "-f lavfi -i sine=frequency=440:duration=2 -filter_complex \"[0:v][1:v]concat=n=2:v=1:a=0[v]\" "
      "-map \"[v]\" -map 2:a -c:v wmv2 -q:v 2 -c:a wmav2 -f asf",
      game().folder() + "/data/WM.wmv"));
  run(R"(
.entry main
main:   sp_set_ex @GREY, 1, 0, 0, 0
        run 0, 0, 0
        get_time -> R1
        mov S[1], R1
        movie_play @WM, 0
        get_time -> R1
        mov S[2], R1
        mov S[0], 1
forever: gosub frames, 100000
)",
      {40, 100, 180}, 185);
  EXPECT_EQ(s(0), 1) << err_;
  EXPECT_EQ(colour(40, 640, 360), 'r') << err_;
  EXPECT_EQ(colour(40, 1275, 715), 'r');
  EXPECT_EQ(colour(100, 640, 360), 'b');
  EXPECT_EQ(at(180, 20, 20) & 0xFFFFFF, 0x808080u);
  const int waited = (s(2) - s(1)) * 10;
  EXPECT_GE(waited, 1900) << err_;
  EXPECT_LE(waited, 2300);
}

// Escape during the movie (skip mode 0) fades it out over a second, then the
// script goes on; Space is no skip key in that mode.
TEST_F(MovieGame, EscapeFadesTheMovieOutAndTheScriptGoesOn) {
  run(R"(
.entry main
main:   movie_play @INTRO, 0
        get_time -> R1
        mov S[1], R1
        mov S[0], 1
forever: gosub frames, 100000
)",
      {30, 50, 80, 100}, 110,
      "at 20 key down Space\nat 21 key up Space\nat 40 key down Escape\nat 41 key up Escape\n");
  EXPECT_EQ(colour(30, 640, 360), 'r');  // Space did nothing
  EXPECT_EQ(s(0), 1) << err_;
  // Half a second into the fade the picture is at about half strength.
  const int red = (at(80, 640, 360) >> 16) & 0xFF;
  const int blue = at(80, 640, 360) & 0xFF;
  EXPECT_NEAR(std::max(red, blue), 127, 40);
  // The fade ended about a second after Escape, well before the movie's end.
  EXPECT_LE(s(1) * 10, 41 * 16 + 1100);
  EXPECT_GE(s(1) * 10, 40 * 16 + 950);
}

// A looping movie sprite in layer 3: red, then only lime and blue again and
// again between its loop points; msp_wait on a non-looping one returns at
// its end, taking its argument once; the commands refuse layers without a
// movie sprite.
TEST_F(MovieGame, MovieSpriteLoopsInItsLayerAndMspWaitReturnsAtTheEnd) {
  switches_ = {"/DIB", "/DEBUG"};  // the system log tells the refusals
  run(R"(
.entry main
main:   msp_set @LOOP, 3, 100, 100, 0, 1, 1000, 3000
        run 0, 0, 0
        gosub frames, 380
        msp_lock 5                   ; empty layer: refused
        sp_set_ex @GREY, 6, 0, 0, 0
        msp_set @GREY, 6, 0, 0, 0, 0, 0, 0   ; not a movie: refused
        msp_set @LOOP, 7, 0, 500, 0, 1, 3000, 1000   ; a loop ending before its start: refused
        run 0, 0, 0
        msp_stop 3
        msp_play 3, 0
        get_time -> R1
        mov S[0], R1
        push 77                      ; the caller's, below msp_wait's argument
        msp_wait 3
        get_time -> R1
        mov S[1], R1
        pop R2
        mov S[2], R2
forever: gosub frames, 100000
)",
      {40, 100, 225, 290, 350, 555}, 560);
  std::string seen;
  for (int f : {40, 100, 225, 290, 350}) seen += colour(f, 180, 160);
  // 0.6 s red, 1.6 s lime, 3.6 s (looped to 1.6 s) lime, 4.6 s blue, 5.6 s lime.
  EXPECT_EQ(seen, "rggbg") << err_;
  // The refusals let the script go on; the picture msp_set loaded stays.
  EXPECT_EQ(at(555, 20, 20) & 0xFFFFFF, 0x808080u);
  // Play goes on from where it stopped, to the loop's end (looping off):
  // the movie has looped, so the loop's end is where it stops.
  ASSERT_GT(s(1), 0) << err_;
  // From where msp_stop left it, 2.06 s into the clip, to the loop's end at
  // 3 s: 0.94 s, in ticks of 10 ms, give or take the frame it is seen in.
  EXPECT_NEAR(s(1) - s(0), 94, 2) << err_;
  // msp_wait takes its layer once and leaves what was below it.
  EXPECT_EQ(s(2), 77) << err_;
  // The two refusals, and nothing else refused.
  EXPECT_EQ(rovel_test::system_log(game()),
            (std::vector<std::string>{
                "msp_lock : not msp 5", reinterpret_cast<const char*>(u8"内部エラー code = [0x000B0004]"),
                "msp_set : not msp 6", reinterpret_cast<const char*>(u8"内部エラー code = [0x000B0001]"),
                "msp_set : loop point error [3000, 1000]"}));
}

// A save taken while a looping movie sprite plays brings it back playing:
// after the layer was cleared, the load shows the clip from its start, and
// its loop points hold (3.5 s after the load shows lime, the 1.5 s frame,
// where the clip itself would be white).
TEST_F(MovieGame, LoadedGamePlaysItsLoopingMovieSpriteAgain) {
  run(reinterpret_cast<const char*>(u8R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        msp_set @LOOP, 3, 100, 100, 0, 1, 1000, 3000
        run 0, 0, 0
        gosub frames, 20
        text_wa none, "なまえ", "あいうえお"
        add S[1], 1                ; passes: 1, then 2 after the load
        mov R1, S[1]
        eq R1, 1
        jz second, R1
        save 3, 0
        msp_cls 3
        run 0, 0, 0
        gosub frames, 30
        get_time -> R1
        mov S[2], R1
        load 3
        mov S[9], 99               ; a load that worked never comes back here
second: get_time -> R1
        mov S[3], R1
        gosub frames, 100000
)"),
      {40, 84, 147, 209, 272, 334}, 340);
  EXPECT_EQ(s(9), 0) << err_;
  EXPECT_EQ(s(1), 2);
  EXPECT_EQ(colour(40, 180, 160), 'k') << "the layer was not cleared";
  // Loaded near frame 53: 0.5 s red, 1.5 s lime, 2.5 s blue, 3.5 s (looped
  // to 1.5 s) lime, 4.5 s blue.
  ASSERT_GT(s(3), 0) << err_;
  EXPECT_NEAR(s(3) * 10, 53 * 16, 100) << "the captures assume the load near frame 53";
  std::string seen;
  for (int f : {84, 147, 209, 272, 334}) seen += colour(f, 180, 160);
  EXPECT_EQ(seen, "rgbgb") << err_;
}

// In real time with an audio device (SDL's disk driver writing to a file)
// the movie's 440 Hz tone is heard, and the movie, clocked by its sound,
// ends and lets the script go on.
TEST_F(MovieGame, TheToneIsHeardAndTheSoundClockedMovieEnds) {
  const std::string capture = game().root() + "/out.raw";
  ASSERT_NO_FATAL_FAILURE(
      WholeGame::run(R"(
.entry main
main:   movie_play @INTRO, 1
        mov S[0], 1
forever: gosub frames, 100000
)" + std::string("\n") + rovel_test::kFramesProc,
                     {}, 260, "",
                     {.clock = "", .env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}}}));
  EXPECT_EQ(s(0), 1) << "the movie never ended";
  const std::string bytes = rovel_test::read_file(capture);
  std::vector<int16_t> stereo(bytes.size() / 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
  // The strongest 100 ms of 440 Hz against 1000 Hz, on the left channel.
  constexpr size_t kSize = 4410;
  constexpr double kPi = 3.14159265358979323846;
  double tone = 0, other = 0;
  for (size_t at = 0; (at + kSize) * 2 <= stereo.size(); at += kSize) {
    for (double hz : {440.0, 1000.0}) {
      double re = 0, im = 0;
      for (size_t k = 0; k < kSize; ++k) {
        re += stereo[2 * (at + k)] * std::cos(2 * kPi * hz * k / 44100);
        im += stereo[2 * (at + k)] * std::sin(2 * kPi * hz * k / 44100);
      }
      (hz == 440.0 ? tone : other) = std::max(hz == 440.0 ? tone : other, 2 * std::hypot(re, im) / kSize);
    }
  }
  EXPECT_GT(tone, 300) << "no tone in " << stereo.size() / 2 << " frames";
  EXPECT_GT(tone, 10 * other);
}

}  // namespace
