// The sound engine inside the library: started by KivInit on a real SDL
// audio driver (dummy, or disk to capture what the player would hear),
// with its streaming thread, its log lines and its start-up failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "kiv.h"
#include "sound/sound_system.h"
#include "support/temp_folder.h"

namespace au = rovel::audio;
using rovel_test::TempFolder;

namespace {

int start_nothing() { return 1; }

// Polls until `done` holds or `seconds` pass.
template <typename Pred>
bool wait_for(Pred done, double seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("KIV_MSGBOX", "ok", 1);
    unsetenv("KIV_AUTOMATION");
  }
  void TearDown() override { KivUninit(); }

  KivSystemParameters params() {
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    p.system_flags &= ~kKivFlag3D;
    p.client_width = p.screen_width = 320;
    p.client_height = p.screen_height = 240;
    p.instance = const_cast<char*>(folder_.path().c_str());
    return p;
  }
  std::string wav(const std::string& name, const au::Pcm16& pcm) {
    folder_.write(name, au::wav_bytes(pcm));
    return folder_ / name;
  }

  TempFolder folder_{"sound_device"};
};

}  // namespace

TEST_F(SoundDevice, KivInitStartsSoundAndTheFullCategoryIsLogged) {
  KivSystemParameters p = params();
  p.debug = 1;
  ASSERT_EQ(1, KivInit(&p));
  const std::string name = wav("se.wav", au::dc(1000, 0.05));
  for (int i = 0; i < 16; ++i) ASSERT_NE(0, KivSoundLoad(name.c_str(), 1, nullptr)) << i;
  EXPECT_EQ(0, KivSoundLoad(name.c_str(), 1, nullptr));
  EXPECT_EQ(0, KivSoundGetChannelCount(1));
  ASSERT_EQ(1, KivUninit());
  EXPECT_NE(std::string::npos, folder_.read("_KIV_DEBUG_REPORT_/log.txt").find("[16] channel all use\r\n"));
  // Released with the library.
  EXPECT_EQ(0, KivSoundLoad(name.c_str(), 1, nullptr));
  EXPECT_EQ(0, KivSoundGetChannelCount(1));
}

TEST_F(SoundDevice, StreamingThreadPlaysAStreamToItsEndAndFreesIt) {
  KivSystemParameters p = params();
  ASSERT_EQ(1, KivInit(&p));
  const int h = KivSoundLoad(wav("bgm.wav", au::index_pattern(30000)).c_str(), 3, nullptr);
  ASSERT_NE(0, h);
  ASSERT_EQ(1, KivSoundPlay(h, 0));
  EXPECT_TRUE(wait_for([] { return KivSoundGetChannelCount(3) == 2; })) << "the slot was never freed";
  EXPECT_EQ(0, KivSoundPlayIs(h));
}

// An idle game leaves no audio thread waking for silence; the next sound,
// a one-shot effect or a paused stream taken up again, opens the device and
// is heard to its end.
TEST_F(SoundDevice, AnIdleDeviceClosesAndTheNextSoundOpensIt) {
  struct IdleClose {
    IdleClose() { kiv::sound_set_idle_close(200); }
    ~IdleClose() { kiv::sound_set_idle_close(3000); }
  } idle_close;
  KivSystemParameters p = params();
  ASSERT_EQ(1, KivInit(&p));
  EXPECT_TRUE(kiv::sound_device_open());
  const int se = KivSoundLoad(wav("se.wav", au::dc(1000, 0.2)).c_str(), 1, nullptr);
  const int bgm = KivSoundLoad(wav("bgm.wav", au::index_pattern(44100)).c_str(), 3, nullptr);
  ASSERT_NE(0, se);
  ASSERT_NE(0, bgm);
  ASSERT_TRUE(wait_for([] { return !kiv::sound_device_open(); })) << "never closed while silent";

  ASSERT_EQ(1, KivSoundPlay(se, 0));
  EXPECT_TRUE(kiv::sound_device_open());
  // Only a running device plays the effect through.
  ASSERT_TRUE(wait_for([se] { return KivSoundPlayIs(se) == 0; }));
  ASSERT_TRUE(wait_for([] { return !kiv::sound_device_open(); }));

  // A paused stream keeps nothing open; resuming it does.
  ASSERT_EQ(1, KivSoundPlay(bgm, 1));
  ASSERT_EQ(1, KivSoundPause(bgm, 1, 0));
  ASSERT_TRUE(wait_for([] { return !kiv::sound_device_open(); }));
  ASSERT_EQ(1, KivSoundPause(bgm, 0, 0));
  EXPECT_TRUE(kiv::sound_device_open());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(kiv::sound_device_open()) << "closed under a playing stream";
  EXPECT_EQ(1, KivSoundPlayIs(bgm));
}

// SDL's disk driver writes the mix to a file in real time: the bytes a
// speaker would have played.
TEST_F(SoundDevice, DiskDriverCapturesSoundsSampleExact) {
  const std::string capture = folder_ / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  KivSystemParameters p = params();
  const bool started = KivInit(&p) == 1;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(started);
  ASSERT_EQ(44100, kiv::sound_output_rate());

  const au::Pcm16 se = au::index_pattern(8000);
  const au::Pcm16 bgm = au::index_pattern(20000, 44100, 2, 10000);
  const int s = KivSoundLoad(wav("se.wav", se).c_str(), 1, nullptr);
  const int b = KivSoundLoad(wav("bgm.wav", bgm).c_str(), 3, nullptr);
  ASSERT_NE(0, s);
  ASSERT_NE(0, b);
  ASSERT_EQ(1, KivSoundPlay(s, 0));
  ASSERT_TRUE(wait_for([s] { return KivSoundPlayIs(s) == 0; }));
  ASSERT_EQ(1, KivSoundPlayFade(b, 0, 0));
  ASSERT_TRUE(wait_for([] { return KivSoundGetChannelCount(3) == 2; }));
  ASSERT_EQ(1, KivUninit());

  const std::string bytes = folder_.read("out.raw");
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  const size_t frames = out.size() / 2;
  auto find = [&](const au::Pcm16& pcm, size_t from) {
    for (size_t f = from; f < frames; ++f)
      if (out[2 * f] == pcm.at(0, 0) && out[2 * f + 1] == pcm.at(0, 1)) return f;
    return frames;
  };
  for (const au::Pcm16* pcm : {&se, &bgm}) {
    const size_t at = find(*pcm, 0);
    ASSERT_LE(at + pcm->frames(), frames) << "not captured whole";
    for (size_t f = 0; f < pcm->frames(); ++f) {
      ASSERT_EQ(pcm->at(f, 0), out[2 * (at + f)]) << f;
      ASSERT_EQ(pcm->at(f, 1), out[2 * (at + f) + 1]) << f;
    }
  }
}

// Without any device the mixer runs on the fallback driver, silently, and
// says so once; only a sound system that cannot run even that way stops
// KivInit with its message.
TEST_F(SoundDevice, WithoutADeviceSoundPlaysSilentlyAndOnlyAFaultStopsKivInit) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(kiv::sound_create(0));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("no audio device: playing without sound")) << said;
  EXPECT_TRUE(kiv::sound_device_open());
  EXPECT_GT(KivSoundGetChannelCount(1), 0);
  kiv::sound_destroy();

  kiv::sound_set_fallback_driver("no-such-driver-either");
  EXPECT_FALSE(kiv::sound_create(0));
  EXPECT_EQ(0, KivSoundGetChannelCount(1));
  testing::internal::CaptureStderr();
  KivSystemParameters p = params();
  EXPECT_EQ(0, KivInit(&p));
  const std::string boxes = testing::internal::GetCapturedStderr();
  kiv::sound_set_fallback_driver("dummy");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_NE(std::string::npos, boxes.find("Sound Initialize Error")) << boxes;
  EXPECT_NE(std::string::npos, boxes.find("0x09")) << boxes;
  KivUninit();
  // Nothing was left behind: the next start opens the device.
  EXPECT_TRUE(kiv::sound_create(0));
  kiv::sound_destroy();
}
