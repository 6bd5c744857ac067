// The sound generators and writers, the .mix format, and rvtool's snd and
// mix commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/mix.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace au = rovel::audio;
namespace fmt = rovel::format;
using rovel_test::TempFolder;

namespace {

// Builds the value least significant byte first from the four bytes at the given position. The
// cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the upper bits.
uint32_t u32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// Each item is parsed and rendered into the same buffer, so the items follow one another in time.
// A parse failure is recorded with the parser's message, but the loop goes on with the remaining
// items.
au::Pcm16 render(const std::vector<std::string>& items, int rate = 44100, int channels = 2) {
  au::Pcm16 pcm{rate, channels, {}};
  for (const std::string& text : items) {
    au::SynthItem item;
    std::string error;
    EXPECT_TRUE(au::parse_item(text, &item, &error)) << error;
    au::render_item(item, &pcm);
  }
  return pcm;
}

using rovel_test::rvtool;
using ToolRun = rovel_test::ToolResult;

}  // namespace

// Every rejected item must quote its own text in the error message, so a user can tell which item
// of a command line was refused.
TEST(Synth, ItemsParseOrSayWhy) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{"tone:440:1", true}, Case{"square:100:0.5:0.2", true}, Case{"saw:50:2", true},
                        Case{"chord:261.6+329.6+392:2:0.3", true}, Case{"sweep:200:800:1", true},
                        Case{"noise:0.3", true}, Case{"noise:0.3:0.5:7", true}, Case{"speech:1.2", true},
                        Case{"speech:1:220:0.4", true}, Case{"silence:0.5", true}, Case{"dc:-32768:0.1", true},
                        Case{"index:2", true}, Case{"tone:440", false}, Case{"tone:-1:1", false},
                        Case{"tone:440:1:2", false}, Case{"tone:440:x", false}, Case{"chord:1+:1", false},
                        Case{"dc:40000:1", false}, Case{"dc:1.5:1", false}, Case{"noise:1:0.5:0", false},
                        Case{"speech:1:10", false}, Case{"silence:-1", false}, Case{"hum:1", false},
                        Case{"", false}, Case{"tone:440:4000", false}}) {
    au::SynthItem item;
    std::string error;
    EXPECT_EQ(c.ok, au::parse_item(c.text, &item, &error)) << c.text;
    if (!c.ok) {
      EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    }
  }
}

TEST(Synth, SoundsHaveTheirLengthLevelAndPitch) {
  // Lengths are rounded frames, in sequence; every channel alike.
  const au::Pcm16 pcm = render({"tone:441:0.5:0.5", "silence:0.25", "speech:0.5", "noise:0.2:0.8"});
  // At 44100 Hz: 0.5 s is 22050 frames, 0.25 s is 11025 and 0.2 s is 8820, so the total is 64295
  // frames.
  EXPECT_EQ(22050u + 11025u + 22050u + 8820u, pcm.frames());
  // Every 13th frame is sampled: the left and right channels must hold the same value.
  for (size_t f = 0; f < pcm.frames(); f += 13) ASSERT_EQ(pcm.at(f, 0), pcm.at(f, 1));
  // The tone: 441 Hz is 220.5 cycles in half a second, and it peaks at its
  // amplitude; its edges start and end at zero.
  int crossings = 0, peak = 0;
  for (size_t f = 1; f < 22050; ++f) {
    // Counts the sign changes between neighbouring frames. Each full cycle crosses twice, so 220.5
    // cycles give about 441 crossings.
    crossings += (pcm.at(f - 1, 0) < 0) != (pcm.at(f, 0) < 0);
    peak = std::max(peak, std::abs(static_cast<int>(pcm.at(f, 0))));
  }
  EXPECT_NEAR(441, crossings, 2);
  // An amplitude of 0.5 of the 32768 full scale peaks at 16384.
  EXPECT_NEAR(16384, peak, 2);
  EXPECT_EQ(0, pcm.at(0, 0));
  // The silence item covers frames 22050 through 33074 and must be exactly zero there.
  for (size_t f = 22050; f < 33075; ++f) ASSERT_EQ(0, pcm.at(f, 0));
  // Speech and noise stay within full scale and are not silent.
  int speech_peak = 0;
  for (size_t f = 33075; f < 55125; ++f) speech_peak = std::max(speech_peak, std::abs(int(pcm.at(f, 0))));
  EXPECT_NEAR(16384, speech_peak, 200);
  // The fourth noise field acts as a seed: the same seed renders identical samples, and a
  // different seed renders different ones.
  EXPECT_EQ(render({"noise:0.2:0.8:5"}).samples, render({"noise:0.2:0.8:5"}).samples);
  EXPECT_NE(render({"noise:0.2:0.8:5"}).samples, render({"noise:0.2:0.8:6"}).samples);

  const au::Pcm16 counter = au::index_pattern(70000, 44100, 2, 5);
  EXPECT_EQ(5, counter.at(0, 0));
  // The second channel holds the bitwise complement of the first.
  EXPECT_EQ(~int16_t{5}, counter.at(0, 1));
  // The pattern starts at 5, so frame 65530 would hold 65535. As a 16-bit sample that is -1.
  EXPECT_EQ(int16_t(65535 & 0xFFFF), counter.at(65530, 0));  // wraps as 16 bits
  EXPECT_EQ(1234, au::dc(1234, 0.01).at(100, 1));
}

TEST(SoundFiles, CanonicalWavLayoutAndItsVariants) {
  const au::Pcm16 pcm = au::index_pattern(100, 22050, 1);
  const std::string canonical = au::wav_bytes(pcm);
  // 100 mono 16-bit frames make 200 data bytes after the 44-byte header.
  ASSERT_EQ(44u + 200u, canonical.size());
  EXPECT_EQ("RIFF", canonical.substr(0, 4));
  // The RIFF size counts everything after the "RIFF" tag and the size field itself.
  EXPECT_EQ(canonical.size() - 8, u32_at(canonical, 4));
  EXPECT_EQ("WAVEfmt ", canonical.substr(8, 8));
  EXPECT_EQ(16u, u32_at(canonical, 16));
  EXPECT_EQ(1u | 1u << 16, u32_at(canonical, 20));  // PCM, one channel
  EXPECT_EQ(22050u, u32_at(canonical, 24));
  // 22050 frames per second times 2 bytes per frame.
  EXPECT_EQ(44100u, u32_at(canonical, 28));         // bytes per second
  EXPECT_EQ(2u | 16u << 16, u32_at(canonical, 32));  // block align, bits
  EXPECT_EQ("data", canonical.substr(36, 4));
  EXPECT_EQ(200u, u32_at(canonical, 40));
  EXPECT_EQ(canonical.substr(44, 2), std::string("\0\0", 2));

  // The variant changes the sample size and the fmt chunk length, and adds LIST and fact chunks.
  // The data chunk no longer sits at a fixed offset, so it is located by searching.
  au::WavOptions o;
  o.bits = 8;
  o.fmt_size = 18;
  o.list_before_data = true;
  o.fact_chunk = true;
  const std::string other = au::wav_bytes(pcm, o);
  EXPECT_EQ(18u, u32_at(other, 16));
  const size_t data = other.find("data");
  ASSERT_NE(std::string::npos, data);
  EXPECT_NE(std::string::npos, other.find("LIST"));
  EXPECT_NE(std::string::npos, other.find("fact"));
  EXPECT_EQ(100u, u32_at(other, data + 4));
  // The data chunk is the last chunk and holds 100 one-byte samples.
  EXPECT_EQ(other.size(), data + 8 + 100);
  // 8-bit WAV samples are unsigned, with 0x80 as the zero level.
  EXPECT_EQ(0x80 + 0, static_cast<unsigned char>(other[data + 8]));  // frame 0 is 0
}

TEST(SoundFiles, OggIsReproducibleAndCarriesItsSerial) {
  const au::Pcm16 pcm = render({"chord:220+277+330:0.8:0.4"});
  std::string a, b, c, error;
  ASSERT_TRUE(au::ogg_bytes(pcm, &a, &error)) << error;
  ASSERT_TRUE(au::ogg_bytes(pcm, &b, &error)) << error;
  // The extra arguments are a different quality and the stream serial 77, so the output must
  // differ from the default.
  ASSERT_TRUE(au::ogg_bytes(pcm, &c, &error, 0.4f, 77)) << error;
  EXPECT_EQ("OggS", a.substr(0, 4));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(0x52564C31u, u32_at(a, 14));  // the page header's stream serial
  EXPECT_EQ(77u, u32_at(c, 14));
  // The encoded stream must be smaller than a quarter of the raw 16-bit sample bytes.
  EXPECT_LT(a.size(), pcm.samples.size() * 2 / 4) << "compressed";
}

TEST(MixFile, BuildsRecordsAndReadsWholeRecordsOnly) {
  std::string bytes, error;
  ASSERT_TRUE(fmt::mix_build({"V0001", "B0002A", std::string(31, 'x')}, &bytes, &error)) << error;
  // Each name takes one 32-byte record: three names make 96 bytes, padded with NULs.
  ASSERT_EQ(96u, bytes.size());
  EXPECT_EQ(std::string("V0001") + std::string(27, '\0'), bytes.substr(0, 32));
  EXPECT_EQ((std::vector<std::string>{"V0001", "B0002A", std::string(31, 'x')}), fmt::mix_names(bytes));

  // Rejected inputs are: no names, nine names, a 32-byte name (which leaves no room for a
  // terminator) and an empty name.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, std::vector<std::string>(9, "V"), std::vector<std::string>{std::string(32, 'x')},
        std::vector<std::string>{""}}) {
    EXPECT_FALSE(fmt::mix_build(bad, &bytes, &error)) << bad.size();
  }
  // As read: a partial record is dropped, an unterminated one ends at 32
  // bytes, and no more than eight count.
  EXPECT_EQ((std::vector<std::string>{"A"}), fmt::mix_names(std::string("A") + std::string(31, '\0') + "B"));
  EXPECT_EQ((std::vector<std::string>{std::string(32, 'z')}), fmt::mix_names(std::string(32, 'z')));
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += std::string(1, static_cast<char>('a' + i)) + std::string(31, '\0');
  // Ten full records are written, but only the first eight are returned.
  EXPECT_EQ(8u, fmt::mix_names(ten).size());
  EXPECT_TRUE(fmt::mix_names("").empty());
}

TEST(SndTool, SynthWritesWhatTheGeneratorsMakeAndInfoReadsIt) {
  TempFolder dir("snd");
  ToolRun r = rvtool(dir, {"snd", "synth", dir / "a.wav", "--rate", "22050", "--channels", "1", "tone:300:0.4",
                       "dc:1000:0.1"});
  ASSERT_EQ(0, r.code) << r.err;
  // The tool's output must match the in-process render byte for byte at the same rate and channel
  // count.
  EXPECT_EQ(au::wav_bytes(render({"tone:300:0.4", "dc:1000:0.1"}, 22050, 1)), dir.read("a.wav"));
  r = rvtool(dir, {"snd", "info", dir / "a.wav", "--at", "0.2"});
  ASSERT_EQ(0, r.code) << r.err;
  // The output shows 0.4 s + 0.1 s = 0.5 s, which is 11025 frames at 22050 Hz. Both end and at are
  // frame counts times four: 11025 × 4 = 44100, and 0.2 s is 4410 frames, giving 17640.
  EXPECT_EQ("format\twav\nchannels\t1\nrate\t22050\nbits\t16\nframes\t11025\nseconds\t0.500000\n"
            "end\t44100\nat 0.2\t17640\n",
            r.out);

  // Ogg: the same command gives the same bytes; the runtime's decoder reads
  // back the length.
  ASSERT_EQ(0, rvtool(dir, {"snd", "synth", dir / "b.ogg", "speech:0.7:180"}).code);
  // --ogg selects Ogg output whatever the file name, and must produce the same bytes as the .ogg
  // name does.
  ASSERT_EQ(0, rvtool(dir, {"snd", "synth", dir / "c.bin", "--ogg", "speech:0.7:180"}).code);
  EXPECT_EQ(dir.read("b.ogg"), dir.read("c.bin"));
  r = rvtool(dir, {"snd", "info", dir / "b.ogg"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("format\togg\n"));
  // 0.7 s is 30870 frames at 44100 Hz, and 30870 × 4 = 123480.
  EXPECT_NE(std::string::npos, r.out.find("frames\t30870\n"));
  EXPECT_NE(std::string::npos, r.out.find("end\t123480\n"));

  // Exit code 2 marks a usage error: an unknown item, an unsupported bit depth, no items at all,
  // or an unknown snd subcommand.
  EXPECT_EQ(2, rvtool(dir, {"snd", "synth", dir / "x.wav", "hum:1"}).code);
  EXPECT_EQ(2, rvtool(dir, {"snd", "synth", dir / "x.wav", "--bits", "12", "tone:1:1"}).code);
  EXPECT_EQ(2, rvtool(dir, {"snd", "synth", dir / "x.wav"}).code);
  EXPECT_EQ(2, rvtool(dir, {"snd", "play"}).code);
  dir.write("bad.wav", "RIFF....WAVEjunk");
  r = rvtool(dir, {"snd", "info", dir / "bad.wav"});
  // Exit code 1 marks a file that cannot be read, and the message must name that file.
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("bad.wav"));
  // The file lasts 0.5 s, so 9 s lies past its end.
  EXPECT_EQ(1, rvtool(dir, {"snd", "info", dir / "a.wav", "--at", "9"}).code) << "past the end";
}

TEST(MixTool, CreateAndListRoundTripWithShiftJisNames) {
  TempFolder dir("mix");
  const std::string kana = reinterpret_cast<const char*>(u8"ボイス01");
  ToolRun r = rvtool(dir, {"mix", "create", dir / "line.mix", "V0001", kana});
  ASSERT_EQ(0, r.code) << r.err;
  const std::string bytes = dir.read("line.mix");
  // Two names take two 32-byte records.
  ASSERT_EQ(64u, bytes.size());
  // Stored as Shift-JIS: "ボイス" is 83 7B 83 43 83 58.
  EXPECT_EQ(std::string("\x83\x7B\x83\x43\x83\x58" "01"), fmt::mix_names(bytes)[1]);
  r = rvtool(dir, {"mix", "list", dir / "line.mix"});
  ASSERT_EQ(0, r.code) << r.err;
  // list converts the stored names back, so the kana name prints as it was given.
  EXPECT_EQ("V0001\n" + kana + "\n", r.out);
  // A name of 32 bytes is refused with code 1, while a missing name list is a usage error with
  // code 2.
  EXPECT_EQ(1, rvtool(dir, {"mix", "create", dir / "x.mix", std::string(32, 'a')}).code);
  EXPECT_EQ(2, rvtool(dir, {"mix", "create", dir / "x.mix"}).code);
}
