// Our reader of MPEG system and program streams: packets made byte by byte
// in the test (both pack forms, both PES header forms, damage of every
// kind), then whole movies made by the ffmpeg command played through it
// and compared with what libavformat's reader gives for the same file.
#include "video/mpeg_stream.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/colour_clips.h"
#include "support/temp_folder.h"
#include "video/ffmpeg.h"
#include "video/player.h"
#include "video/video.h"

namespace {

using kiv::video::AudioHeader;
using kiv::video::Container;
using kiv::video::kNoStamp;
using kiv::video::MpegStream;
using kiv::video::PesPayload;
using kiv::video::Picture;
using kiv::video::Player;
using kiv::video::VideoHeader;
using rovel_test::colour_clip;
using rovel_test::colour_name;
using rovel_test::ffmpeg;
using rovel_test::have_ffmpeg;
using rovel_test::TempFolder;
using Bytes = std::string;

// --- Stream pieces -------------------------------------------------------

Bytes start_code(uint8_t code) { return Bytes("\0\0\1", 3) + static_cast<char>(code); }

// A 33-bit stamp behind its 4-bit prefix, with its marker bits.
Bytes stamp(int prefix, int64_t v) {
  Bytes b(5, '\0');
  b[0] = static_cast<char>((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
  b[1] = static_cast<char>((v >> 22) & 0xFF);
  b[2] = static_cast<char>((((v >> 15) & 0x7F) << 1) | 1);
  b[3] = static_cast<char>((v >> 7) & 0xFF);
  b[4] = static_cast<char>(((v & 0x7F) << 1) | 1);
  return b;
}

Bytes with_length(uint8_t code, const Bytes& body) {
  return start_code(code) + static_cast<char>(body.size() >> 8) + static_cast<char>(body.size() & 0xFF) +
         body;
}

Bytes pack1() { return start_code(0xBA) + Bytes("\x21\x00\x01\x00\x01\x80\x1B\x91", 8); }
Bytes pack2(int stuffing) {
  return start_code(0xBA) + Bytes("\x44\x00\x04\x00\x04\x01\x01\x89\xC3", 9) +
         static_cast<char>(0xF8 | stuffing) + Bytes(static_cast<size_t>(stuffing), '\xFF');
}
Bytes system_header() {
  return with_length(0xBB, Bytes("\x80\x1B\x91\x04\xE1\xFF\xE0\xE0\xE8\xC0\xC0\x20", 12));
}
Bytes padding(size_t n) { return with_length(0xBE, Bytes(n, '\xFF')); }

// MPEG-1 PES: stuffing, an optional STD buffer size, then the stamps.
Bytes pes1(uint8_t id, const Bytes& payload, int64_t pts = kNoStamp, int64_t dts = kNoStamp, int stuffing = 0,
           bool std_buffer = false) {
  Bytes h(static_cast<size_t>(stuffing), '\xFF');
  if (std_buffer) h += "\x60\x2E";
  if (pts != kNoStamp && dts != kNoStamp)
    h += stamp(3, pts) + stamp(1, dts);
  else if (pts != kNoStamp)
    h += stamp(2, pts);
  else
    h += '\x0F';
  return with_length(id, h + payload);
}

// MPEG-2 PES: flags and a header of its own length (with `extra` bytes of
// stuffing in it).
Bytes pes2(uint8_t id, const Bytes& payload, int64_t pts = kNoStamp, int64_t dts = kNoStamp, int extra = 0) {
  Bytes stamps;
  uint8_t flags = 0;
  if (pts != kNoStamp) {
    flags = 0x80;
    stamps += stamp(dts != kNoStamp ? 3 : 2, pts);
  }
  if (dts != kNoStamp) {
    flags = 0xC0;
    stamps += stamp(1, dts);
  }
  stamps += Bytes(static_cast<size_t>(extra), '\xFF');
  return with_length(
      id, Bytes(1, '\x81') + static_cast<char>(flags) + static_cast<char>(stamps.size()) + stamps + payload);
}

struct Got {
  int id;
  int64_t pts, dts;
  Bytes payload;
  uint64_t position;
  bool operator==(const Got& o) const {
    return id == o.id && pts == o.pts && dts == o.dts && payload == o.payload;  // positions checked apart
  }
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{" << std::hex << g.id << std::dec << " pts " << g.pts << " dts " << g.dts << " \""
            << g.payload << "\" @" << g.position << "}";
}

// A reader over the bytes whose every read is checked to stay inside them,
// and counted.
struct Source {
  explicit Source(Bytes b) : bytes(std::move(b)) {}
  MpegStream stream() {
    return MpegStream(
        [this](uint64_t at, uint8_t* out, size_t size) -> size_t {
          EXPECT_LE(at + size, bytes.size()) << "a read past the end";
          if (at >= bytes.size()) return 0;
          const size_t n = std::min(size, bytes.size() - static_cast<size_t>(at));
          std::copy_n(bytes.data() + at, n, out);
          read += n;
          return n;
        },
        bytes.size());
  }
  Bytes bytes;
  uint64_t read = 0;
};

std::vector<Got> read_all(MpegStream& s, size_t limit = 1000) {
  std::vector<Got> got;
  PesPayload p;
  while (got.size() < limit && s.next(&p))
    got.push_back(
        {p.stream_id, p.pts, p.dts, Bytes(reinterpret_cast<const char*>(p.data), p.size), p.position});
  return got;
}

TEST(MpegStream, ReadsPacketsOfBothFormsAndSkipsTheRest) {
  const int64_t kMax = (int64_t{1} << 33) - 1;
  const Bytes garbage = Bytes("\x12\0\0\x01\xB3\x45\0\0\0\0\x01\xBA\x99\x99\xFF\0\0", 17);
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Got> want;
  } cases[] = {
      {"MPEG-1 packs, system header, padding and end code",
       pack1() + system_header() + pes1(0xE0, "pic", 3600) + padding(20) + pes1(0xC0, "snd") +
           start_code(0xB9),
       {{0xE0, 3600, kNoStamp, "pic"}, {0xC0, kNoStamp, kNoStamp, "snd"}}},
      {"MPEG-1 stuffing and STD buffer before PTS and DTS",
       pack1() + pes1(0xE1, "b", 9000, 5400, 5, true) + pes1(0xC3, "a", kMax, kNoStamp, 16, true),
       {{0xE1, 9000, 5400, "b"}, {0xC3, kMax, kNoStamp, "a"}}},
      {"MPEG-2 packs with stuffing and the MPEG-2 header form",
       pack2(3) + system_header() + pes2(0xE0, "v1", 18000, 14400) + pes2(0xE0, "v2") + pack2(0) +
           pes2(0xC0, "a1", 12345, kNoStamp, 4),
       {{0xE0, 18000, 14400, "v1"}, {0xE0, kNoStamp, kNoStamp, "v2"}, {0xC0, 12345, kNoStamp, "a1"}}},
      {"private streams and others skipped",
       pack2(0) + with_length(0xBD, "\x81\x00\x00ac3") + with_length(0xBF, "nav") + with_length(0xBC, "psm") +
           pes2(0xE0, "v"),
       {{0xE0, kNoStamp, kNoStamp, "v"}}},
      {"garbage and false start codes between packs",
       garbage + pack1() + garbage + pes1(0xE0, "one", 100) + garbage + pack1() + pes1(0xE0, "two") + garbage,
       {{0xE0, 100, kNoStamp, "one"}, {0xE0, kNoStamp, kNoStamp, "two"}}},
      {"a packet cut by the end gives what it has",
       pack1() + pes1(0xE0, "whole") + pes1(0xE0, "cut short here").substr(0, 6 + 1 + 3),
       {{0xE0, kNoStamp, kNoStamp, "whole"}, {0xE0, kNoStamp, kNoStamp, "cut"}}},
      {"a length past the end of a skipped packet ends the stream",
       pack1() + pes1(0xE0, "x") + start_code(0xBE) + "\xFF\xF0" + pes1(0xE0, "hidden"),
       {{0xE0, kNoStamp, kNoStamp, "x"}}},
      {"stamps that do not fit their packet drop it",
       pack1() + with_length(0xE0, "\x21\x00") + pes1(0xE0, "after") +
           with_length(0xC0, Bytes("\x81\x80\x20", 3) + "\x21\x00") + with_length(0xC0, "\x81\x80\x05\x21") +
           with_length(0xE0, "\x5F") + pes2(0xC0, "last", 7),
       {{0xE0, kNoStamp, kNoStamp, "after"}, {0xC0, 7, kNoStamp, "last"}}},
      {"a header form neither MPEG-1 nor MPEG-2 drops the packet",
       pack1() + with_length(0xE0, "\x10zz") + pes1(0xE0, "ok"),
       {{0xE0, kNoStamp, kNoStamp, "ok"}}},
      {"a pack with neither form is garbage",
       Bytes("\0\0\1\xBA\x00", 5) + pes1(0xC0, "a"),
       {{0xC0, kNoStamp, kNoStamp, "a"}}},
      {"nothing but stuffing is an empty payload",
       pack1() + with_length(0xE0, "\xFF\xFF"),
       {{0xE0, kNoStamp, kNoStamp, ""}}},
      {"empty", "", {}},
      {"a start code alone", start_code(0xBA), {}},
      {"a header cut short", pack2(0).substr(0, 9), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source src(c.stream);
    MpegStream s = src.stream();
    const std::vector<Got> got = read_all(s);
    EXPECT_EQ(c.want, got);
    for (const Got& g : got) {
      // The position is of the packet's start code.
      ASSERT_LT(g.position + 3, c.stream.size());
      EXPECT_EQ(start_code(static_cast<uint8_t>(g.id)), c.stream.substr(g.position, 4));
    }
    PesPayload p;
    EXPECT_FALSE(s.next(&p)) << "the end stays the end";
  }
}

TEST(MpegStream, SeeksToTheNextPackAndPastTheEnd) {
  // Packs of a video packet each, whose payloads start codes of their own
  // (as pictures' do) must not be taken for packets after a seek.
  Bytes stream;
  std::vector<uint64_t> packs;
  for (int i = 0; i < 40; ++i) {
    packs.push_back(stream.size());
    const Bytes payload = std::to_string(i) + Bytes("\0\0\1\xE0\x00\x10\x0F", 7) + Bytes(200, 'p');
    stream += pack1() + pes1(0xE0, payload, i * 3600);
  }
  Source src(stream);
  MpegStream s = src.stream();
  PesPayload p;
  for (const uint64_t to : {stream.size() / 2, packs[7] + 1, packs[7], uint64_t{1}}) {
    SCOPED_TRACE(to);
    s.seek(to);
    ASSERT_TRUE(s.next(&p));
    size_t i = 0;
    while (packs[i] < to) ++i;
    EXPECT_EQ(static_cast<int64_t>(i) * 3600, p.pts) << "the first pack at or after the position";
    EXPECT_EQ(packs[i] + 12, p.position);
  }
  s.seek(0);
  ASSERT_TRUE(s.next(&p));
  EXPECT_EQ(0, p.pts);
  for (const uint64_t to : {stream.size(), stream.size() + 1, ~uint64_t{0}}) {
    s.seek(to);
    EXPECT_FALSE(s.next(&p));
  }
  // And from the top again after the end.
  s.seek(0);
  EXPECT_EQ(40u, read_all(s).size());
}

TEST(MpegStream, GarbageCostsOneReadOfEachByte) {
  // Noise with start-code prefixes sprinkled in, and lengths that point far
  // on: the reader moves on at every step and reads each byte about once.
  Bytes noise(1 << 20, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    noise[i] = static_cast<char>(x >> 24);
    if ((x & 0xFF) < 12) noise.replace(i, 3, Bytes("\0\0\1", 3));
  }
  noise.resize(1 << 20);
  Source src(noise);
  MpegStream s = src.stream();
  read_all(s, 1 << 20);
  EXPECT_LE(src.read, noise.size() + (1u << 17));
}

TEST(MpegStream, HeadersTellTheCodecsAndTheSize) {
  // Sequence headers: 160x120 at 25 pictures a second; 720x576 of MPEG-2
  // with a size extension (+4096 wide) and a rate extension (x2 / 1).
  const Bytes seq = start_code(0xB3) + Bytes("\x0A\x00\x78\x13\xFF\xFF\xE0\x18", 8);
  const Bytes seq2 = start_code(0xB3) + Bytes("\x2D\x02\x40\x33\xFF\xFF\xE0\x18", 8);
  const Bytes ext = start_code(0xB5) + Bytes("\x14\x8A\x80\x01\x00\x20", 6);
  const Bytes gop = start_code(0xB8) + Bytes("\x00\x08\x00\x00", 4);
  // One intra matrix of 64 ones behind the load bit.
  const Bytes seq_matrix =
      start_code(0xB3) + Bytes("\x0A\x00\x78\x13\xFF\xFF\xE0\x1A", 8) + Bytes(64, '\x01');
  struct VideoCase {
    const char* name;
    Bytes bytes;
    bool ok;
    VideoHeader want;
  } video_cases[] = {
      {"MPEG-1", Bytes("junk") + seq + gop, true, {160, 120, false, 25, 1}},
      {"MPEG-1 with a matrix", seq_matrix + gop, true, {160, 120, false, 25, 1}},
      {"MPEG-2", seq2 + ext + gop, true, {720 + 4096, 576, true, 50, 1}},
      {"cut before what follows", seq, false, {}},
      {"cut in the header", seq.substr(0, 9), false, {}},
      {"cut in the extension", seq2 + ext.substr(0, 7), false, {}},
      {"no sequence header", gop + gop, false, {}},
  };
  for (const VideoCase& c : video_cases) {
    SCOPED_TRACE(c.name);
    VideoHeader v;
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    ASSERT_EQ(c.ok, kiv::video::read_video_header(data, c.bytes.size(), &v));
    if (!c.ok) continue;
    EXPECT_EQ(c.want.width, v.width);
    EXPECT_EQ(c.want.height, v.height);
    EXPECT_EQ(c.want.mpeg2, v.mpeg2);
    EXPECT_EQ(c.want.rate_num, v.rate_num);
    EXPECT_EQ(c.want.rate_den, v.rate_den);
  }
  struct AudioCase {
    const char* name;
    Bytes bytes;
    bool ok;
    AudioHeader want;
  } audio_cases[] = {
      {"layer II, 44.1 kHz", Bytes("\x01\xFF\xFD\x90\x04", 5), true, {2, 44100, 1152}},
      {"layer I, 32 kHz", Bytes("\xFF\xFF\x98\x00", 4), true, {1, 32000, 384}},
      {"layer III of MPEG-2, 24 kHz", Bytes("\xFF\xF3\x44\xC4", 4), true, {3, 24000, 576}},
      {"a reserved rate, then a good header",
       Bytes("\xFF\xFD\x9C\x00\xFF\xFD\x94\x00", 8),
       true,
       {2, 48000, 1152}},
      {"a reserved layer", Bytes("\xFF\xF9\x90\x00", 4), false, {}},
      {"a bad bit rate", Bytes("\xFF\xFD\xF0\x00", 4), false, {}},
      {"cut short", Bytes("\xFF\xFD\x90", 3), false, {}},
  };
  for (const AudioCase& c : audio_cases) {
    SCOPED_TRACE(c.name);
    AudioHeader a;
    ASSERT_EQ(c.ok, kiv::video::read_audio_header(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                  c.bytes.size(), &a));
    if (!c.ok) continue;
    EXPECT_EQ(c.want.layer, a.layer);
    EXPECT_EQ(c.want.sample_rate, a.sample_rate);
    EXPECT_EQ(c.want.samples, a.samples);
  }
  const Bytes picture = start_code(0x00) + "\x00\x0F\xFF\xF8";
  auto group = [](const Bytes& b) {
    return kiv::video::starts_group(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  EXPECT_TRUE(group(seq + gop + picture));
  EXPECT_TRUE(group(gop + picture));
  EXPECT_FALSE(group(picture + gop));
  EXPECT_FALSE(group(picture));
}

// --- Whole movies --------------------------------------------------------

class MpegMovies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_ffmpeg()) return;
    folder_ = new TempFolder("mpegmovies");
    const std::string moving = "-f lavfi -i testsrc=s=160x120:r=25:d=3 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:duration=3 ";
    ok_ = colour_clip(*folder_ / "rb.mpg", {"red", "blue"}, false) &&
          colour_clip(*folder_ / "eight.mpg",
                      {"red", "lime", "blue", "white", "red", "lime", "blue", "white"}, true) &&
          ffmpeg(moving + tone + "-c:v mpeg1video -q:v 3 -c:a mp2 -b:a 128k -f mpeg", *folder_ / "av.mpg") &&
          ffmpeg(moving + "-c:v mpeg1video -bf 2 -q:v 3 -f mpeg", *folder_ / "bframes.mpg") &&
          ffmpeg(moving + tone + "-c:v mpeg2video -bf 2 -q:v 3 -c:a mp2 -f vob", *folder_ / "program.mpg") &&
          ffmpeg(
              "-f lavfi -i testsrc=s=175x99:r=30:d=2 -f lavfi -i sine=duration=2 -c:v mpeg1video -q:v 4 "
              "-c:a mp2 -ar 22050 -ac 1 -f mpeg",
              *folder_ / "odd.mpg") &&
          ffmpeg("-f lavfi -i sine=duration=1 -c:a mp2 -f mpeg", *folder_ / "sound.mpg") &&
          ffmpeg("-f lavfi -i color=lime:s=160x120:r=25:d=1 -c:v wmv2", *folder_ / "w.wmv");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(have_ffmpeg());
    ASSERT_TRUE(ok_) << "ffmpeg could not make the clips";
  }
  static std::string path(const char* name) { return *folder_ / name; }

  // Opens a file's bytes as a system stream through either reader.
  static std::unique_ptr<Player> open(const char* name, Container container, std::string* why) {
    const Bytes bytes = folder_->read(name);
    kept_.push_back(bytes);
    kiv::video::ByteRange range;
    range.memory = reinterpret_cast<const uint8_t*>(kept_.back().data());
    range.size = kept_.back().size();
    return Player::open_range(range, container, why);
  }

  static TempFolder* folder_;
  static bool ok_;
  static std::deque<Bytes> kept_;  // the players read them in place
};

TempFolder* MpegMovies::folder_ = nullptr;
bool MpegMovies::ok_ = false;
std::deque<Bytes> MpegMovies::kept_;

TEST_F(MpegMovies, OurReaderGivesWhatLibavformatGives) {
  // Every picture libavformat's reader gives comes out of ours too, at the
  // same time with the same pixels; ours gives every picture the clip has.
  // (Where pictures are reordered, libavformat's rewind to the top lands
  // on the second group of pictures: the first twelve are missing there.)
  struct Case {
    const char* name;
    int pictures;
    int rate;
  } cases[] = {{"rb.mpg", 50, 25},      {"av.mpg", 75, 25},  {"bframes.mpg", 75, 25},
               {"program.mpg", 75, 25}, {"odd.mpg", 60, 30}, {"eight.mpg", 200, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto theirs = open(c.name, Container::kMpegThroughLibavformat, &why);
    ASSERT_TRUE(theirs) << why;
    auto ours = open(c.name, Container::kMpeg, &why);
    ASSERT_TRUE(ours) << why;
    EXPECT_EQ(theirs->width(), ours->width());
    EXPECT_EQ(theirs->height(), ours->height());
    EXPECT_EQ(theirs->has_sound(), ours->has_sound());
    EXPECT_NEAR(theirs->duration_ms(), ours->duration_ms(), 1000 / c.rate);
    std::vector<Picture> want, got;
    const int count = theirs->decode_all(nullptr, &want);
    EXPECT_GE(count, c.pictures - 12);
    ASSERT_EQ(c.pictures, ours->decode_all(nullptr, &got));
    std::map<int64_t, const Picture*> by_time;
    // Times count from the first stamp of either stream: the sound may
    // start a little before the pictures.
    EXPECT_GE(got[0].time_ms, 0);
    EXPECT_LT(got[0].time_ms, 1000 / c.rate);
    for (int i = 0; i < c.pictures; ++i) {
      EXPECT_NEAR(i * 1000 / c.rate, got[i].time_ms - got[0].time_ms, 1) << i;
      by_time[got[i].time_ms] = &got[i];
    }
    for (const Picture& w : want) {
      SCOPED_TRACE(w.time_ms);
      const auto twin = by_time.find(w.time_ms);
      ASSERT_NE(by_time.end(), twin);
      ASSERT_TRUE(w.pixels == twin->second->pixels);
    }
  }
}

TEST_F(MpegMovies, StartsInTheMiddleAndPastTheEnd) {
  // Eight seconds of colours: a start 5.5 s in shows the sixth colour
  // first, found by a byte seek (and through the top when the seek lands
  // late or finds no picture to start from); a start past the end shows
  // nothing and ends.
  for (const Container container : {Container::kMpeg, Container::kMpegThroughLibavformat}) {
    SCOPED_TRACE(static_cast<int>(container));
    std::string why;
    auto p = open("eight.mpg", container, &why);
    ASSERT_TRUE(p) << why;
    p->set_strict(true);
    std::vector<uint32_t> picture(160 * 120);
    for (const int64_t from : {5500, 2500, 7700}) {
      SCOPED_TRACE(from);
      ASSERT_TRUE(p->start(from, 0, false));
      ASSERT_TRUE(p->update(0, picture.data(), 160));
      EXPECT_EQ("rgbwrgbw"[from / 1000], colour_name(picture[160 * 60 + 80]));
      EXPECT_EQ(from, p->position_ms());
      ASSERT_TRUE(p->update(200, picture.data(), 160));
      EXPECT_EQ("rgbwrgbw"[(from + 200) / 1000], colour_name(picture[160 * 60 + 80]));
    }
    ASSERT_TRUE(p->start(20000, 0, false));
    bool shown = false;
    for (uint32_t t = 0; t <= 1000 && !p->ended(); t += 100) shown |= p->update(t, picture.data(), 160);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(p->ended());
    p->stop();
  }
}

TEST_F(MpegMovies, StreamsWithoutPicturesAreRefused) {
  const Bytes good = folder_->read("rb.mpg");
  // The clip's packets of sound alone, kept in their packs.
  Bytes sound_only = good;
  for (size_t i = 0; i + 6 <= sound_only.size(); ++i)
    if (sound_only.compare(i, 4, Bytes("\0\0\1\xE0", 4)) == 0) sound_only[i + 3] = '\xBE';
  folder_->write("sound_only.mpg", sound_only);
  Bytes no_header = good;
  for (size_t i = 0; i + 4 <= no_header.size(); ++i)
    if (no_header.compare(i, 4, Bytes("\0\0\1\xB3", 4)) == 0) no_header[i + 3] = '\xB2';
  folder_->write("no_header.mpg", no_header);
  for (const char* name : {"sound.mpg", "sound_only.mpg", "no_header.mpg"}) {
    SCOPED_TRACE(name);
    std::string why;
    EXPECT_FALSE(open(name, Container::kMpeg, &why));
    EXPECT_EQ("Video : Load \n", why);
  }
}

// libavformat is left unloaded until a Windows Media movie needs it. In a
// process of its own (the death test's child runs this test alone), as
// other tests here load it.
TEST_F(MpegMovies, SystemStreamsPlayWithoutLibavformat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto loaded = [] { return dlopen(kiv::video::avformat_soname(), RTLD_NOW | RTLD_NOLOAD) != nullptr; };
        std::string why;
        auto p = Player::open_file(path("av.mpg").c_str(), &why);
        if (!p || p->decode_all(nullptr) < 50) std::_Exit(3);
        if (loaded()) std::_Exit(1);
        p.reset();
        auto w = Player::open_file(path("w.wmv").c_str(), &why);
        if (!w || !loaded()) std::_Exit(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
