// Streams through the offline mixer: loop records followed sample for
// sample, the end of the data played out before the slot is freed, Ogg
// loop positions, other formats converted, degenerate loop regions, archive
// members and the raw stream of type 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/pac.h"
#include "sound/decode.h"
#include "support/sound_offline.h"

namespace au = rovel::audio;
using rovel_test::expect_frame;
using rovel_test::kRate;
using rovel_test::Output;
using rovel_test::SoundOffline;

namespace {

// Example: loop_frames(1000, 30000, 100000) gives the byte positions 4000, 120000 and 400000. The
// first field is set to 1 in every record built here.
KivSoundLoop loop_frames(uint32_t start, uint32_t loop_start, uint32_t end) {
  // Loop records count bytes of 16-bit stereo: frames x 4.
  return KivSoundLoop{1, static_cast<int32_t>(start * 4), static_cast<int32_t>(loop_start * 4),
                      static_cast<int32_t>(end * 4)};
}

// The source frame heard at output frame k of a stream that plays
// start..end, then loop_start..end again and again.
size_t looped(size_t k, size_t start, size_t loop_start, size_t end) {
  // Example with start 1000, loop_start 30000 and end 100000: frames k below 99000 map to 1000 +
  // k. Frame 99000 maps to 30000, and frame 169000 maps to 30000 again because the loop is 70000
  // frames long. loop_start must be below end, or the modulo divides by zero.
  if (k < end - start) return start + k;
  return loop_start + (k - (end - start)) % (end - loop_start);
}

// Writes v low byte first (little-endian). For example, 800 becomes the bytes 0x20, 0x03, 0, 0.
void put_u32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

TEST_F(SoundOffline, LoopingStreamIsSampleContinuousAcrossItsLoopPoint) {
  struct Case {
    const char* what;
    au::Pcm16 pcm;
  };
  // Long enough to wrap the two-second ring several times.
  const std::vector<Case> cases = {
      {"stereo 44100 Hz", au::index_pattern(132300)},
      {"mono 22050 Hz", au::index_pattern(66150, 22050, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both ends lie inside the data: 100000 of 132300 frames at 44100 Hz, and 50000 of 66150
    // frames at 22050 Hz. So the loop wraps before the data runs out.
    const size_t start = 1000, loop_start = 30000, end = c.pcm.rate == kRate ? 100000 : 50000;
    const KivSoundLoop loop = loop_frames(start, loop_start, end);
    const int h = KivSoundLoad(wav("bgm.wav", c.pcm).c_str(), 3, &loop);
    ASSERT_NE(0, h);
    // The second argument is the loop flag, as in the Case of the non-looping test, and the fade
    // length is 0. Without the flag set, the stream would end at the loop end instead of wrapping.
    ASSERT_EQ(1, KivSoundPlayFade(h, 1, 0));
    const Output out = render(8 * kRate);
    // Only even output frames are compared, and output frame k stands for source step k / 2. For
    // example, output frame 2000 must carry looped(1000, ...).
    const size_t step = c.pcm.rate == kRate ? 1 : 2;  // at half the rate every other frame is a source frame
    for (size_t k = 0; k < out.frames(); k += step)
      ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, c.pcm, looped(k / step, start, loop_start, end)));
    // After eight seconds of output the stream is still playing, which only the loop can explain:
    // the data is 3 s long at either rate.
    EXPECT_EQ(1, KivSoundPlayIs(h));
    EXPECT_EQ(1, KivSoundRelease(h));
  }
}

TEST_F(SoundOffline, PlayStartsAStreamWithAShortFadeIn) {
  // A constant level of 16000 makes the fade visible as a ramp. The level is near 0 at frame 0,
  // about half at frame 220, and full at frame 441.
  const au::Pcm16 pcm = au::dc(16000, 1.0);
  const int h = KivSoundLoad(wav("bgm.wav", pcm).c_str(), 3, nullptr);
  ASSERT_EQ(1, KivSoundPlay(h, 0));
  // The state reads 1 before any frame is mixed and 0 once 2048 frames have been rendered past the
  // fade.
  EXPECT_EQ(1, KivSoundGetState(h));
  const Output out = render(2048);
  EXPECT_LT(out.left(0), 100);
  EXPECT_NEAR(8000, out.left(220), 100);
  EXPECT_EQ(16000, out.left(441));
  EXPECT_EQ(0, KivSoundGetState(h));
}

TEST_F(SoundOffline, NonLoopingStreamPlaysItsLastSecondThenFreesItsSlot) {
  // 110250 frames at 44100 Hz last 2.5 s. The 4 s render leaves 1.5 s in which only silence may
  // follow.
  const au::Pcm16 pcm = au::index_pattern(110250);  // 2.5 s
  struct Case {
    const char* what;
    bool record;
    int loop_flag;
  };
  for (const Case& c : {Case{"no loop record", false, 0}, Case{"loop record, played once", true, 0}}) {
    SCOPED_TRACE(c.what);
    // The loop record covers the whole data from frame 0. With loop flag 0 it must still play once
    // and stop.
    const KivSoundLoop loop = loop_frames(0, 5000, pcm.frames());
    const int h = KivSoundLoad(wav("bgm.wav", pcm).c_str(), 3, c.record ? &loop : nullptr);
    ASSERT_NE(0, h);
    // With the stream loaded the type-3 channel count reads 1. It reads 2 again once the stream
    // has ended, so playing out the data frees the slot on its own.
    EXPECT_EQ(1, KivSoundGetChannelCount(3));
    ASSERT_EQ(1, KivSoundPlayFade(h, c.loop_flag, 0));
    const Output out = render(4 * kRate);
    for (size_t k = 0; k < pcm.frames(); ++k) ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, k));
    EXPECT_TRUE(out.silent(pcm.frames(), out.frames()));
    EXPECT_EQ(2, KivSoundGetChannelCount(3));
    EXPECT_EQ(0, KivSoundPlayIs(h));
    // The handle is gone by now, so the state reads -1 and a second release returns 0.
    EXPECT_EQ(-1, KivSoundGetState(h));
    EXPECT_EQ(0, KivSoundRelease(h));
  }
}

TEST_F(SoundOffline, StreamsOfOtherRatesPlayAtTheRightSpeed) {
  struct Case {
    int rate, channels;
  };
  for (const Case& c : {Case{48000, 1}, Case{22050, 2}, Case{32000, 1}}) {
    SCOPED_TRACE(c.rate);
    // One second of a constant 9000 at the source rate and channel count. Mono sources must reach
    // both output channels.
    const int h = KivSoundLoad(wav("bgm.wav", au::dc(9000, 1.0, c.rate, c.channels)).c_str(), 3, nullptr);
    ASSERT_EQ(1, KivSoundPlayFade(h, 0, 0));
    const Output out = render(kRate * 3 / 2);
    size_t heard = 0;
    for (size_t k = 0; k < out.frames(); ++k) heard += out.left(k) == 9000 && out.right(k) == 9000;
    // Counting output frames at exactly 9000 on both sides tests the speed: one source second must
    // fill about 44100 output frames, give or take 2, whatever the source rate.
    EXPECT_NEAR(kRate, static_cast<double>(heard), 2);
  }
}

TEST_F(SoundOffline, OggStreamLoopsAtItsLoopPositions) {
  const au::Pcm16 pcm = au::tone(330, 2.0, 0.4);
  const std::string name = ogg("bgm.ogg", pcm);
  // The whole file decoded once, front to back, is what every loop must
  // reproduce after its seeks.
  std::vector<uint8_t> bytes;
  {
    const std::string data = folder_.read("bgm.ogg");
    bytes.assign(data.begin(), data.end());
  }
  kiv::sound::Pcm whole;
  std::string why;
  // The whole-file decode is the reference, so the comparison below only tests the seeks the loop
  // makes, not the decoder against the original tone.
  ASSERT_TRUE(kiv::sound::decode_static(bytes, true, &whole, &why)) << why;
  ASSERT_EQ(pcm.frames(), whole.frames()) << "the decoded length is the encoded one";
  au::Pcm16 reference{whole.rate, whole.channels, whole.samples};

  // These are 0.1 s, 0.5 s and 1.75 s at 44100 Hz. The 5 s render wraps the 1.25 s loop three
  // times.
  const size_t start = 4410, loop_start = 22050, end = 77175;
  const KivSoundLoop loop = loop_frames(start, loop_start, end);
  const int h = KivSoundLoad(name.c_str(), 3, &loop);
  ASSERT_NE(0, h);
  ASSERT_EQ(1, KivSoundPlayFade(h, 1, 0));
  const Output out = render(5 * kRate);
  for (size_t k = 0; k < out.frames(); ++k)
    ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, reference, looped(k, start, loop_start, end)));

  // As a static sound the same file gives the same samples.
  const int s = KivSoundLoad(name.c_str(), 1, nullptr);
  // The stream is released first so that only the static sound is mixed into the render below.
  KivSoundRelease(h);
  KivSoundPlay(s, 0);
  const Output once = render(pcm.frames());
  // Every seventh frame is enough to show the static decode matches the reference through the
  // whole 2 s.
  for (size_t k = 0; k < pcm.frames(); k += 7) ASSERT_NO_FATAL_FAILURE(expect_frame(once, k, reference, k));
}

TEST_F(SoundOffline, DegenerateLoopRegionsEndTheDataInsteadOfSpinning) {
  const au::Pcm16 pcm = au::index_pattern(3000);
  struct Case {
    const char* what;
    KivSoundLoop loop;
    size_t once;  // frames played before any loop
    bool loops;
    size_t loop_start;
  };
  // The rows cover four loops. In "reversed" (2000 > 1000) and "empty" (1000 == 1000), the stream
  // plays frames 0..999 and then stops. In "end past the data", the end of 25000000 frames is cut
  // to the 3000 data frames, and the stream loops over 500..2999 after one pass. In "start past
  // the end", nothing is played before the loop, so the stream loops over 100..2999 from frame 0.
  const std::vector<Case> cases = {
      {"reversed", loop_frames(0, 2000, 1000), 1000, false, 0},
      {"empty", loop_frames(0, 1000, 1000), 1000, false, 0},
      {"end past the data", loop_frames(0, 500, 25000000), 3000, true, 500},
      {"start past the end", loop_frames(5000, 100, 3000), 0, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int h = KivSoundLoad(wav("bgm.wav", pcm).c_str(), 3, &c.loop);
    ASSERT_NE(0, h);
    ASSERT_EQ(1, KivSoundPlayFade(h, 1, 0));
    const Output out = render(kRate);
    for (size_t k = 0; k < c.once; ++k) ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, k));
    if (c.loops) {
      for (size_t k = c.once; k < out.frames(); ++k)
        ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, c.loop_start + (k - c.once) % (3000 - c.loop_start)));
      EXPECT_EQ(1, KivSoundPlayIs(h));
      KivSoundRelease(h);
    } else {
      EXPECT_TRUE(out.silent(c.once, out.frames()));
      // A degenerate loop ends the data like an unlooped stream does, so the slot count is back to
      // 2.
      EXPECT_EQ(2, KivSoundGetChannelCount(3));
    }
  }
  // A stream without any data ends at once.
  const int empty = KivSoundLoad(wav("empty.wav", au::index_pattern(0)).c_str(), 3, nullptr);
  ASSERT_NE(0, empty);
  KivSoundPlay(empty, 1);
  EXPECT_TRUE(render(2048).silent(0, 2048));
  EXPECT_EQ(2, KivSoundGetChannelCount(3));
  // A loop region one frame long keeps the stream alive without hanging.
  const KivSoundLoop tiny = loop_frames(0, 100, 101);
  const int h = KivSoundLoad(wav("bgm.wav", pcm).c_str(), 3, &tiny);
  KivSoundPlayFade(h, 1, 0);
  render(kRate);
  EXPECT_EQ(1, KivSoundPlayIs(h));
}

TEST_F(SoundOffline, StopRewindsAndStartEndMovesTheLoop) {
  const au::Pcm16 pcm = au::index_pattern(20000);
  const int h = KivSoundLoad(wav("bgm.wav", pcm).c_str(), 3, nullptr);
  // The start and end are byte positions, so 4000 and 20000 are frames 1000 and 5000. Without a
  // loop record, play starts at frame 0 and then loops over 1000..4999, as looped(k, 0, 1000,
  // 5000) expects.
  ASSERT_EQ(1, KivSoundSetStartEnd(h, 1000 * 4, 5000 * 4));
  KivSoundPlayFade(h, 1, 0);
  Output out = render(12000);
  for (size_t k = 0; k < out.frames(); ++k)
    ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, looped(k, 0, 1000, 5000)));
  // A paused stream is still playing as far as the script can tell.
  ASSERT_EQ(1, KivSoundPause(h, 1, 0));
  EXPECT_EQ(1, KivSoundPlayIs(h));
  // Frames rendered while paused are silent and do not advance the stream position.
  EXPECT_TRUE(render(3000).silent(0, 3000));
  ASSERT_EQ(1, KivSoundPause(h, 0, 0));
  out = render(100);
  // Playback resumes exactly where it paused. looped(12000, 0, 1000, 5000) = 1000 + 7000 % 4000 =
  // 4000, so the 3000 paused frames were not counted.
  ASSERT_NO_FATAL_FAILURE(expect_frame(out, 0, pcm, looped(12000, 0, 1000, 5000)));
  ASSERT_EQ(1, KivSoundStop(h));
  EXPECT_EQ(0, KivSoundPlayIs(h));
  EXPECT_TRUE(render(1000).silent(0, 1000));
  // After Stop, playing again starts from frame 0, not from the stopped position.
  KivSoundPlayFade(h, 1, 0);
  out = render(100);
  for (size_t k = 0; k < 100; ++k) ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, k));
  // Static sounds have no loop positions.
  const int s = KivSoundLoad(wav("se.wav", pcm).c_str(), 1, nullptr);
  // On a type-1 sound the call returns 0 and has no effect.
  EXPECT_EQ(0, KivSoundSetStartEnd(s, 0, 400));
}

TEST_F(SoundOffline, ArchiveMembersPlayFromTheirRange) {
  const au::Pcm16 pcm = au::index_pattern(60000);
  // The 777-byte member before BGM.WAV places it at a nonzero offset in the archive. SE.WAV after
  // it would be heard if reading ran past the member's end.
  std::vector<rovel::format::PacMember> members = {{"PAD.BIN", std::string(777, 'x')},
                                                   {"BGM.WAV", au::wav_bytes(pcm)},
                                                   {"SE.WAV", au::wav_bytes(au::dc(5, 0.1))}};
  std::string archive, error;
  ASSERT_TRUE(rovel::format::pac_build(members, &archive, &error)) << error;
  folder_.write("data.pac", archive);
  // The member is stored as BGM.WAV inside data.pac, but it is asked for as data/bgm.wav in lower
  // case, through the archive's name.
  const std::string bgm = folder_ / "data/bgm.wav";
  for (int type : {3, 1}) {
    SCOPED_TRACE(type);
    const int h = KivSoundLoad(bgm.c_str(), type, nullptr);
    ASSERT_NE(0, h);
    KivSoundPlayFade(h, 0, 0);
    // 61000 frames leave 1000 frames past the 60000 of data in which only silence may appear.
    const Output out = render(61000);
    for (size_t k = 0; k < pcm.frames(); ++k) ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, k));
    EXPECT_TRUE(out.silent(pcm.frames(), out.frames())) << "nothing of the next member";
    KivSoundRelease(h);
  }
}

TEST_F(SoundOffline, RawStreamLoopsBetweenItsHeaderPositions) {
  const au::Pcm16 pcm = au::index_pattern(30000);
  // Nine words; word 2 divides the size word into 400-byte units; the loop
  // runs from unit 10 (frame 1000) to unit 50 (frame 5000).
  auto raw_file = [&](uint32_t count, uint32_t size_word, bool with_data) {
    std::string bytes;
    // Word 1 is the count the size word is divided by, and words 6 and 7 are the loop units. With
    // count 2 and size word 800, a unit is 400 bytes (100 stereo frames), so units 10 and 50 are
    // frames 1000 and 5000.
    const uint32_t words[9] = {0x45504547, count, 0, 0, 0, 0, 10, 50, 0};
    for (uint32_t w : words) put_u32(&bytes, w);
    // Filler of 8 bytes per count plus 18 sits between the nine words and the size word. With
    // count 2 that is 34 bytes, so the size word is at byte 70 and the samples follow it.
    bytes.append(8 * count + 18, '\x55');
    put_u32(&bytes, size_word);
    if (with_data)
      for (int16_t s : pcm.samples) {
        bytes.push_back(static_cast<char>(s & 0xFF));
        bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
      }
    return bytes;
  };
  const int h = KivSoundLoadVerEpeg(file("voice.raw", raw_file(2, 800, true)).c_str());
  ASSERT_NE(0, h);
  // The raw loader's handles carry 1 in their top four bits.
  EXPECT_EQ(0x1u, static_cast<uint32_t>(h) >> 28);
  // Category 0 always loops.
  ASSERT_EQ(1, KivSoundPlayFade(h, 0, 0));
  const Output out = render(20000);
  for (size_t k = 0; k < out.frames(); ++k)
    ASSERT_NO_FATAL_FAILURE(expect_frame(out, k, pcm, looped(k, 0, 1000, 5000)));
  KivSoundRelease(h);

  // Count 0 would make the unit size 800 / 0, so the load is refused.
  EXPECT_EQ(0, KivSoundLoadVerEpeg(file("zero.raw", raw_file(0, 800, true)).c_str())) << "divisor 0";
  // Thirty bytes do not even hold the nine 4-byte header words.
  EXPECT_EQ(0, KivSoundLoadVerEpeg(file("short.raw", raw_file(2, 800, true).substr(0, 30)).c_str()));
  // With count 0x40000000, 8 * count wraps to 0 in 32-bit unsigned arithmetic. The file holds only
  // 18 filler bytes and no samples while its count promises far more, and the load returns 0.
  EXPECT_EQ(0, KivSoundLoadVerEpeg(file("huge.raw", raw_file(0x40000000, 800, false)).c_str()));
  // None of the refused loads took a slot: the type-0 count still reads 2.
  EXPECT_EQ(2, KivSoundGetChannelCount(0));
}
