// Static sounds through the offline mixer: sample-exact playback of every
// WAV layout the loader takes, refusals, volumes as levels, pans,
// frequency, copies, fades, pauses and focus.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/sound_offline.h"

namespace au = rovel::audio;
using rovel_test::expect_frame;
using rovel_test::kRate;
using rovel_test::Output;
using rovel_test::SoundOffline;

namespace {

// Writes v little-endian into the two bytes at offset at, overwriting them in place; at + 1 must
// be inside the string. Example: v = 24 gives bytes 0x18, 0x00. The refusal test uses it to patch
// header fields of a canonical WAV.
void put_u16(std::string* bytes, size_t at, uint16_t v) {
  (*bytes)[at] = static_cast<char>(v & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}

// The last frame with any sound, or -1.
long last_sound(const Output& out) {
  // Walks back from the last frame; testing f-- > 0 before the body keeps the unsigned index from
  // wrapping below zero, so an empty output returns -1 without reading anything.
  for (size_t f = out.frames(); f-- > 0;)
    if (out.left(f) != 0 || out.right(f) != 0) return static_cast<long>(f);
  return -1;
}

// Sets the run-inactive flag in the constructor, so it is in place before gtest calls the
// fixture's SetUp.
class SoundRunInactive : public SoundOffline {
 protected:
  SoundRunInactive() { flags_ = kKivFlagRunInactive; }
};

}  // namespace

TEST_F(SoundOffline, WavLayoutsPlaySampleExactFromTheFirstFrame) {
  struct Case {
    const char* what;
    au::Pcm16 pcm;
    au::WavOptions options;
  };
  // An 18-byte format chunk plus a LIST chunk before the data, so the loader has to skip chunks it
  // does not know.
  au::WavOptions list;
  list.fmt_size = 18;
  list.list_before_data = true;
  au::WavOptions fact;
  fact.fact_chunk = true;
  au::WavOptions eight;
  eight.bits = 8;
  au::WavOptions long_size;
  // The declared data size runs far past the file. The checks below still expect exactly the
  // frames written, then silence, so playback has to stop at the bytes actually present.
  long_size.data_size = 0x7FFFFFF0;  // far past the end of the file
  const std::vector<Case> cases = {
      {"canonical", au::index_pattern(30000), {}},
      {"LIST chunk and 18-byte format", au::index_pattern(30000), list},
      {"fact chunk", au::index_pattern(30000), fact},
      {"mono 22050 Hz", au::index_pattern(30000, 22050, 1), {}},
      {"8-bit", au::index_pattern(30000), eight},
      {"data size past the end", au::index_pattern(30000), long_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int h = KivSoundLoad(wav("s.wav", c.pcm, c.options).c_str(), 1, nullptr);
    ASSERT_NE(0, h);
    ASSERT_EQ(1, KivSoundPlay(h, 0));
    EXPECT_EQ(1, KivSoundPlayIs(h));
    au::Pcm16 expected = c.pcm;
    // The 8-bit file keeps only each sample's high byte, so the expected low byte is zero.
    // Example: 0x1234 becomes 0x1200, and -1 (0xFFFF) becomes -256.
    if (c.options.bits == 8)
      for (int16_t& s : expected.samples) s = static_cast<int16_t>(s & 0xFF00);
    // At 22050 Hz each source frame covers two output frames, so the 30000 source frames fill
    // 60000 output frames. The even output frames are checked against source frame f / 2.
    const bool half_rate = c.pcm.rate == 22050;
    const size_t frames = c.pcm.frames() * (half_rate ? 2 : 1);
    // The 2048 extra frames give room to check for silence after the sound ends.
    const Output out = render(frames + 2048);
    for (size_t f = 0; f < frames; f += half_rate ? 2 : 1)
      ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, expected, half_rate ? f / 2 : f));
    // Halfway between two frames at half the rate: their mean.
    if (half_rate) EXPECT_EQ((expected.at(100, 0) + expected.at(101, 0)) / 2, out.left(201));
    EXPECT_TRUE(out.silent(frames + 1, frames + 2048));
    EXPECT_EQ(0, KivSoundPlayIs(h));
    // Releasing frees the slot, so each case loads s.wav again into a free slot.
    EXPECT_EQ(1, KivSoundRelease(h));
  }
}

// Each case patches a standard WAV header field: fmt size at byte 16, channels at 22, sample rate
// at 24, block align at 32, bits per sample at 34.
TEST_F(SoundOffline, LoaderRefusesWhatItCannotPlay) {
  const std::string good = au::wav_bytes(au::index_pattern(1000));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  au::WavOptions float_tag;
  float_tag.format_tag = 3;
  cases.push_back({"float samples", au::wav_bytes(au::index_pattern(1000), float_tag)});
  std::string bits24 = good;
  put_u16(&bits24, 34, 24);
  // Block align 6 matches 24-bit stereo, so this file is refused for its sample depth alone.
  put_u16(&bits24, 32, 6);
  cases.push_back({"24-bit", bits24});
  std::string three = good;
  put_u16(&three, 22, 3);
  cases.push_back({"three channels", three});
  std::string misaligned = good;
  // A block align of 3 cannot be a whole number of 16-bit samples.
  put_u16(&misaligned, 32, 3);
  cases.push_back({"block align that does not match", misaligned});
  // The first 36 bytes hold only the RIFF header and the 16-byte fmt chunk (12 + 8 + 16).
  cases.push_back({"no data chunk", good.substr(0, 36)});
  cases.push_back({"not RIFF", "RIFX" + good.substr(4)});
  cases.push_back({"empty file", ""});
  std::string short_fmt = good;
  short_fmt[16] = 12;
  cases.push_back({"format chunk of 12 bytes", short_fmt});
  std::string slow = good;
  // The rate is a 32-bit field. Writing 50 to its low word and 0 to its high word makes it exactly
  // 50 Hz.
  put_u16(&slow, 24, 50);
  put_u16(&slow, 26, 0);
  cases.push_back({"rate below 100 Hz", slow});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, KivSoundLoad(file("bad.wav", c.bytes).c_str(), 1, nullptr));
    EXPECT_EQ(0, KivSoundLoad(file("bad.wav", c.bytes).c_str(), 3, nullptr));
    // Counts are free slots. A refused load takes none, so type 1 keeps all 16 and type 3 keeps
    // both of its 2.
    EXPECT_EQ(16, KivSoundGetChannelCount(1));
    EXPECT_EQ(2, KivSoundGetChannelCount(3));
  }
  EXPECT_EQ(0, KivSoundLoad((folder_ / "missing.wav").c_str(), 1, nullptr));
  // A file named .ogg that holds valid WAV bytes is refused as well.
  EXPECT_EQ(0, KivSoundLoad(file("bad.ogg", good).c_str(), 1, nullptr));
  EXPECT_EQ(0, KivSoundLoad(nullptr, 1, nullptr));
  EXPECT_EQ(16, KivSoundGetChannelCount(1));
}

TEST_F(SoundOffline, HandlesCarryTheCategoryTagAndSlot) {
  const std::string name = wav("s.wav", au::dc(1000, 0.01));
  struct Case {
    int type;
    uint32_t tag;
  };
  // Each pair is a type and the tag expected in the handle's top four bits. Types 9 and -3 get tag
  // 3, the same as type 1. Each handle is released before the next load, so its low 28 bits are
  // always slot 0.
  for (const Case& c : {Case{1, 0x3}, Case{2, 0x7}, Case{4, 0x4}, Case{5, 0x5}, Case{6, 0x6}, Case{3, 0x2},
                        Case{0, 0x1}, Case{9, 0x3}, Case{-3, 0x3}}) {
    SCOPED_TRACE(c.type);
    const int h = KivSoundLoad(name.c_str(), c.type, nullptr);
    EXPECT_EQ(c.tag, static_cast<uint32_t>(h) >> 28);
    EXPECT_EQ(0, h & 0x0FFFFFFF) << "first free slot";
    KivSoundRelease(h);
  }
  // Handles that name no channel, or a free one, act as a channel not in use;
  // handle 0 answers 0 everywhere, even where a channel not in use is -1.
  const int released = KivSoundLoad(name.c_str(), 1, nullptr);
  KivSoundRelease(released);
  // Handles the calls must refuse: 0, a released handle, tag 3 at slot 16 (past type 1's 16
  // slots), tag 7 slot 8, negatives, tag 0, and tag 1 at slot 2, where nothing was loaded.
  for (int h : {0, released, 0x30000010, 0x70000008, static_cast<int>(0x80000000u), -1, 0x00000001,
                0x10000002}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(0, KivSoundPlay(h, 0));
    EXPECT_EQ(0, KivSoundPlayFade(h, 0, 100));
    EXPECT_EQ(0, KivSoundStop(h));
    EXPECT_EQ(0, KivSoundStopFade(h, 100));
    EXPECT_EQ(0, KivSoundPause(h, 1, 0));
    EXPECT_EQ(0, KivSoundPlayIs(h));
    // Only the state and channel-volume getters tell a bad handle (-1) apart from handle 0 (0).
    EXPECT_EQ(h == 0 ? 0 : -1, KivSoundGetState(h));
    EXPECT_EQ(h == 0 ? 0 : -1, KivSoundGetVolumeChannel(h));
    EXPECT_EQ(0, KivSoundSetVolumeChannel(h, 5000));
    EXPECT_EQ(0, KivSoundSetPanChannel(h, 100));
    EXPECT_EQ(0, KivSoundSetFraquencyChannel(h, 22050));
    EXPECT_EQ(0, KivSoundSetStartEnd(h, 0, 400));
    EXPECT_EQ(0, KivSoundCopy(h, 1));
    EXPECT_EQ(0, KivSoundRelease(h));
  }
  // Counting and releasing a category take any other number as type 0.
  EXPECT_EQ(2, KivSoundGetChannelCount(-1));
  EXPECT_EQ(2, KivSoundGetChannelCount(99));
  EXPECT_EQ(64, KivSoundGetChannelCount(5));
}

TEST_F(SoundOffline, AFullCategoryRefusesTheNextLoadAndCopy) {
  const std::string name = wav("s.wav", au::dc(1000, 0.01));
  std::vector<int> handles;
  for (int i = 0; i < 16; ++i) handles.push_back(KivSoundLoad(name.c_str(), 1, nullptr));
  // Handles are 0x3 in the top bits with slots 0 to 15, given out in order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0x30000000 | i, handles[i]);
  EXPECT_EQ(0, KivSoundGetChannelCount(1));
  EXPECT_EQ(0, KivSoundLoad(name.c_str(), 1, nullptr));
  EXPECT_EQ(0, KivSoundCopy(handles[0], 1));
  // The refusal changed nothing: every sound still plays.
  for (int h : handles) EXPECT_EQ(1, KivSoundPlay(h, 0));
  EXPECT_EQ(1, KivSoundRelease(handles[5]));
  // A released slot is reused, so the same handle value comes back.
  EXPECT_EQ(handles[5], KivSoundLoad(name.c_str(), 1, nullptr));
  KivSoundReleaseEx(1);
  EXPECT_EQ(16, KivSoundGetChannelCount(1));
}

TEST_F(SoundOffline, VolumesBecomeLevelsAndAreClampedOnlyThere) {
  const int h = KivSoundLoad(wav("s.wav", au::dc(16000, 0.5)).c_str(), 1, nullptr);
  ASSERT_NE(0, h);
  struct Case {
    int category, channel, primary, level;
  };
  // The level is 100 × 20·log10 of category × channel × primary, each taken as a fraction of 10000
  // and clamped to [0, 1], with -10000 as the floor. Examples: 5000 gives 0.5 and -602; channel
  // 5000 with primary 5000 gives 0.25 and -1204; a channel of 20000 clamps to 1 and gives 0.
  for (const Case& c : {Case{10000, 10000, 10000, 0}, Case{5000, 10000, 10000, -602}, Case{2500, 10000, 10000, -1204},
                        Case{10000, 0, 10000, -10000}, Case{10000, 5000, 5000, -1204},
                        Case{10000, 20000, 10000, 0}, Case{10000, -5, 10000, -10000},
                        Case{10000, 10000, 20000, 0}, Case{10000, 10000, -1, -10000}}) {
    SCOPED_TRACE(testing::Message() << c.category << " " << c.channel << " " << c.primary);
    ASSERT_EQ(1, KivSoundSetVolume(c.category, 1));
    ASSERT_EQ(1, KivSoundSetVolumeChannel(h, c.channel));
    ASSERT_EQ(1, KivSoundSetPrimaryVolume(c.primary));
    EXPECT_EQ(c.level, kiv::sound_channel_level(h));
    // Stored as given.
    EXPECT_EQ(c.channel, KivSoundGetVolumeChannel(h));
    EXPECT_EQ(c.primary, KivSoundGetPrimaryVolume());
  }
  // What -602 sounds like: half the amplitude.
  KivSoundSetPrimaryVolume(10000);
  KivSoundSetVolumeChannel(h, 10000);
  KivSoundSetVolume(5000, 1);
  KivSoundPlay(h, 0);
  // A level of -602 scales by about 0.50003, so the 16000 DC plays at about 8000.6.
  EXPECT_NEAR(8000.7, render(1000).left(500), 1);

  int v = -1;
  // The category volume is clamped when set, unlike the channel volume: 12000 reads back as 10000
  // and -5 as 0. The getter returns the value and also writes it to v.
  EXPECT_EQ(1, KivSoundSetVolume(12000, 1));
  EXPECT_EQ(10000, KivSoundGetVolume(&v, 1));
  EXPECT_EQ(10000, v);
  EXPECT_EQ(1, KivSoundSetVolume(-5, 1));
  EXPECT_EQ(0, KivSoundGetVolume(&v, 1));
  for (int type : {-1, 7, 100}) {
    EXPECT_EQ(0, KivSoundSetVolume(5000, type));
    EXPECT_EQ(-1, KivSoundGetVolume(&v, type));
  }
  // A null out-pointer is refused with -1.
  EXPECT_EQ(-1, KivSoundGetVolume(nullptr, 1));
  // The categories the script fills in later start silent.
  for (int type : {0, 2, 3}) EXPECT_EQ(10000, KivSoundGetVolume(&v, type));
  for (int type : {4, 5, 6}) EXPECT_EQ(0, KivSoundGetVolume(&v, type));
}

TEST_F(SoundOffline, FullPanSilencesTheOtherSide) {
  const int h = KivSoundLoad(wav("s.wav", au::dc(12000, 0.1)).c_str(), 1, nullptr);
  struct Case {
    int pan, left, right;
  };
  // A pan of 2000 lowers the far side by 20 dB, a factor of 0.1, so 12000 becomes 1200. A pan of
  // -30000 clamps to fully left.
  for (const Case& c : {Case{-10000, 12000, 0}, Case{10000, 0, 12000}, Case{0, 12000, 12000},
                        Case{2000, 1200, 12000}, Case{-2000, 12000, 1200}, Case{-30000, 12000, 0}}) {
    SCOPED_TRACE(c.pan);
    ASSERT_EQ(1, KivSoundSetPanChannel(h, c.pan));
    KivSoundPlay(h, 0);
    const Output out = render(2000);
    for (size_t f = 0; f < 2000; f += 97) {
      ASSERT_EQ(c.left, out.left(f)) << f;
      ASSERT_EQ(c.right, out.right(f)) << f;
    }
  }
}

TEST_F(SoundOffline, FrequencyChangesSpeedAndDoubleHalvesTheDuration) {
  const au::Pcm16 pcm = au::index_pattern(22050);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  struct Case {
    int hertz;
    size_t frames;
  };
  // 22050 frames at the file's rate: 88200 Hz plays twice as fast and gives 11025 output frames, 0
  // keeps the file's rate and gives 22050, and 22050 Hz plays at half speed and gives 44100. At
  // double speed, output frame f is source frame 2f.
  for (const Case& c : {Case{88200, 11025}, Case{0, 22050}, Case{22050, 44100}}) {
    SCOPED_TRACE(c.hertz);
    ASSERT_EQ(1, KivSoundSetFraquencyChannel(h, c.hertz));
    KivSoundPlay(h, 0);
    const Output out = render(50000);
    EXPECT_EQ(static_cast<long>(c.frames) - 1, last_sound(out));
    EXPECT_EQ(0, KivSoundPlayIs(h));
    if (c.hertz == 88200)
      for (size_t f = 0; f < c.frames; f += 101) ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, pcm, 2 * f));
  }
  for (int bad : {50, 99, 200001, -1}) EXPECT_EQ(0, KivSoundSetFraquencyChannel(h, bad)) << bad;
  // Streams have no frequency control.
  const int stream = KivSoundLoad(wav("t.wav", pcm).c_str(), 3, nullptr);
  ASSERT_NE(0, stream);
  EXPECT_EQ(0, KivSoundSetFraquencyChannel(stream, 22050));
}

TEST_F(SoundOffline, CopiesShareTheDataAndPlayIndependently) {
  const au::Pcm16 pcm = au::tone(440, 0.5, 0.25);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  const int copy = KivSoundCopy(h, 4);
  ASSERT_NE(0, copy);
  EXPECT_EQ(0x4u, static_cast<uint32_t>(copy) >> 28);
  EXPECT_EQ(0, KivSoundCopy(h, 3)) << "streams do not take copies";
  // Category 4 starts silent, so its volume is set before the copy can be heard.
  KivSoundSetVolume(10000, 4);
  KivSoundSetPanChannel(copy, 10000);  // the copy only on the right

  KivSoundPlay(h, 0);
  Output out = render(1000);
  KivSoundPlay(copy, 0);
  out.append(render(4000));
  // The copy is panned fully right, so the left channel carries only the original. The right
  // channel is the sum of both, with the copy 1000 frames behind.
  for (size_t f = 0; f < 5000; ++f) {
    ASSERT_EQ(pcm.at(f, 0), out.left(f)) << f;
    const int right = pcm.at(f, 1) + (f >= 1000 ? pcm.at(f - 1000, 1) : 0);
    ASSERT_EQ(right, out.right(f)) << f;
  }
  // Stopping and releasing the original leaves the copy playing its data.
  KivSoundStop(h);
  KivSoundRelease(h);
  EXPECT_EQ(1, KivSoundPlayIs(copy));
  // The copy started 1000 frames into the 5000 rendered, so it goes on from source frame 4000.
  out = render(1000);
  for (size_t f = 0; f < 1000; ++f) {
    ASSERT_EQ(0, out.left(f));
    ASSERT_EQ(pcm.at(f + 4000, 1), out.right(f)) << f;
  }
}

TEST_F(SoundOffline, StopFadeFallsLinearlyAndIsSilentAtTheFadeTime) {
  const int h = KivSoundLoad(wav("s.wav", au::dc(16000, 3.0)).c_str(), 1, nullptr);
  KivSoundPlay(h, 0);
  render_ms(100);
  ASSERT_EQ(1, KivSoundStopFade(h, 1000));
  EXPECT_EQ(2, KivSoundGetState(h));
  EXPECT_EQ(1, KivSoundStopFade(h, 5000)) << "a running fade-out is kept";
  const Output out = render_ms(1200);
  const size_t window = kRate / 100;
  // The fade falls linearly from 16000 to 0 over 1000 ms. Window w is 10 ms wide and centred at
  // w·10 + 5 ms; for example, w = 49 expects 16000 × 0.505 = 8080. Only 98 windows are checked, so
  // each one ends before the fade does.
  for (size_t w = 0; w < 98; ++w) {
    const double centre_ms = w * 10 + 5;
    EXPECT_NEAR(16000 * (1 - centre_ms / 1000), out.rms(w * window, (w + 1) * window), 160) << w;
  }
  // The first silent frame is converted to milliseconds.
  const double silent_from_ms = (last_sound(out) + 1) * 1000.0 / kRate;
  EXPECT_NEAR(1000, silent_from_ms, 20);
  EXPECT_EQ(0, KivSoundGetState(h));
  EXPECT_EQ(0, KivSoundPlayIs(h));

  // A fade of 0 ms, or on a sound that is not moving, stops at once.
  KivSoundPlay(h, 0);
  // A 0 ms fade stops the sound at once. A fade on a sound that is already stopped still returns 1
  // and leaves it stopped.
  EXPECT_EQ(1, KivSoundStopFade(h, 0));
  EXPECT_EQ(0, KivSoundGetState(h));
  EXPECT_TRUE(render(1000).silent(0, 1000));
  EXPECT_EQ(1, KivSoundStopFade(h, 500));
  EXPECT_EQ(0, KivSoundGetState(h));

  // Playing again during a fade-out plays at full volume, for good.
  KivSoundPlay(h, 0);
  KivSoundStopFade(h, 200);
  render_ms(100);
  // Playing again during the fade-out cancels the fade. The end of the 500 ms render is still at
  // full level, well after the 200 ms fade would have ended.
  KivSoundPlay(h, 0);
  EXPECT_EQ(0, KivSoundGetState(h));
  const Output again = render_ms(500);
  EXPECT_EQ(16000, again.left(again.frames() - 1));
}

TEST_F(SoundOffline, PlayFadeRisesFromSilence) {
  const int h = KivSoundLoad(wav("s.wav", au::dc(16000, 2.0)).c_str(), 1, nullptr);
  ASSERT_EQ(1, KivSoundPlayFade(h, 0, 500));
  EXPECT_EQ(1, KivSoundGetState(h));
  const Output out = render_ms(600);
  EXPECT_LT(out.left(10), 500);
  // The fade-in rises linearly, so at 250 ms (a quarter second of frames) it is half of 16000.
  EXPECT_NEAR(8000, out.left(kRate / 4), 40);
  EXPECT_EQ(16000, out.left(out.frames() - 1));
  EXPECT_EQ(0, KivSoundGetState(h));
}

TEST_F(SoundOffline, PauseHoldsThePositionAndResumeCanFadeIn) {
  const au::Pcm16 pcm = au::index_pattern(88200);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  EXPECT_EQ(0, KivSoundPause(h, 1, 0)) << "not playing";
  KivSoundPlay(h, 0);
  Output out = render(500);
  ASSERT_EQ(1, KivSoundPause(h, 1, 0));
  EXPECT_EQ(0, KivSoundPause(h, 1, 0)) << "already paused";
  EXPECT_EQ(0, KivSoundPlayIs(h));
  EXPECT_TRUE(render(1000).silent(0, 1000));
  // Resuming goes on from frame 500, so the 1000 frames rendered around the silent pause match
  // source frames 0 to 999.
  ASSERT_EQ(1, KivSoundPause(h, 0, 0));
  EXPECT_EQ(0, KivSoundPause(h, 0, 0)) << "already playing";
  out.append(render(500));
  for (size_t f = 0; f < 1000; ++f) ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, pcm, f));

  // With a fade: out, then paused; back in from silence.
  const int dc = KivSoundLoad(wav("dc.wav", au::dc(16000, 3.0)).c_str(), 2, nullptr);
  KivSoundPlay(dc, 0);
  // h is paused so that only dc is heard.
  KivSoundPause(h, 1, 0);
  ASSERT_EQ(1, KivSoundPause(dc, 1, 100));
  EXPECT_EQ(2, KivSoundGetState(dc));
  out = render_ms(150);
  // The 100 ms fade-out is at half level at 50 ms and silent shortly after 100 ms. The state is 2
  // while fading and 0 once paused.
  EXPECT_NEAR(8000, out.left(kRate / 20), 100);
  EXPECT_TRUE(out.silent(kRate / 10 + 10, out.frames()));
  EXPECT_EQ(0, KivSoundGetState(dc));
  ASSERT_EQ(1, KivSoundPause(dc, 0, 200));
  EXPECT_EQ(1, KivSoundGetState(dc));
  out = render_ms(300);
  // The 200 ms fade back in reaches half level at 100 ms.
  EXPECT_NEAR(8000, out.left(kRate / 10), 100);
  EXPECT_EQ(16000, out.left(out.frames() - 1));
}

TEST_F(SoundOffline, LosingFocusHoldsEverySoundSilentWhereItIs) {
  const au::Pcm16 pcm = au::index_pattern(44100);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  KivSoundPlay(h, 0);
  Output out = render(1000);
  kiv::sound_set_focus(false);
  // Without focus the output is silent, but the sound still counts as playing and keeps its
  // position. The 2000 frames around the gap match source frames 0 to 1999.
  EXPECT_TRUE(render(3000).silent(0, 3000));
  EXPECT_EQ(1, KivSoundPlayIs(h));
  kiv::sound_set_focus(true);
  out.append(render(1000));
  for (size_t f = 0; f < 2000; ++f) ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, pcm, f));
}

// With the run-inactive flag, losing focus changes nothing: playback continues sample for sample.
TEST_F(SoundRunInactive, SystemFlagZeroKeepsSoundPlayingWithoutFocus) {
  const au::Pcm16 pcm = au::index_pattern(44100);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  KivSoundPlay(h, 0);
  kiv::sound_set_focus(false);
  const Output out = render(2000);
  for (size_t f = 0; f < 2000; ++f) ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, pcm, f));
}

TEST_F(SoundOffline, LoopingStaticSoundWrapsWithoutAGap) {
  const au::Pcm16 pcm = au::index_pattern(1000);
  const int h = KivSoundLoad(wav("s.wav", pcm).c_str(), 1, nullptr);
  KivSoundPlay(h, 1);
  const Output out = render(5500, 333);
  // Across five and a half passes, output frame f equals source frame f % 1000, with no gap where
  // the sound wraps.
  for (size_t f = 0; f < 5500; ++f) ASSERT_NO_FATAL_FAILURE(expect_frame(out, f, pcm, f % 1000));
  EXPECT_EQ(1, KivSoundPlayIs(h));
}
