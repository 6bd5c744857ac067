// A movie's sound and pictures decode side by side whatever the file's
// interleaving: the player reads ahead of both decoders, so a full picture
// queue never keeps the sound from being written, nor the sound the
// pictures. Clips are made at test time with the ffmpeg command and mixed
// by the offline sound engine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/colour_clips.h"
#include "support/sound_offline.h"
#include "video/player.h"

namespace {

using kiv::video::Player;
using rovel_test::colour_name;
using rovel_test::ffmpeg;
using rovel_test::have_ffmpeg;
using rovel_test::Output;
using rovel_test::SoundOffline;

class MovieSound : public SoundOffline {};

// Mixes blocks until the movie's tone is heard in one, or `give_up` passes:
// the decoder thread writes the feed when it gets to it, on its own time.
bool tone_heard(std::chrono::seconds give_up) {
  const auto deadline = std::chrono::steady_clock::now() + give_up;
  for (;;) {
    Output out;
    out.samples.resize(1024 * 2);
    kiv::sound_render(out.samples.data(), 1024);
    if (out.rms(0, out.frames()) > 1000) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(MovieSound, SoundAndPicturesDecodeWhateverTheInterleaving) {
  ASSERT_TRUE(have_ffmpeg());
  // Four seconds of red then blue, and four of a loud tone, each muxed on
  // its own; glued one after the other, one stream lies wholly behind the
  // other in the file.
  ASSERT_TRUE(ffmpeg(
      "-f lavfi -i color=red:s=160x120:r=25:d=2 -f lavfi -i color=blue:s=160x120:r=25:d=2 -filter_complex "
      "\"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" -c:v mpeg1video -q:v 2 -f mpeg",
      folder_ / "pictures.mpg"));
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=4 -af volume=8 -c:a mp2 -b:a 128k -f mpeg",
                     folder_ / "tone.mpg"));
  const std::string pictures = folder_.read("pictures.mpg"), tone = folder_.read("tone.mpg");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"sound_behind.mpg", pictures + tone}, {"sound_ahead.mpg", tone + pictures}};
  std::vector<uint32_t> picture(160 * 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = file(c.name, c.bytes);
    std::string why;
    auto p = Player::open_file(name.c_str(), &why);
    ASSERT_TRUE(p) << why;
    ASSERT_TRUE(p->has_sound());
    // A virtual clock: pictures are waited for, sound never waits for room.
    p->set_strict(true);
    ASSERT_TRUE(p->start(0, 0, true));
    // No picture is taken, so the queue fills up and stays full; the sound
    // is written all the same.
    EXPECT_TRUE(tone_heard(std::chrono::seconds(10)));
    // And the pictures come at their times.
    ASSERT_TRUE(p->update(500, picture.data(), 160));
    EXPECT_EQ('r', colour_name(picture[160 * 60 + 80]));
    ASSERT_TRUE(p->update(2500, picture.data(), 160));
    EXPECT_EQ('b', colour_name(picture[160 * 60 + 80]));
    for (uint32_t t = 2600; t <= 6000 && !p->ended(); t += 100) p->update(t, picture.data(), 160);
    EXPECT_TRUE(p->ended());
    p->stop();
  }
}

}  // namespace
