// The script's sound channels: scenario programs run by the real VM against a
// recording sound back-end, asserting on the platform calls the commands
// make and the channel records they leave.
#include <gtest/gtest.h>

#include <string>

#include "format/mix.h"
#include "layers/layers.h"
#include "sound/sound.h"
#include "support/sound_recorder.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::SoundRecorder;
using rovel_test::VmHarness;

// Returned by the input hook. The tests use 1 for skip mode, 8 for a click and all bits set for a
// scene skip.
uint32_t g_input = 0;
// A balanced test ends at 0; any other value means the buttons are still blocked.
int g_blocks = 0;  // +1 per block, -1 per unblock
// The fake centre hook records the slot it was asked about, writes g_centre, and reports success
// only when g_has_centre is set. SetUp resets g_has_centre but not g_centre or g_centre_slot.
bool g_has_centre = false;
int32_t g_centre = 0;
int32_t g_centre_slot = -1;

// Runs scenario programs through the real VM against a recording back-end. The hooks are swapped
// for fakes that read the globals above, and the recorder is filled with the files the scripts
// name. Channels are started once per test, on the first program.
class SoundScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }

  void SetUp() override {
    saved_hooks_ = rovel::sound_hooks();
    g_input = 0;
    g_blocks = 0;
    g_has_centre = false;
    rovel::SoundHooks& h = rovel::sound_hooks();
    h.input_state = [](rovel::EngineContext&) { return g_input; };
    h.block_buttons = [](rovel::EngineContext&, bool on) { g_blocks += on ? 1 : -1; };
    h.slot_centre_x = [](rovel::EngineContext&, int32_t slot, int32_t* x) {
      g_centre_slot = slot;
      *x = g_centre;
      return g_has_centre;
    };
    // C exists only as .wav, so a play of @C has to fall back from the missing .ogg.
    for (const char* name : {"A.ogg", "B.ogg", "C.wav", "V.ogg", "W.ogg", "S.wav", "L.wav", "ABC001.ogg",
                             "XYZ001.ogg", "BG.ogg"})
      sound_.add_file(name);
  }
  void TearDown() override { rovel::sound_hooks() = saved_hooks_; }

  // Loads a program; the first one also starts the sound channels with the
  // settings of a fresh system.dat. Later ones keep the channels (a program
  // per step of a scene).
  bool load(const std::string& source) {
    // Only the first program of a test passes true as the second argument; later ones keep the
    // VM's state, the way one scene runs step after step.
    if (!vm_.load(source, !started_)) return false;
    if (!started_) {
      rovel::sound_settings_defaults(ctx());
      rovel::sound_initialise(ctx());
      started_ = true;
    }
    return true;
  }
  void run(const std::string& source) {
    ASSERT_TRUE(load(source));
    vm_.run();
  }
  rovel::EngineContext& ctx() { return vm_.ctx(); }
  rovel::SoundRegion& sound() { return ctx().sound; }
  // One sound frame, as the engine steps it. Ended sounds are released, fades advance and autopan
  // is recomputed only here, so tests call it after ending a sound.
  void frame() { rovel::sound_frame_step(ctx()); }

  SoundRecorder sound_;
  VmHarness vm_;
  rovel::SoundHooks saved_hooks_{};
  bool started_ = false;
};

TEST_F(SoundScript, CrossFadeMovesTheOldTrackAndReleasesBothCorrectly) {
  run(R"(
        bgm_play -1, @A, 1, 0, 0, 0, 0
        bgm_play -1, @B, 1, 0, 0, 0, 0
)");
  // handle_of gives 0 for a file with no live channel, which is what the later checks for a
  // released A rely on.
  const int a = sound_.handle_of("A.ogg"), b = sound_.handle_of("B.ogg");
  ASSERT_NE(0, a);
  ASSERT_NE(0, b);
  EXPECT_EQ(a, sound().bgm[1].handle) << "the cross-fade slot holds the old music";
  EXPECT_EQ(b, sound().bgm[0].handle);
  EXPECT_TRUE(sound_.channel(a)->playing);

  // Both busy: everything goes and the third plays alone (".ogg" missing,
  // ".wav" taken).
  run("        bgm_play -1, @C, 1, 0, 0, 0, 0\n");
  // With both slots busy, category 3 is released as a whole before C loads.
  EXPECT_TRUE(sound_.called("release_all 3"));
  const int c = sound_.handle_of("C.wav");
  ASSERT_NE(0, c);
  EXPECT_EQ(c, sound().bgm[0].handle);
  EXPECT_EQ(0, sound().bgm[1].handle) << "no record keeps a released handle";
  EXPECT_EQ(0, sound_.handle_of("A.ogg"));

  // The new track shares nothing with the old ones: pausing never releases it.
  run("        bgm_pause -1, 1, 0\n");
  ASSERT_NE(nullptr, sound_.channel(c));
  EXPECT_TRUE(sound_.channel(c)->paused);
  EXPECT_EQ(c, sound().bgm[0].handle);
}

// B's fade of 250 becomes a fade-in of 4 × 250 = 1000, while bgm_stop on slot 1 fades out the old
// track A over its own 1000.
TEST_F(SoundScript, CrossFadedTrackFadesOutAndBothSlotsAreFreedWhenTheyEnd) {
  run(R"(
        bgm_play -1, @A, 1, 0, 0, 0, 0
        bgm_play -1, @B, 5, 250, 0, 0, 0
        bgm_stop 1, 1000
)");
  const int a = sound_.handle_of("A.ogg"), b = sound_.handle_of("B.ogg");
  EXPECT_TRUE(sound_.called("stop_fade A.ogg 1000"));
  EXPECT_TRUE(sound_.called("play_fade B.ogg 1 1000"));
  // Ending A and stepping a frame frees slot 1 alone; slot 0 is freed only when B ends in turn.
  sound_.end(a);
  frame();
  EXPECT_EQ(0, sound().bgm[1].handle);
  EXPECT_EQ(1, sound_.free_channels(3));
  EXPECT_EQ(b, sound().bgm[0].handle) << "the new music is untouched";
  sound_.end(b);
  frame();
  EXPECT_EQ(0, sound().bgm[0].handle);
  EXPECT_EQ(2, sound_.free_channels(3));
}

// A is placed in slot 1 directly, so the cross-fade has to leave that slot alone and put B in slot
// 0; bgm_stop -1 then reaches both.
TEST_F(SoundScript, CrossFadeKeepsMusicThatPlaysInChannelOne) {
  // Only channel 1 plays: it must not be overwritten (it could never be
  // stopped again).
  run(R"(
        bgm_play 1, @A, 1, 0, 0, 0, 0
        bgm_play -1, @B, 1, 0, 0, 0, 0
        bgm_stop -1, 0
)");
  const int a = sound_.handle_of("A.ogg");
  EXPECT_EQ(a, sound().bgm[1].handle);
  EXPECT_TRUE(sound_.called("stop A.ogg"));
  EXPECT_TRUE(sound_.called("stop B.ogg"));
  // The command is printed once.
  EXPECT_EQ(1, vm_.count("bgm_play  -1, B, 1, 0, 0, 0, 0"));
}

TEST_F(SoundScript, BgmFadeInIsFourTimesTheFadeAndShrinksWhileSkipping) {
  struct Case {
    uint32_t input;
    const char* expected;
  };
  // With no input the fade-in is 4 × 1000 = 4000. With input 1 or 4 it is cut to 248, as the cases
  // show.
  for (const Case& c : {Case{0, "play_fade A.ogg 1 4000"}, Case{1, "play_fade A.ogg 1 248"},
                        Case{4, "play_fade A.ogg 1 248"}}) {
    g_input = c.input;
    run("        bgm_play 0, @A, 5, 1000, 0, 0, 0\n");
    // calls.back() is the play_fade of this run's bgm_play, the last platform call it makes.
    EXPECT_EQ(c.expected, sound_.calls.back()) << "input " << c.input;
  }
  // The loop record goes to the platform with bit 4.
  g_input = 0;
  // 0x11 has bit 0x10 set, so the loop points 400, 800 and 4000 go to the load call.
  run("        bgm_play 1, @B, 0x11, 0, 400, 800, 4000\n");
  EXPECT_TRUE(sound_.called("load B.ogg 3 loop 400 800 4000"));
  // Only slots 0 and 1 exist, so slot 2 gets the entry error line.
  run("        bgm_play 2, @B, 1, 0, 0, 0, 0\n");
  EXPECT_EQ(1, vm_.count("sound ch entry error [2]"));
}

// A BGM volume of 80 is 8000, and an auto volume of 50 halves it to 4000 while the voice plays.
// The ducking is undone in the frame step that sees the voice end.
TEST_F(SoundScript, VoiceDucksTheBgmToTheAutoVolumeUntilItEnds) {
  run(R"(
        bgm_play 0, @A, 1, 0, 0, 0, 0
        bgm_set_volume 80
        bgm_set_auto_volume 1, 50
        voice_play 0, @V, 0, 0 -> R1
        mov U[0], R1
)");
  // voice_play returns the channel it used, here 0.
  EXPECT_EQ(0, vm_.user(0));
  EXPECT_EQ(4000, sound_.volumes[3]) << "50% of 80%";
  frame();
  EXPECT_EQ(4000, sound_.volumes[3]) << "held while the voice plays";
  sound_.end(sound_.handle_of("V.ogg"));
  frame();
  EXPECT_EQ(8000, sound_.volumes[3]);
  EXPECT_EQ(0, sound().voice[0].handle);

  // A voice with 0x100, or on the reserved channel, leaves the music alone.
  run("        voice_play 1, @W, 0x100, 0\n");
  EXPECT_EQ(8000, sound_.volumes[3]);
  frame();
  // Channel 8 is refused by the script's voice_play (see the out-of-range test), but the engine
  // call accepts it, and a voice there does not duck the music.
  EXPECT_EQ(rovel::VoicePlay::kPlayed, rovel::sound_voice_play(ctx(), 8, "V", 0, 0, false));
  EXPECT_EQ(8000, sound_.volumes[3]);
  // Switching the auto volume off while ducked restores the music at once.
  run(R"(
        voice_play 2, @V, 0, 0
        bgm_set_auto_volume 0, 50
        bgm_get_auto_volume -> R1
        mov U[0], R1
)");
  // Switching the auto volume off puts the music back to 8000 at once, while the getter still
  // returns the stored 50.
  EXPECT_EQ(8000, sound_.volumes[3]);
  EXPECT_EQ(50, vm_.user(0));
}

TEST_F(SoundScript, LoadIntoAFullCategoryFailsCleanly) {
  // Something else holds all 16 channels of SE kind 1's category.
  for (int i = 0; i < 16; ++i) ASSERT_NE(0, KivSoundLoad("L.wav", 4, nullptr));
  run(R"(
        se_play_ex -1, @S, 0, 0, 1 -> R1
        mov U[0], R1
        se_play 0, 0, 0
        mov U[1], 1
)");
  EXPECT_EQ(std::vector<std::string>{"[16] channel all use"}, sound_.errors);
  EXPECT_EQ(1, vm_.count("sound load error [S]"));
  EXPECT_EQ(0, vm_.user(0));
  // The failed load prints its line and returns 0, but the program still runs its next lines.
  EXPECT_EQ(1, vm_.user(1)) << "the script goes on";
  EXPECT_EQ(0, sound().se[0].handle);
  EXPECT_FALSE(sound_.called("play S.wav 0"));
}

TEST_F(SoundScript, ReloadingAKeptSeNeverLeaksItsChannel) {
  // A kept, stopped sound is released before the next load: seventeen loads
  // into one channel fit a 16-channel category.
  std::string source;
  // Seventeen rounds on channel 3 with kind 1: without a release before each reload, the sixteenth
  // would fill the category.
  for (int i = 0; i < 17; ++i)
    source += "        se_load @S, 3, 1\n        se_play 3, 0, 0\n        se_stop 3, 0\n";
  run(source);
  EXPECT_TRUE(sound_.errors.empty());
  // 15 of 16 channels are free, so only the last load still holds one.
  EXPECT_EQ(15, sound_.free_channels(4));
  EXPECT_NE(0, sound().se[3].handle);
  // se_play_ex takes a kept channel with its line, letting the kept sound go.
  run("        se_play_ex 3, @L, 0, 0, 1\n");
  // Taking the kept channel prints this line, releases S and loads L in its place; the free count
  // stays at 15.
  EXPECT_EQ(1, vm_.count("[3]ch 指定したチャンネルは現在使用不可です [se_play_ex]"));
  EXPECT_EQ(0, sound_.handle_of("S.wav"));
  EXPECT_EQ(15, sound_.free_channels(4));
}

TEST_F(SoundScript, SceneSkipLoadsNothingAndWaitsForNothing) {
  // With every input bit set, nothing loads and nothing waits, yet the script runs to its end.
  g_input = 0xFFFFFFFF;
  run(R"(
        bgm_play 0, @A, 1, 0, 0, 0, 0
        se_play_ex -1, @S, 3, 0, 0
        voice_play 0, @V, 10, 0
        bgv_play 0, @BG, 1, 0
        se_load @S, 1, 0
        se_wait 1
        voice_wait -1
        mov U[0], 1
)");
  // rfind(…, 0) is 0 only for a call that starts with "load ", so any load at all fails the check.
  for (const std::string& call : sound_.calls) EXPECT_NE(0u, call.rfind("load ", 0)) << call;
  EXPECT_EQ(1, vm_.user(0));
  // Neither wait blocked the buttons.
  EXPECT_EQ(0, g_blocks);
  // The music's record is kept for when the skip ends (and for saves).
  EXPECT_EQ(0, sound().bgm[0].handle);
  EXPECT_NE(0, sound().bgm[0].file);
}

TEST_F(SoundScript, SkippingSilencesOnlySesThatDoNotLoopOrInsist) {
  struct Case {
    uint32_t flags;
    bool plays;
  };
  g_input = 1;  // skip mode
  // Under skip, flags 0 are silenced, while flags 8 or 1 still play.
  for (const Case& c : {Case{0, false}, Case{8, true}, Case{1, true}}) {
    sound_.calls.clear();
    // se_unload -1 frees the channels after each case, so the next se_play_ex -1 starts from an
    // empty table.
    run("        se_play_ex -1, @S, " + std::to_string(c.flags) + ", 0, 0\n        se_unload -1\n");
    bool played = false;
    // Only calls that begin with "play S.wav" count as played.
    for (const std::string& call : sound_.calls) played |= call.rfind("play S.wav", 0) == 0;
    EXPECT_EQ(c.plays, played) << "flags " << c.flags;
  }
  // Voices are not played either (the skip line), unless flag 8.
  run("        voice_play 0, @V, 0, 0\n        voice_play 1, @W, 8, 0\n");
  EXPECT_EQ(1, vm_.count("skip : voice_play  0, V, 0, 0"));
  EXPECT_EQ(1, vm_.count("voice_play  1, W, 8, 0"));
  EXPECT_EQ(0, sound_.handle_of("V.ogg"));
}

TEST_F(SoundScript, AutopanFollowsTheCharactersImage) {
  g_has_centre = true;
  g_centre = 0;
  run(
      rovel_test::utf8(u8R"(
        voice_autopan_initialize 100
        voice_autopan_enable 1
        set_voice_autopan 0, 3, "ABC", 0
        voice_play 0, @ABC001, 0, 0
        set_voice_autopan 1, 3, "ABCDEFGHIJKLMNOPQ", 0
        set_voice_autopan 2, 3, "ABCDEFGHIJKLMNOP", 0
        set_bgv_auto_volume 9, "X"
        set_bgv_auto_volume -1, "X"
)"));
  // The autopan pans asserted here lie on one line through 0 at x 640: x 0 gives −10000, x 320
  // gives −5000 and x 960 gives 5000.
  const int h = sound_.handle_of("ABC001.ogg");
  ASSERT_NE(0, h);
  EXPECT_EQ(rovel::kLayerSlotBase + 3, g_centre_slot) << "image 3 is layer 3's render slot";
  EXPECT_EQ(-10000, sound_.channel(h)->pan);
  g_centre = 960;
  sound_.calls.clear();
  frame();
  EXPECT_EQ(5000, sound_.channel(h)->pan);
  frame();
  // Two frames at the same centre issue only one pan call.
  EXPECT_EQ(1, sound_.count("pan ABC001.ogg 5000")) << "set only when it changes";
  // A 17-character prefix is refused with a line and leaves the entry empty; 16 characters are
  // stored whole.
  EXPECT_EQ(1, vm_.count("set_voice_autopan : size over[ABCDEFGHIJKLMNOPQ]"));
  EXPECT_EQ(0, sound().autopan[1].prefix[0]);
  EXPECT_EQ(0, std::memcmp(sound().autopan[2].prefix, "ABCDEFGHIJKLMNOP", 16)) << "16 characters fit";
  EXPECT_EQ(1, vm_.count("set_bgv_auto_volume error : failed ch 9"));
  EXPECT_EQ(1, vm_.count("set_bgv_auto_volume error : failed ch -1"));
  // Both out-of-range channels were refused, so no background voice has auto-pause set.
  for (const rovel::BgvChannel& b : sound().bgv) EXPECT_EQ(0, b.auto_pause);

  // A direct target pans by position code; a voice with 0x80 is left alone.
  run(
      rovel_test::utf8(u8R"(
        set_voice_autopan 0, 5, "xyz", 1
        voice_play 1, @XYZ001, 0, 0
        voice_play 2, @ABC001, 0x80, 0
)"));
  EXPECT_EQ(-5000, sound_.channel(sound_.handle_of("XYZ001.ogg"))->pan) << "code 5: x = 320";
  // A voice with 0x80 keeps the pan of 0 even though its name matches the ABC entry.
  EXPECT_EQ(0, sound_.channel(sound().voice[2].handle)->pan);
}

TEST_F(SoundScript, SeWaitHoldsTheScriptAndButtonsUntilTheEndOrAClick) {
  ASSERT_TRUE(load(R"(
        se_play_ex 2, @S, 2, 0, 1
        mov U[0], 1
        se_play_ex 3, @L, 2, 0, 1
        mov U[1], 1
)"));
  // Each run(1) is one frame. In the first, S plays and the wait starts; in the second, the
  // command runs again without popping and plays nothing more.
  vm_.run(1);
  vm_.run(1);
  EXPECT_EQ(0, vm_.user(0));
  EXPECT_EQ(1, g_blocks);
  EXPECT_EQ(1, sound_.count("play S.wav 0")) << "the repeated command plays nothing again";
  // When S ends, the next frame releases channel 2, continues the script and starts L's wait. The
  // block count stays at 1 across the two waits.
  sound_.end(sound_.handle_of("S.wav"));
  vm_.run(1);
  EXPECT_EQ(1, vm_.user(0));
  EXPECT_EQ(0, sound().se[2].handle) << "released when it ended";
  EXPECT_EQ(0, vm_.user(1));
  EXPECT_EQ(1, g_blocks);
  // A click stops L with a fade of 1000 and lifts the block in the same frame.
  g_input = 8;  // a click
  vm_.run(1);
  EXPECT_TRUE(sound_.called("stop_fade L.wav 1000"));
  EXPECT_EQ(1, vm_.user(1)) << "the script continues on that frame";
  EXPECT_EQ(0, g_blocks);
}

TEST_F(SoundScript, VoiceWaitEndsWithTheVoicesAndAResetLiftsItsBlock) {
  ASSERT_TRUE(load(R"(
        voice_play 0, @V, 2, 0
        mov U[0], 1
        voice_play 1, @W, 0, 0
        voice_wait -1
        mov U[1], 1
)"));
  // V plays with wait flag 2 and holds the script; W is not reached until V ends.
  vm_.run(1);
  vm_.run(1);
  EXPECT_EQ(0, vm_.user(0));
  EXPECT_EQ(1, sound_.count("play V.ogg 0"));
  sound_.end(sound_.handle_of("V.ogg"));
  vm_.run(1);  // the wait ends; voice_wait -1 then waits for W
  EXPECT_EQ(1, vm_.user(0));
  EXPECT_EQ(0, vm_.user(1));
  // voice_wait -1 waits on every playing voice, and only W on channel 1 is left.
  EXPECT_EQ(1u << 1, sound().voice_wait_mask);
  EXPECT_EQ(1, g_blocks);
  // A reset clears the wait mask and lifts the block even though W still plays.
  rovel::sound_reset(ctx());
  EXPECT_EQ(0, g_blocks) << "a reset during the wait frees the buttons";
  EXPECT_EQ(0u, sound().voice_wait_mask);
}

// Every waiting form takes its arguments once: while it waits, the call is
// run again each frame without popping anything, and when the sound ends the
// script goes on after the call with its result and the procedure's own
// arguments intact; nothing else is played or released on the way.
TEST_F(SoundScript, WaitingFormsTakeTheirArgumentsOnceAndKeepTheirResult) {
  struct Case {
    const char* name;
    const char* calls;  // inside the procedure; R7 gets the channel
    const char* waits_for;
  };
  const Case cases[] = {
      {"se_play_ex with its wait bit", "se_play_ex 3, @S, 2, 0, 0 -> R7", "S.wav"},
      {"se_play with its wait bit", "se_play_ex 3, @S, 0, 0, 0 -> R7\n        se_play 3, 2, 0", "S.wav"},
      {"se_wait", "se_play_ex 3, @S, 0, 0, 0 -> R7\n        se_wait 3", "S.wav"},
      {"voice_play with its wait bit", "voice_play 3, @V, 2, 0 -> R7", "V.ogg"},
      {"voice_wait", "voice_play 3, @V, 0, 0 -> R7\n        voice_wait 3", "V.ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A looping SE on channel 0 must survive every wait. gosub passes 11 and 22, which the
    // procedure copies after the waiting call, and U[3] copies the result only after the return.
    ASSERT_TRUE(load(std::string(R"(
        se_play_ex 0, @L, 1, 0, 0
        gosub waits, 11, 22
        mov U[3], U[2]
        jmp done
proc waits, a, b
        )") + c.calls + R"(
        mov U[0], a
        mov U[1], b
        mov U[2], R7
endp
done:   nop
)"));
    // User memory outlives load, so the previous case's values must be cleared.
    for (int k = 0; k < 4; ++k) ctx().vm.user_memory[k] = 0;  // kept from the case before
    // The first frame starts the loop and the waiting call.
    vm_.run(1);
    const int loop = sound_.handle_of("L.wav");
    ASSERT_NE(0, loop);
    for (int frame = 0; frame < 3; ++frame) {
      vm_.run(1);
      EXPECT_EQ(0, vm_.user(2)) << "still waiting";
    }
    sound_.end(sound_.handle_of(c.waits_for));
    // Two frames: one for the wait to see the end, one for the rest of the procedure and the
    // return.
    vm_.run(2);
    EXPECT_EQ(11, vm_.user(0)) << "the procedure's first argument";
    EXPECT_EQ(22, vm_.user(1)) << "its second";
    EXPECT_EQ(3, vm_.user(2)) << "the command's result";
    EXPECT_EQ(3, vm_.user(3)) << "the procedure returned";
    EXPECT_EQ(loop, sound().se[0].handle) << "the loop on channel 0 is untouched";
    ASSERT_NE(nullptr, sound_.channel(loop));
    EXPECT_TRUE(sound_.channel(loop)->playing);
    // A printed line with key 0 is a level-0 line, and a waiting form must print none.
    for (const auto& line : vm_.printed()) EXPECT_NE(0, line.key) << line.text;
    EXPECT_EQ(0, g_blocks) << "the buttons are free again";
    // The channels are cleared so the next case finds channel 3 and the voices free.
    run("        se_unload -1\n        voice_stop -1, 0\n");
  }
}

TEST_F(SoundScript, MixFilePlaysItsVoicesOnTheFirstChannels) {
  std::string mix, error;
  // NOPE has no file, so its record fails to load. The 20 'Z' bytes appended after the records do
  // not form a whole record.
  ASSERT_TRUE(rovel::format::mix_build({"V", "W", "NOPE"}, &mix, &error)) << error;
  sound_.add_file("DUO.mix", mix + std::string(20, 'Z'));  // a partial record is ignored
  run(R"(
        voice_check_enable 1
        voice_play 5, @DUO, 0, 0 -> R1
        mov U[0], R1
)");
  // The mix's voices fill channels 0 and 1 in order, whatever channel voice_play was given;
  // channel 2 stays empty for NOPE and channel 5 is unused.
  EXPECT_EQ(sound_.handle_of("V.ogg"), sound().voice[0].handle);
  EXPECT_EQ(sound_.handle_of("W.ogg"), sound().voice[1].handle);
  EXPECT_EQ(0, sound().voice[2].handle);
  EXPECT_EQ(0, sound().voice[5].handle);
  EXPECT_EQ(1, vm_.count("voice file read : NOPE"));
  EXPECT_TRUE(sound_.called("play V.ogg 0"));
  EXPECT_TRUE(sound_.called("play W.ogg 0"));
}

TEST_F(SoundScript, BackgroundVoicePausesWhileItsCharacterSpeaks) {
  run(
      rovel_test::utf8(u8R"(
        set_bgv_volume 40
        bgv_play -1, @BG, 1, 0 -> R1
        set_bgv_auto_volume 0, "abc"
        voice_play 0, @ABC001, 0, 0
)"));
  const int bg = sound_.handle_of("BG.ogg");
  ASSERT_NE(0, bg);
  EXPECT_EQ(4000, sound_.volumes[2]);
  EXPECT_TRUE(sound_.called("pause BG.ogg 1 100"));
  EXPECT_TRUE(sound_.channel(bg)->paused);
  frame();
  // The paused background voice keeps its handle; it is held, not released.
  EXPECT_NE(0, sound().bgv[0].handle) << "held, not released";
  sound_.end(sound_.handle_of("ABC001.ogg"));
  frame();
  EXPECT_TRUE(sound_.called("pause BG.ogg 0 1000"));
  EXPECT_FALSE(sound_.channel(bg)->paused);
  // Another character's voice leaves it playing.
  sound_.calls.clear();
  // V does not start with the prefix, so it leaves the background voice playing.
  run("        voice_play 0, @V, 0, 0\n");
  EXPECT_FALSE(sound_.called("pause BG.ogg 1 100"));
}

// Wherever the speaking character's voice channel is let go, and not only
// when the frame step sees the voice end, the background voice held for them
// plays on: the next voice on the same channel, a multi-voice line, or a
// voice wait that sees the voice end.
TEST_F(SoundScript, HeldBackgroundVoicePlaysOnWhereverItsVoiceIsLetGo) {
  std::string mix, error;
  ASSERT_TRUE(rovel::format::mix_build({"V", "W"}, &mix, &error)) << error;
  sound_.add_file("DUO.mix", mix);
  struct Case {
    const char* name;
    const char* next;
    bool voice_ends_first;
  };
  const Case cases[] = {
      {"another character's voice on the channel", "voice_play 0, @V, 0, 0", false},
      {"a multi-voice line", "voice_play 0, @DUO, 0, 0", false},
      {"a voice wait that sees the voice end", "voice_wait 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(rovel_test::utf8(u8R"(
        bgv_play 0, @BG, 1, 0
        set_bgv_auto_volume 0, "abc"
        voice_play 0, @ABC001, 0, 0
)"));
    const int bg = sound_.handle_of("BG.ogg");
    ASSERT_NE(0, bg);
    ASSERT_TRUE(sound_.channel(bg)->paused) << "held while the character speaks";
    // Only the wait case ends the voice first; the other two let go of the channel by starting a
    // new play on it.
    if (c.voice_ends_first) sound_.end(sound_.handle_of("ABC001.ogg"));
    run(std::string("        ") + c.next + "\n");
    // Two more frames give the engine time to resume the held voice.
    vm_.run(2);
    EXPECT_FALSE(sound_.channel(bg)->paused) << "plays on";
    EXPECT_EQ(0u, sound().bgv[0].flags & rovel::kBgvHeldByVoice);
    // A reset between cases clears the channels and the held flag.
    rovel::sound_reset(ctx());
  }
}

TEST_F(SoundScript, CharacterVolumesFollowTheVoiceNamePrefix) {
  // In mode 1, entry 0's 30 gives 3000 for ABC001, V falls to the default entry's 70 (7000), and
  // 0x40 leaves XYZ001 at full 10000.
  run(
      rovel_test::utf8(u8R"(
        voice_set_mode 1
        set_voice_info 0, "ABC", 30, 1
        set_voice_info -1, "", 70, 1
        voice_play 0, @ABC001, 0, 0
        voice_play 1, @V, 0, 0
        voice_play 2, @XYZ001, 0x40, 0
)"));
  const int abc = sound_.handle_of("ABC001.ogg"), v = sound_.handle_of("V.ogg");
  EXPECT_EQ(3000, sound_.channel(abc)->volume);
  EXPECT_EQ(7000, sound_.channel(v)->volume) << "the default entry";
  EXPECT_EQ(10000, sound_.channel(sound_.handle_of("XYZ001.ogg"))->volume) << "0x40: no character volume";
  // Applying an entry gives its volume to every voice that plays, as it
  // always has.
  run("        voice_enable 0, 0, 1\n        voice_enable 5, 0, 1\n");
  EXPECT_EQ(0, sound_.channel(abc)->volume);
  EXPECT_EQ(0, sound_.channel(v)->volume);
  EXPECT_EQ(1, vm_.count("voice_enable not init : 5"));
}

TEST_F(SoundScript, UserVolumeFadeRunsOnTheFrameClock) {
  // The user volume goes from 100 down to 20 over 1000 ms on the recorder's clock. At 500 ms it is
  // halfway, 10000 − 0.5 × 8000 = 6000; at 1100 ms it has passed its end, so it holds at 2000 and
  // the fade flag is cleared.
  run(R"(
        bgm_play 0, @A, 1, 0, 0, 0, 0
        bgm_set_volume_users 0, 20, 1000
)");
  const int a = sound_.handle_of("A.ogg");
  sound_.now += 500;
  frame();
  EXPECT_EQ(6000, sound_.channel(a)->volume);
  sound_.now += 600;
  frame();
  EXPECT_EQ(2000, sound_.channel(a)->volume);
  EXPECT_EQ(0u, sound().bgm[0].flags & rovel::kBgmVolumeFade);
  // A time of 0 completes at once.
  run("        bgm_set_volume_users 0, 90, 0\n");
  EXPECT_EQ(9000, sound_.channel(a)->volume);
}

}  // namespace

namespace {

TEST_F(SoundScript, VoiceCallsRunTheirRoutinesAtTheStartAndEndOfAMessageVoice) {
  // Entry 0 pairs the prefix "abc" with a start routine and an end routine; entry 9 is out of
  // range and prints its over line.
  run(
      rovel_test::utf8(u8R"(
        voice_call 0, "abc", &lips, &shut
        voice_call 9, "X", 0, 0
        mov U[0], 1
        jmp done
lips:   add U[1], 1
        ret
shut:   add U[2], 1
        ret
done:
)"));
  EXPECT_EQ(1, vm_.count("over voice_call 9, X"));
  // The VM's counter is kept to show that neither routine moves the script's own position.
  const uint32_t counter = ctx().vm.counter;
  rovel::sound_voice_call_start(ctx(), "ABC001");
  // Both routines run inside the call that starts them, not in a later slice,
  // and leave the script where it was.
  EXPECT_EQ(1, vm_.user(1)) << "the start routine ran at once";
  EXPECT_EQ(counter, ctx().vm.counter);
  // The engine's direct play on channel 0 is the message voice whose end the end routine waits
  // for.
  ASSERT_EQ(rovel::VoicePlay::kPlayed, rovel::sound_voice_play(ctx(), 0, "ABC001", 0, 0, true));
  frame();
  vm_.run();
  EXPECT_EQ(0, vm_.user(2)) << "not while the voice plays";
  sound_.end(sound_.handle_of("ABC001.ogg"));
  frame();
  EXPECT_EQ(1, vm_.user(2)) << "the end routine ran in the step that saw the voice end";
  EXPECT_EQ(counter, ctx().vm.counter);
  vm_.run();
  EXPECT_EQ(1, vm_.user(1));
  frame();
  vm_.run();
  // Later frames and runs do not call the end routine a second time.
  EXPECT_EQ(1, vm_.user(2)) << "and only once";
  // Another character's voice calls nothing.
  rovel::sound_voice_call_start(ctx(), "V");
  vm_.run();
  EXPECT_EQ(1, vm_.user(1));
}

}  // namespace

namespace {

TEST_F(SoundScript, OutOfRangeChannelsKindsAndEntriesTouchNothing) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"bgm_stop 2, 0", "sound ch entry error [2]"},
      {"bgm_pause -2, 1, 0", "sound ch entry error [-2]"},
      {"bgm_load 5, @A, 0, 0, 0", "sound ch entry error [5]"},
      {"bgm_set_volume_users -1, 50, 0", "sound ch entry error [-1]"},
      {"se_load @S, 16, 0", "sound ch entry error [16]"},
      {"se_load @S, 0, 3", "sound kind error [3]"},
      {"se_play_ex -2, @S, 0, 0, 0", "sound ch entry error [-2]"},
      {"se_play_ex 0, @S, 0, 0, -1", "sound kind error [-1]"},
      {"se_stop 99, 0", "sound ch entry error [99]"},
      {"se_set_volume 50, 7", "sound kind error [7]"},
      {"se_mute 1, -3", "sound kind error [-3]"},
      {"set_se_info 4, \"S\", 10, 1", "sound entry error [4]"},
      {"voice_play 8, @V, 0, 0", "sound ch entry error [8]"},
      {"voice_stop -5, 0", "sound ch entry error [-5]"},
      {"set_voice_info 32, \"A\", 10, 1", "sound entry error [32]"},
      {"voice_enable -2, 1, 1", "sound entry error [-2]"},
      {"bgv_play 8, @BG, 1, 0", "sound ch entry error [8]"},
      {"bgv_pause 9, 1, 0", "sound ch entry error [9]"},
      {"set_voice_autopan 16, 1, \"A\", 0", "sound entry error [16]"},
      {"voice_call_clear 8", "sound entry error [8]"},
  };
  // The first program starts the channels, so the cases below run on channels that already exist.
  ASSERT_TRUE(load("        mov U[0], 0\n"));
  for (const Case& c : cases) {
    sound_.calls.clear();
    const int before = vm_.count(c.message);
    // The mov after each bad line shows that the script goes on past the refused command.
    run(std::string("        ") + c.line + "\n        mov U[0], 1\n");
    EXPECT_EQ(before + 1, vm_.count(c.message)) << c.line;
    EXPECT_EQ(1, vm_.user(0)) << c.line;
    // A refused command may make volume calls at most; any other platform call fails the test.
    for (const std::string& call : sound_.calls)
      EXPECT_TRUE(call.rfind("volume ", 0) == 0) << c.line << ": " << call;
  }
  EXPECT_EQ(0, sound().bgm[0].handle);
  // No SE entry was marked used by the refused set_se_info.
  for (const rovel::SeInfo& e : sound().se_info) EXPECT_EQ(0, e.used);
}

TEST_F(SoundScript, LoadedBgmWaitsForPlay2AndStopsAtOnceWhenPausedWithoutFade) {
  run(R"(
        bgm_load 1, @A, 0, 0, 0
        bgm_get_volume -> R1
)");
  const int a = sound_.handle_of("A.ogg");
  ASSERT_NE(0, a);
  // bgm_load loads A without playing it, and the frame step keeps a channel that was never
  // started.
  EXPECT_FALSE(sound_.channel(a)->playing);
  frame();
  EXPECT_EQ(a, sound().bgm[1].handle) << "loaded, not started: kept";
  // bgm_play2's fade of 500 becomes a fade-in of 4 × 500 = 2000. Once the track is paused, a stop
  // with a fade of 300 makes no stop_fade.
  run("        bgm_play2 1, 5, 500\n        bgm_pause 1, 1, 0\n        bgm_stop 1, 300\n");
  EXPECT_TRUE(sound_.called("play_fade A.ogg 1 2000"));
  EXPECT_FALSE(sound_.called("stop_fade A.ogg 300")) << "a paused sound stops only without a fade";
  // A stop with no fade stops the paused track; the next frame frees slot 1, leaving both channels
  // of category 3 free.
  run("        bgm_stop 1, 0\n");
  EXPECT_TRUE(sound_.called("stop A.ogg"));
  frame();
  EXPECT_EQ(0, sound().bgm[1].handle);
  EXPECT_EQ(2, sound_.free_channels(3));
}

}  // namespace
