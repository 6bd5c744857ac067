// The script's sound channels on the real platform library: KivInit with
// SDL's dummy audio driver, sounds found through a search folder, and the
// library's own channel table and error log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "sound/sound.h"
#include "support/temp_folder.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::TempFolder;
using rovel_test::VmHarness;

// Given to KivInit as the start procedure; it returns 1 and does no work, so the library comes up
// with nothing of the game's own running.
int start_nothing() { return 1; }

// Brings up the real platform library once per test, with a temporary folder as both the instance
// and the search path, fills that folder with WAV files, and runs programs through the VM against
// it. The sound settings and channels are initialised on the first run of a test only, so later
// programs in the same test keep the channels the earlier ones left.
class SoundOnTheLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The last argument is 0 here, unlike the video line, so an audio driver already chosen in the
    // environment is kept.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("KIV_MSGBOX", "ok", 1);
    unsetenv("KIV_AUTOMATION");
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    p.system_flags &= ~kKivFlag3D;
    p.client_width = p.screen_width = 320;
    p.client_height = p.screen_height = 240;
    // The field takes a non-const pointer. folder_ is a member, so the path string stays alive for
    // the whole test.
    p.instance = const_cast<char*>(folder_.path().c_str());
    p.debug = 1;
    ASSERT_EQ(1, KivInit(&p));
    // Set only after KivInit succeeds: a failed ASSERT returns from SetUp first, and TearDown then
    // skips KivUninit.
    started_ = true;
    ASSERT_EQ(1, KivSystemPathSet(folder_.path().c_str()));
    // The hooks are process-wide, so they are saved here and put back in TearDown; the input hook
    // reports no input on every frame.
    saved_hooks_ = rovel::sound_hooks();
    rovel::sound_hooks().input_state = [](rovel::EngineContext&) { return 0u; };
    namespace au = rovel::audio;
    // The sounds are written into the search folder, where the scripts' @A, @B, @C and @S names
    // find them.
    for (const char* name : {"A.wav", "B.wav", "C.wav"})
      folder_.write(name, au::wav_bytes(au::tone(440, 3, 0.2)));
    folder_.write("S.wav", au::wav_bytes(au::dc(1000, 0.2)));
  }
  void TearDown() override {
    rovel::sound_hooks() = saved_hooks_;
    if (started_) KivUninit();
  }
  void run(const std::string& source) {
    ASSERT_TRUE(vm_.load(source));
    // The defaults must come before sound_initialise, which reads the settings they fill in.
    if (!initialised_) {
      rovel::sound_settings_defaults(vm_.ctx());
      rovel::sound_initialise(vm_.ctx());
      initialised_ = true;
    }
    vm_.run();
  }
  rovel::SoundRegion& sound() { return vm_.ctx().sound; }

  TempFolder folder_{"sound_library"};
  VmHarness vm_;
  rovel::SoundHooks saved_hooks_{};
  bool started_ = false;
  bool initialised_ = false;
};

TEST_F(SoundOnTheLibrary, LoadIntoAFullCategoryFailsWithTheLibrarysLine) {
  // All 16 channels of SE kind 1's category are taken elsewhere.
  for (int i = 0; i < 16; ++i) ASSERT_NE(0, KivSoundLoad("S.wav", 4, nullptr)) << i;
  run(R"(
        se_play_ex -1, @S, 0, 0, 1 -> R1
        mov U[0], R1
        se_play_ex -1, @S, 0, 0, 0 -> R2
        mov U[1], R2
)");
  EXPECT_EQ(1, vm_.count("sound load error [S]"));
  EXPECT_EQ(0, vm_.user(0));
  // The failed load left channel 0 empty: another kind's category still has
  // room, and the next free channel is 0 again.
  EXPECT_EQ(0, vm_.user(1));
  EXPECT_NE(0, sound().se[0].handle);
  EXPECT_EQ(0x5u, static_cast<uint32_t>(sound().se[0].handle) >> 28);
  // Shutting the library down by hand clears started_, so TearDown does not uninitialise it a
  // second time; the log file is read only after the shutdown.
  ASSERT_EQ(1, KivUninit());
  started_ = false;
  EXPECT_NE(std::string::npos, folder_.read("_KIV_DEBUG_REPORT_/log.txt").find("[16] channel all use\r\n"));
}

TEST_F(SoundOnTheLibrary, CrossFadeUsesBothStreamsAndFreesThemForTheThird) {
  run(R"(
        bgm_play -1, @A, 1, 0, 0, 0, 0
        bgm_play -1, @B, 1, 0, 0, 0, 0
)");
  // Category 3 reads 0 while A and B play, 1 once only C holds a channel, and 2 after C is stopped
  // and a frame step has run.
  EXPECT_EQ(0, KivSoundGetChannelCount(3));
  // The cross-fade leaves the older track in slot 1 and the newer one in slot 0.
  const int a = sound().bgm[1].handle, b = sound().bgm[0].handle;
  ASSERT_NE(0, a);
  ASSERT_NE(0, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(1, KivSoundPlayIs(a));
  EXPECT_EQ(1, KivSoundPlayIs(b));
  run("        bgm_play -1, @C, 1, 0, 0, 0, 0\n        bgm_pause -1, 1, 0\n");
  EXPECT_EQ(1, KivSoundGetChannelCount(3)) << "A and B released, C plays";
  EXPECT_EQ(0, sound().bgm[1].handle);
  const int c = sound().bgm[0].handle;
  ASSERT_NE(0, c);
  EXPECT_EQ(1, KivSoundPlayIs(c)) << "paused, not released";
  EXPECT_EQ(10000, KivSoundGetVolumeChannel(c));
  run("        bgm_stop -1, 0\n");
  // The frame step is what sees the stopped track and releases its channel; before it, the count
  // stays at 1.
  rovel::sound_frame_step(vm_.ctx());
  EXPECT_EQ(2, KivSoundGetChannelCount(3));
  EXPECT_EQ(0, sound().bgm[0].handle);
}

}  // namespace
