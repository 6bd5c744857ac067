// The real game playing music and a voice through SDL's disk audio driver,
// which writes what a speaker would have played to a file in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "audio/sound_files.h"
#include "audio/synth.h"
#include "support/display.h"
#include "support/game_run.h"

namespace {

using rovel_test::Game;

// Mean (the music, a constant level) and the rest's RMS (the voice, a tone)
// over one window of the capture's left channel.
struct Window {
  double mean = 0;
  double tone = 0;
};

TEST(SoundGame, MusicThenAVoiceWithTheMusicLoweredUnderIt) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  ASSERT_TRUE(rovel::assembler::assemble(R"(
.entry main
main:   set_master_volume 100
        bgm_set_volume 100
        voice_set_volume 100
        bgm_set_auto_volume 1, 25
        bgm_play 0, @MUSIC, 1, 0, 0, 0, 0
        mov R4, 40
        gosub frames
        voice_play 0, @LINE, 0, 0
        mov R4, 40
        gosub frames
        game_end
frames: gosub_yield *pause      ; R4 frames
        sub R4, 1
        jz done, R4
        jmp frames
done:   ret
pause:  ret
)",
                                         "game.rvs", &p, &errors))
      << errors[0].text();
  game.write("Script.src", p.script);
  game.write("data/File.dat", p.file_table);
  game.write("data/Text.dat", p.text_table);
  game.write("data/Mem.dat", p.mem_table);
  game.write("data/Point.dat", p.point_table);
  game.write("data/MUSIC.wav", rovel::audio::wav_bytes(rovel::audio::dc(8000, 10)));
  game.write("data/LINE.wav", rovel::audio::wav_bytes(rovel::audio::tone(1000, 0.4, 0.25)));

  // Real time: the audio device takes the mix as a speaker would.
  game.automation("quit 1200\n");
  const std::string capture = game.root() + "/out.raw";
  const rovel_test::Result r =
      game.run({}, "no", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
  ASSERT_EQ(0, r.code) << r.err;

  const std::string bytes = rovel_test::read_file(capture);
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  const size_t frames = out.size() / 2, window = 441;  // 10 ms
  std::vector<Window> windows;
  for (size_t at = 0; at + window <= frames; at += window) {
    Window w;
    for (size_t f = at; f < at + window; ++f) w.mean += out[2 * f];
    w.mean /= window;
    for (size_t f = at; f < at + window; ++f) w.tone += (out[2 * f] - w.mean) * (out[2 * f] - w.mean);
    w.tone = std::sqrt(w.tone / window);
    windows.push_back(w);
  }
  size_t music = 0;
  while (music < windows.size() && windows[music].mean < 7900) ++music;
  ASSERT_LT(music, windows.size()) << "the music never played at full level";
  size_t voice = music;
  while (voice < windows.size() && windows[voice].tone < 2000) ++voice;
  ASSERT_LT(voice, windows.size()) << "the voice never played";
  EXPECT_GT(voice - music, 20u) << "the music plays first, alone";
  for (size_t w = music + 2; w + 2 < voice; ++w) EXPECT_NEAR(8000, windows[w].mean, 50) << "window " << w;
  // The voice's span in the capture's own timeline, however the audio thread
  // was scheduled: its 0.4 s of tone, to a window at either edge.
  size_t voice_end = voice;
  while (voice_end < windows.size() && windows[voice_end].tone >= 2000) ++voice_end;
  ASSERT_LT(voice_end, windows.size()) << "the voice never ended";
  EXPECT_NEAR(static_cast<double>((voice_end - voice) * window) / 44100, 0.4, 2.0 * window / 44100);
  // Under the whole voice (its edges aside) the music is at a quarter.
  for (size_t w = voice + 2; w + 2 < voice_end; ++w) {
    EXPECT_NEAR(2000, windows[w].mean, 100) << "window " << w;
    EXPECT_GT(windows[w].tone, 2000) << "window " << w;
  }
}

}  // namespace
