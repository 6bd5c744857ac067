// Movies through the FFmpeg player: clips made at test time with the ffmpeg
// command, read through the file lookup (loose and archive members), shown
// by movie sprites and full screen on the software device with a virtual
// frame clock, and damaged files refused or ended without a crash or hang.
#include "video/video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "format/pac.h"
#include "input/input.h"
#include "render_support.h"
#include "support/colour_clips.h"
#include "support/temp_folder.h"
#include "video/player.h"

namespace {

using kiv::video::Player;
using render_test::Kind;
using render_test::Scene;
using rovel_test::colour_clip;
using rovel_test::colour_name;
using rovel_test::ffmpeg;
using rovel_test::have_ffmpeg;
using rovel_test::TempFolder;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Movies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_ffmpeg()) return;
    folder_ = new TempFolder("movies");
    ok_ = colour_clip(*folder_ / "rb.mpg", {"red", "blue"}, false) &&
          colour_clip(*folder_ / "quiet.mpg", {"red", "blue"}, true) &&
          colour_clip(*folder_ / "four.mpg", {"red", "lime", "blue", "white"}, true) &&
          ffmpeg("-f lavfi -i color=lime:s=160x120:r=25:d=1 -f lavfi -i sine=d=1 -c:v wmv2 -c:a wmav2",
                 *folder_ / "w.wmv");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(have_ffmpeg());
    ASSERT_TRUE(ok_) << "ffmpeg could not make the clips";
    // A virtual frame clock: every run shows the same pictures.
    kiv::clock_set_fixed(1, 0);
    kiv::frame_clock_set(0);
  }
  void TearDown() override {
    kiv::video_destroy();
    kiv::clock_set_fixed(0, 0);
  }
  static std::string path(const char* name) { return *folder_ / name; }

  static TempFolder* folder_;
  static bool ok_;
};

TempFolder* Movies::folder_ = nullptr;
bool Movies::ok_ = false;

TEST_F(Movies, PlayerReadsSizeLengthSoundAndEveryFrame) {
  struct Case {
    const char* name;
    bool sound;
    int frames;
  } cases[] = {{"rb.mpg", true, 50}, {"quiet.mpg", false, 50}, {"four.mpg", false, 100}, {"w.wmv", true, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto p = Player::open_file(path(c.name).c_str(), &why);
    ASSERT_TRUE(p) << why;
    EXPECT_EQ(160, p->width());
    EXPECT_EQ(120, p->height());
    EXPECT_EQ(c.sound, p->has_sound());
    EXPECT_NEAR(c.frames * 40, p->duration_ms(), 100);
    int64_t last = -1;
    EXPECT_EQ(c.frames, p->decode_all(&last));
    EXPECT_NEAR((c.frames - 1) * 40, last, 50);
  }
}

TEST_F(Movies, NamesThatAreNotMoviesOrMissingFailAtOnce) {
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Player::open_file(path("nosuch.mpg").c_str(), &why));
  EXPECT_EQ(kiv::video::kMissingFile, why);
  EXPECT_FALSE(Player::open_file(path("rb.avi").c_str(), &why));
  EXPECT_FALSE(Player::open_file(path("rb").c_str(), &why));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  EXPECT_EQ(nullptr, KivMSpriteLoad(scene.list(), path("nosuch.mpg").c_str(), 10));
  EXPECT_EQ(0, KivVideoPlay(path("rb.avi").c_str(), 1));
  // Windows Media plays only as allowed by the start parameters, which a
  // library without a window does not have.
  EXPECT_EQ(0, KivVideoPlay(path("w.wmv").c_str(), 1));
}

TEST_F(Movies, DamagedFilesAreRefusedOrEndWithoutACrash) {
  const std::string good = read_file(path("rb.mpg"));
  ASSERT_GT(good.size(), 4096u);
  std::string flipped = good;
  for (size_t i = 64; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::pair<const char*, std::string> cases[] = {{"half.mpg", good.substr(0, good.size() / 2)},
                                                       {"head.mpg", good.substr(0, 100)},
                                                       {"empty.mpg", ""},
                                                       {"flipped.mpg", flipped},
                                                       {"noise.mpg", noise},
                                                       {"mpg.wmv", good}};
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    folder_->write(name, bytes);
    std::string why;
    auto p = Player::open_file(path(name).c_str(), &why);
    if (p) {
      EXPECT_GE(p->decode_all(nullptr), 0);
    } else {
      EXPECT_FALSE(why.empty());
    }
    // The sprite form plays whatever decodes to its end.
    KivSprite* s = KivMSpriteLoad(scene.list(), path(name).c_str(), 10);
    if (!s) continue;
    ASSERT_EQ(1, KivMSpritePlay(s, 0));
    for (uint32_t t = 0; t <= 4000 && KivMSpriteGetState(s) == 1; t += 100) {
      kiv::frame_clock_set(t);
      scene.frame();
    }
    EXPECT_EQ(6, KivMSpriteGetState(s));
    KivSpriteRelease(scene.list(), s);
  }
}

TEST_F(Movies, SpriteShowsTheFrameOfItsClockAndEnds) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  KivSprite* s = KivMSpriteLoad(scene.list(), path("rb.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  EXPECT_EQ(1, KivMSpriteCheck(s));
  EXPECT_EQ(0, KivMSpriteGetState(s));
  EXPECT_EQ(160, KivSpriteGetWidth(s));
  KivSpriteSetPos(s, 100, 50, 0);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  std::string seen;
  for (uint32_t t = 0; t <= 2400; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 500 == 0) seen += colour_name(scene.at(f, 180, 110));
    if (t == 500) {
      const uint32_t p = scene.at(f, 180, 110);
      EXPECT_EQ(0xFFu, p >> 24);
    }
  }
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ('r', seen[1]) << seen;  // 0.5 s
  EXPECT_EQ('b', seen[3]) << seen;  // 1.5 s
  EXPECT_EQ(6, KivMSpriteGetState(s));
  EXPECT_TRUE(KivMSpriteGetState(s) & 4);
  // A locked sprite keeps its picture; Check tells a plain sprite apart.
  KivSprite* plain = scene.block(8, 8, 0xFF00FF00, 0, 0);
  EXPECT_EQ(0, KivMSpriteCheck(plain));
  EXPECT_EQ(0, KivMSpriteLock(plain));
  EXPECT_EQ(0, KivMSpriteGetState(nullptr));
  KivSpriteRelease(scene.list(), s);
}

// Both devices show the movie's pictures in the sprite, scaled like any
// sprite's, and the full-screen movie over the whole screen.
class MoviesOnDevices : public Movies, public ::testing::WithParamInterface<Kind> {};

TEST_P(MoviesOnDevices, SpriteAndFullScreenShowTheClipsColours) {
  Scene scene(GetParam());
  ASSERT_TRUE(scene.ok());
  KivSprite* s = KivMSpriteLoad(scene.list(), path("four.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  KivSpriteSetPos(s, 400, 300, 0);
  KivSpriteSetScale(s, 2.0f);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  std::string seen;
  for (uint32_t t = 0; t <= 3500; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 1000 == 500) seen += colour_name(scene.at(f, 480, 360));
  }
  EXPECT_EQ("rgbw", seen);
  KivSpriteRelease(scene.list(), s);
  ASSERT_EQ(1, KivVideoPlay(path("rb.mpg").c_str(), 1));
  kiv::frame_clock_set(4000);
  kiv::video_present(scene.device());
  kiv::frame_clock_set(4500);
  kiv::video_present(scene.device());
  const auto f = scene.capture();
  EXPECT_EQ('r', colour_name(scene.at(f, 3, 3)));
  EXPECT_EQ('r', colour_name(scene.at(f, 1276, 716)));
}

INSTANTIATE_TEST_SUITE_P(Devices, MoviesOnDevices, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

TEST_F(Movies, LoopingSpriteReplaysBetweenItsLoopPoints) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  KivSprite* s = KivMSpriteLoad(scene.list(), path("four.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpriteSetLoopPoint(s, 1000, 3000));
  ASSERT_EQ(1, KivMSpritePlay(s, 1));
  std::string seen;
  for (uint32_t t = 0; t <= 7000; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 1000 == 500) seen += colour_name(scene.at(f, 80, 60));
  }
  // red, green, blue, then green and blue again and again; never white.
  EXPECT_EQ("rgbgbgb", seen);
  EXPECT_EQ(1, KivMSpriteGetState(s));
  // Turning the loop off lets it run to the loop's end, where it ends: the
  // part after the loop (white) never shows.
  KivMSpriteSetLoop(s, 0);
  seen.clear();
  uint32_t ended_at = 0;
  for (uint32_t t = 7100; t <= 11000; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 1000 == 500) seen += colour_name(scene.at(f, 80, 60));
    if (!ended_at && KivMSpriteGetState(s) == 6) ended_at = t;
  }
  EXPECT_EQ("gbbb", seen) << "green, blue, then blue held";
  EXPECT_EQ(6, KivMSpriteGetState(s));
  EXPECT_GE(ended_at, 9000u);
  EXPECT_LE(ended_at, 9200u) << "it ended at the movie's end, past the loop";

  // Loop points that end where they start, or before, are refused and the
  // old ones stay; played again from the start, the movie runs to its own
  // end without looping.
  struct Refused {
    int start, end;
  };
  for (const Refused& r : {Refused{2000, 2000}, Refused{3000, 1000}, Refused{5000, 0}}) {
    SCOPED_TRACE(std::to_string(r.start) + "-" + std::to_string(r.end));
    EXPECT_EQ(0, KivMSpriteSetLoopPoint(s, r.start, r.end));
  }
  kiv::frame_clock_set(20000);
  ASSERT_EQ(1, KivMSpritePlay(s, 1));
  seen.clear();
  for (uint32_t t = 20000; t <= 27000; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 1000 == 500) seen += colour_name(scene.at(f, 80, 60));
  }
  EXPECT_EQ("rgbgbgb", seen) << "the loop 1000-3000 still holds";
  KivMSpriteSetLoop(s, 0);
  ASSERT_EQ(1, KivMSpriteStop(s));
  KivSpriteRelease(scene.list(), s);

  // A movie that never looped plays to its end with the loop off.
  s = KivMSpriteLoad(scene.list(), path("four.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpriteSetLoopPoint(s, 1000, 3000));
  kiv::frame_clock_set(30000);
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  seen.clear();
  for (uint32_t t = 30000; t <= 35000; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t % 1000 == 500) seen += colour_name(scene.at(f, 80, 60));
  }
  EXPECT_EQ("rgbww", seen);
  EXPECT_EQ(6, KivMSpriteGetState(s));
  KivSpriteRelease(scene.list(), s);
}

TEST_F(Movies, StopHoldsThePictureAndPlayGoesOnFromThere) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  KivSprite* s = KivMSpriteLoad(scene.list(), path("four.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  uint32_t t = 0;
  auto run_to = [&](uint32_t end) {
    std::vector<uint32_t> f;
    for (; t <= end; t += 100) {
      kiv::frame_clock_set(t);
      f = scene.frame();
    }
    return colour_name(scene.at(f, 80, 60));
  };
  EXPECT_EQ('g', run_to(1500));
  ASSERT_EQ(1, KivMSpriteStop(s));
  EXPECT_EQ(2, KivMSpriteGetState(s));
  EXPECT_EQ('g', run_to(5000));  // stopped: the picture stays
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  EXPECT_EQ('b', run_to(6000));  // 1.5 s + 1 s into the clip
  KivSpriteRelease(scene.list(), s);
}

TEST_F(Movies, ArchiveMemberPlaysLikeTheLooseFile) {
  std::vector<rovel::format::PacMember> members = {{"PAD.BIN", std::string(1234, 'x')},
                                                   {"MOVIE.MPG", read_file(path("rb.mpg"))}};
  std::string archive, error;
  ASSERT_TRUE(rovel::format::pac_build(members, &archive, &error)) << error;
  TempFolder pac("moviepac");
  pac.write("data.pac", archive);
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  KivSprite* s = KivMSpriteLoad(scene.list(), (pac / "data/movie.mpg").c_str(), 10);
  ASSERT_TRUE(s);
  KivSpriteViewCtrl(s, 1);
  ASSERT_EQ(1, KivMSpritePlay(s, 0));
  std::string seen;
  for (uint32_t t = 0; t <= 1500; t += 100) {
    kiv::frame_clock_set(t);
    const auto f = scene.frame();
    if (t == 500 || t == 1500) seen += colour_name(scene.at(f, 80, 60));
  }
  EXPECT_EQ("rb", seen);
  KivSprite* info = KivMSpriteInfoCreate((pac / "data/movie.mpg").c_str(), 0, 0, 3);
  ASSERT_TRUE(info);
  KivSpriteInfo i{};
  KivSpriteGetInfo(info, &i);
  EXPECT_EQ(160, i.width);
  EXPECT_EQ(120, i.height);
  KivSpriteRelease(nullptr, info);
  KivSpriteRelease(scene.list(), s);
}

TEST_F(Movies, FullScreenMovieFillsTheScreenAndSkipsWithAFade) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  ASSERT_EQ(1, KivVideoPlay(path("rb.mpg").c_str(), 0));
  auto at = [&](uint32_t t) {
    kiv::frame_clock_set(t);
    kiv::video_present(scene.device());
    return scene.capture();
  };
  std::vector<uint32_t> f = at(500);
  EXPECT_EQ('r', colour_name(scene.at(f, 10, 10)));
  EXPECT_EQ('r', colour_name(scene.at(f, 1270, 710)));
  f = at(1500);
  EXPECT_EQ('b', colour_name(scene.at(f, 640, 360)));
  for (uint32_t t = 1600; t <= 2600; t += 100) at(t);
  EXPECT_EQ(0, KivVideoPlay(path("rb.avi").c_str(), 0));

  // Skip mode 0: Space is not a skip key, Escape is; effects on, so the
  // picture fades over a second before the movie ends.
  ASSERT_EQ(1, KivVideoPlay(path("quiet.mpg").c_str(), 0));
  at(3000);
  KivInputSetKeyPush(kiv::kKeySpace);
  f = at(3100);
  KivInputClear();
  EXPECT_EQ('r', colour_name(scene.at(f, 640, 360)));
  KivInputSetKeyPush(kiv::kKeyEscape);
  at(3200);
  KivInputClear();
  f = at(3700);
  // The movie is blue by now (it started at 2.6 s), at half strength.
  EXPECT_NEAR(127, scene.at(f, 640, 360) & 0xFF, 20) << "half way through the fade";
  EXPECT_LT((scene.at(f, 640, 360) >> 16) & 0xFF, 30);
  at(4300);  // the fade is over: the movie has ended
  EXPECT_EQ(1, kiv::video_present(scene.device()));
  // A new movie can start; it would not if the old one still held the screen.
  ASSERT_EQ(1, KivVideoPlay(path("quiet.mpg").c_str(), 1));
  f = at(4800);
  EXPECT_EQ('r', colour_name(scene.at(f, 640, 360)));
}

}  // namespace
