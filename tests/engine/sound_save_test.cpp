// What the sound channels keep: the 1008-byte settings block of system.dat
// and the three save blocks, byte for byte, and what loading them restores.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "sound/save.h"
#include "sound/sound.h"
#include "support/sound_recorder.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::SoundRecorder;
using rovel_test::VmHarness;

int32_t i32_at(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(rovel::load_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}
int32_t i32_at(const uint8_t* bytes, size_t at) { return static_cast<int32_t>(rovel::load_u32(bytes + at)); }

class SoundKept : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  void SetUp() override {
    saved_hooks_ = rovel::sound_hooks();
    rovel::sound_hooks().input_state = [](rovel::EngineContext&) { return 0u; };
    for (const char* name : {"A.ogg", "S.wav", "L.wav", "BG.ogg"}) sound_.add_file(name);
  }
  void TearDown() override { rovel::sound_hooks() = saved_hooks_; }
  void run(const std::string& source, bool fresh = true) {
    ASSERT_TRUE(vm_.load(source));
    if (fresh) {
      rovel::sound_settings_defaults(vm_.ctx());
      rovel::sound_initialise(vm_.ctx());
    }
    vm_.run();
  }
  rovel::EngineContext& ctx() { return vm_.ctx(); }

  SoundRecorder sound_;
  VmHarness vm_;
  rovel::SoundHooks saved_hooks_{};
};

TEST_F(SoundKept, SettingsBlockHasItsLayoutAndDefaults) {
  run("        mov U[0], 0\n");
  const uint8_t* b = ctx().sound_settings;
  const int32_t expected[19] = {5000, 5000, 0, 5000, 5000, 5000, 5000, 1, 1, 1, 1, 1, 1, 1, 0, 5000, 1, 0, 0};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(expected[i], i32_at(b, 4 * i)) << "field " << i;
  EXPECT_EQ(5000, sound_.primary);
  for (int type : {1, 3, 4, 5, 6}) EXPECT_EQ(5000, sound_.volumes[type]) << "category " << type;
  EXPECT_EQ(0, sound_.volumes[2]) << "BGV starts silent";

  // Setters write through; BGV comes before voice in the block.
  run(rovel_test::utf8(u8R"(
        set_bgv_volume 30
        voice_set_volume 60
        voice_mute 1
        set_voice_info 3, "ABC", 30, 1
        set_voice_info -1, "", 70, 0
        voice_autopan_initialize 250
        voice_autopan_enable 1
        bgm_set_auto_volume 1, 40
)"),
      false);
  EXPECT_EQ(3000, i32_at(b, 8));
  EXPECT_EQ(6000, i32_at(b, 12));
  EXPECT_EQ(0, i32_at(b, 40)) << "voice mute factor";
  EXPECT_EQ(1, i32_at(b, 56));
  EXPECT_EQ(4000, i32_at(b, 60)) << "the auto volume is kept x 100";
  const size_t entry3 = 76 + 3 * 28;
  EXPECT_EQ(1, i32_at(b, entry3));
  EXPECT_EQ(1, i32_at(b, entry3 + 4));
  EXPECT_EQ(30, i32_at(b, entry3 + 8));
  EXPECT_EQ(0, std::memcmp(b + entry3 + 12, "ABC\0", 4));
  EXPECT_EQ(70, i32_at(b, 76 + 32 * 28 + 8)) << "the default entry is last";
  EXPECT_EQ(1, i32_at(b, 1000));
  EXPECT_EQ(10000, i32_at(b, 1004)) << "the range is clamped";

  // Read back at the next start, every kind volume is applied, BGV too.
  auto fresh = std::make_unique<rovel::EngineContext>();
  std::memcpy(fresh->sound_settings, b, rovel::kSoundSettingsSize);
  sound_.volumes[2] = 10000;
  rovel::sound_initialise(*fresh);
  EXPECT_EQ(3000, sound_.volumes[2]);
  EXPECT_EQ(0, sound_.volumes[1]) << "the voice is muted";
  EXPECT_EQ(30, fresh->sound.voice_info[3].volume);
  EXPECT_EQ(0, std::memcmp(fresh->sound_settings, b, rovel::kSoundSettingsSize));
}

TEST_F(SoundKept, SaveBlocksAreWrittenFieldByField) {
  run(
      rovel_test::utf8(u8R"(
        bgm_play 0, @A, 0x11, 0, 400, 800, 4000
        bgm_set_volume_users 0, 20, 1000
        voice_autopan_initialize 100
        se_set_pan 20
        set_se_info 1, "S", 40, 1
        se_load @S, 2, 1
        se_play_ex 5, @L, 0x21, 0, 2
        set_voice_autopan 3, 7, "ABC", 1
        bgv_play 4, @BG, 1, 0
        set_bgv_auto_volume 4, "abc"
)"));
  rovel::ByteWriter out;
  rovel::sound_save(ctx(), out);
  const std::string& s = out.data();
  ASSERT_EQ(2u * 92 + 4 + 4 * 28 + 16 * 64 + 16 * 24 + 8 * 76, s.size());
  // BGM 0: handle, file, flags, user volume (the fade saved as finished).
  // The handle says that a sound was there (1): its number is this run's
  // own, and a load takes none back.
  ASSERT_NE(0, sound_.handle_of("A.ogg"));
  EXPECT_EQ(1, i32_at(s, 0));
  EXPECT_EQ(0x11u, static_cast<uint32_t>(i32_at(s, 8)));
  EXPECT_EQ(20, i32_at(s, 12));
  EXPECT_EQ(1, i32_at(s, 52));
  EXPECT_EQ(400, i32_at(s, 56));
  EXPECT_EQ(4000, i32_at(s, 64));
  EXPECT_EQ(std::string(92, '\0'), s.substr(92, 92)) << "an empty channel is zeros";
  // SE block: the pan, the entries, the channels.
  EXPECT_EQ(0, i32_at(s, 184)) << "the prepared pan was used";
  EXPECT_EQ(1, i32_at(s, 188 + 28));
  EXPECT_EQ(40, i32_at(s, 188 + 28 + 8));
  EXPECT_EQ('S', s[188 + 28 + 12]);
  const size_t se2 = 300 + 2 * 64, se5 = 300 + 5 * 64;
  EXPECT_EQ(0x20000000u, static_cast<uint32_t>(i32_at(s, se2 + 8)));
  EXPECT_EQ(1, i32_at(s, se2 + 12));
  EXPECT_EQ('S', s[se2 + 20]);
  EXPECT_EQ(0x21, i32_at(s, se5 + 8));
  EXPECT_EQ(2, i32_at(s, se5 + 12));
  EXPECT_EQ(10000, i32_at(s, se5 + 16)) << "the pan of position code 20";
  // Voice block: autopan entries, then the BGV channels.
  EXPECT_EQ(7, i32_at(s, 1324 + 3 * 24));
  EXPECT_EQ(1, i32_at(s, 1324 + 3 * 24 + 4));
  const size_t bgv4 = 1708 + 4 * 76;
  EXPECT_EQ(1, i32_at(s, bgv4 + 8));
  EXPECT_EQ(1, i32_at(s, bgv4 + 12)) << "enabled";
  EXPECT_EQ(1, i32_at(s, bgv4 + 20)) << "auto-pause";
  EXPECT_EQ(0, std::memcmp(s.data() + bgv4 + 24, "abc", 3));

  // Loading brings the music and the looping sounds back with a fade-in;
  // the kept SE is loaded without playing.
  sound_.calls.clear();
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  ASSERT_TRUE(rovel::sound_load(ctx(), in));
  EXPECT_TRUE(sound_.called("load A.ogg 3 loop 400 800 4000"));
  EXPECT_TRUE(sound_.called("play_fade A.ogg 1 2000"));
  EXPECT_EQ(2000, sound_.channel(ctx().sound.bgm[0].handle)->volume);
  EXPECT_TRUE(sound_.called("load S.wav 4"));
  EXPECT_FALSE(sound_.called("play S.wav 0"));
  EXPECT_TRUE(sound_.called("play_fade L.wav 1 2000"));
  EXPECT_EQ(10000, sound_.channel(ctx().sound.se[5].handle)->pan);
  EXPECT_TRUE(sound_.called("play_fade BG.ogg 1 2000"));
  EXPECT_EQ(7, ctx().sound.autopan[3].target);
}

// Music saved while paused comes back paused, and stays under the script's
// control: a later resume plays it, a pause or a fade-out stop acts on it.
TEST_F(SoundKept, MusicSavedPausedComesBackPaused) {
  run("        bgm_play 0, @A, 1, 0, 0, 0, 0\n        bgm_pause 0, 1, 0\n");
  rovel::ByteWriter out;
  rovel::sound_save(ctx(), out);
  const std::string s = out.data();
  sound_.calls.clear();
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  ASSERT_TRUE(rovel::sound_load(ctx(), in));
  const int music = ctx().sound.bgm[0].handle;
  // The script goes on from the loaded state (no reset in between).
  auto step = [this](const std::string& source) {
    ASSERT_TRUE(vm_.load(source, false));
    vm_.run();
  };
  ASSERT_NE(nullptr, sound_.channel(music));
  EXPECT_TRUE(sound_.channel(music)->paused) << "loaded paused, as it was saved";
  step("        bgm_pause 0, 0, 0\n");
  EXPECT_FALSE(sound_.channel(music)->paused) << "resumed";
  step("        bgm_pause 0, 1, 0\n");
  EXPECT_TRUE(sound_.channel(music)->paused) << "paused again";
  step("        bgm_pause 0, 0, 0\n        bgm_stop 0, 500\n");
  EXPECT_TRUE(sound_.called("stop_fade A.ogg 500")) << "the fade-out stop reached it";
}

TEST_F(SoundKept, ADamagedOrFailingBlockIsReported) {
  run("        bgm_play 0, @A, 1, 0, 0, 0, 0\n");
  rovel::ByteWriter out;
  rovel::sound_save(ctx(), out);
  const std::string s = out.data();
  const int playing = ctx().sound.bgm[0].handle;

  // Short by one byte: refused, and nothing that plays is touched.
  rovel::ByteReader short_in(reinterpret_cast<const uint8_t*>(s.data()), s.size() - 1);
  EXPECT_FALSE(rovel::sound_load(ctx(), short_in));
  EXPECT_EQ(playing, ctx().sound.bgm[0].handle);
  EXPECT_TRUE(sound_.channel(playing)->playing);

  // The music file is gone: the block loads, reports it and fails.
  SoundRecorder other;
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  EXPECT_FALSE(rovel::sound_load(ctx(), in));
  EXPECT_EQ(1, vm_.count("bgm load error [A]"));
  EXPECT_EQ(0, ctx().sound.bgm[0].handle);
}

}  // namespace
