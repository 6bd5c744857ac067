// Whole games on the real clock (the "realtime" lane): what the harness's
// fixed frame clock hides. A movie's pace, a sound's length and the frame
// rate after a skip are timed twice: by the script (get_time around the
// command, in 10 ms ticks) and by the test's own clock around the whole run.
// The tolerances hold on a loaded two-core machine and under the address
// sanitizer: 12 % and a frame or two either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "support/colour_clips.h"
#include "support/disk_capture.h"
#include "support/display.h"
#include "support/own_screen.h"
#include "support/scenario_game.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using rovel_test::Game;
using rovel_test::Result;

constexpr double kSlack = 0.12;  // of the expected time, late
constexpr int kFrameMs = 34;     // two frames, early or late
// Where the backlog test's favourite icon shows.
constexpr int kIconX = 700, kIconY = 544;

struct RealRun {
  Result result;
  std::vector<int32_t> memory;
  double wall_ms = 0;  // the test's clock around the whole run
};

// Runs the game on the real clock until its script ends it (game_end); the
// frame limit only stops a game that hangs.
RealRun run_real_clock(Game& game, const std::string& source,
                       const std::map<std::string, std::string>& env = {}, const std::string& input = "") {
  RealRun run;
  rovel_test::install_program(game, source + "\n" + rovel_test::kFramesProc);
  if (::testing::Test::HasFatalFailure()) return run;
  game.automation(input + "quit 3000\n");
  const auto start = std::chrono::steady_clock::now();
  run.result = game.run({"/DIB"}, "no", env);
  run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.memory = rovel_test::system_memory(game);
  return run;
}

// The clips: two seconds of red then two of blue, silent or with a tone of
// the given layout and rate, played with or without an audio device.
struct MovieCase {
  const char* name;
  int channels;  // 0: no sound track
  int rate;
  const char* driver;  // SDL_AUDIODRIVER; "none" names no driver there is
};

const MovieCase kMovieCases[] = {
    {"Silent", 0, 0, "dummy"},
    {"Mono22050", 1, 22050, "dummy"},
    {"Stereo44100", 2, 44100, "dummy"},
    {"Stereo48000", 2, 48000, "dummy"},
    {"Mono48000OnTheDiskDriver", 1, 48000, "disk"},
    {"Stereo44100WithoutADevice", 2, 44100, "none"},
};

void PrintTo(const MovieCase& c, std::ostream* out) { *out << c.name; }

class MovieRealClock : public ::testing::TestWithParam<MovieCase> {};

// The movie keeps the wall clock whatever its sound, and the script goes on
// when it ends, not before and not seconds after.
TEST_P(MovieRealClock, PlaysInItsOwnLengthOfWallClockTime) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_TRUE(rovel_test::have_ffmpeg());
  const MovieCase& c = GetParam();
  Game game;
  std::string inputs = "-f lavfi -i color=red:s=160x120:r=25:d=2 -f lavfi -i color=blue:s=160x120:r=25:d=2 ";
  std::string maps = "-filter_complex \"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" ";
  if (c.channels > 0) {
    inputs += "-f lavfi -i sine=frequency=440:duration=4 ";
    maps += "-map 2:a -c:a mp2 -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels) + " ";
  }
  ASSERT_TRUE(
      rovel_test::ffmpeg(inputs + maps + "-c:v mpeg1video -q:v 2 -f mpeg", game.folder() + "/data/CLIP.mpg"));
  std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", c.driver}};
  if (std::string(c.driver) == "disk") env["SDL_DISKAUDIOFILE"] = game.root() + "/out.raw";
  const RealRun run = run_real_clock(game, R"(
.entry main
main:   get_time -> R1
        mov S[1], R1
        movie_play @CLIP, 0
        get_time -> R1
        mov S[2], R1
        game_end
)",
                                     env);
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  ASSERT_EQ(run.memory.size(), 1024u);
  ASSERT_GT(run.memory[2], 0) << "the movie never ended: " << run.result.err;
  const int played = (run.memory[2] - run.memory[1]) * 10;
  EXPECT_GE(played, 4000 - kFrameMs) << run.result.err;
  EXPECT_LE(played, 4000 * (1 + kSlack) + kFrameMs) << run.result.err;
  // The game's clock is the wall clock: the run took the movie's length and
  // less than the movie's length more (start-up and shutdown).
  EXPECT_GE(run.wall_ms, 4000 - kFrameMs);
  EXPECT_LE(run.wall_ms, 2 * 4000 * (1 + kSlack));
}

INSTANTIATE_TEST_SUITE_P(Clips, MovieRealClock, ::testing::ValuesIn(kMovieCases),
                         [](const ::testing::TestParamInfo<MovieCase>& info) {
                           return std::string(info.param.name);
                         });

// The window as the X server shows it (not the frame the game composed):
// the colour names of the centre pixel of the game's window, read every
// 40 ms while the game runs, repeats left out.
std::string window_colours(const rovel_test::OwnScreen& screen, Game& game, pid_t pid, Result* result) {
  // The window goes away while it is read at the end: no read then.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(screen.display().c_str());
  std::string seen;
  Window game_window = 0;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (display && !game_window) {
      Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
          XWindowAttributes a{};
          if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
              a.width == 1280 && a.height == 720)
            game_window = children[i];
        }
        if (children) XFree(children);
      }
    }
    if (game_window) {
      XImage* image = XGetImage(display, game_window, 640, 360, 1, 1, AllPlanes, ZPixmap);
      if (image) {
        const char c = rovel_test::colour_name(static_cast<uint32_t>(XGetPixel(image, 0, 0)));
        if (seen.empty() || seen.back() != c) seen += c;
        XDestroyImage(image);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  if (display) XCloseDisplay(display);
  result->err = rovel_test::read_file(game.root() + "/stderr0.txt");
  return seen;
}

// What comes before a full-screen movie: the frame that starts it may be
// one in which the player hurried (a click, Ctrl held, skip mode on).
struct HurriedMovie {
  const char* name;
  const char* before;      // script before movie_play
  const char* automation;  // the player
};

const HurriedMovie kHurriedMovies[] = {
    {"AClick", "        wait_click 10000\n",
     "at 30 mouse move 640 360\nat 31 mouse down left\nat 32 mouse up left\n"},
    {"CtrlHeld", "        gosub frames, 40\n", "at 20 key down Ctrl\n"},
    {"SkipMode", "        set_skip_unread 1\n        skip_set 1\n        gosub frames, 20\n", ""},
};

void PrintTo(const HurriedMovie& c, std::ostream* out) { *out << c.name; }

class HurriedMovieRealClock : public ::testing::TestWithParam<HurriedMovie> {};

// The movie is shown in the window whatever the player did before it: two
// seconds of red, then two of blue.
TEST_P(HurriedMovieRealClock, TheWindowShowsTheMovie) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_TRUE(rovel_test::have_ffmpeg());
  const HurriedMovie& c = GetParam();
  Game game;
  ASSERT_TRUE(
      rovel_test::colour_clip(game.folder() + "/data/CLIP.mpg", {"red", "red", "blue", "blue"}, true));
  rovel_test::install_program(
      game,
      std::string(".entry main\nmain:   text_init 24, 100, 500, 600, 150, 100, 460, 0\n") + c.before + R"(
        get_time -> R1
        mov S[1], R1
        movie_play @CLIP, 0
        game_end
)" + rovel_test::kFramesProc);
  game.automation(std::string(c.automation) + "report " + game.report_path() + "\nquit 3000\n");
  rovel_test::OwnScreen screen(1920, 1080, false);
  ASSERT_TRUE(screen.ready());
  const pid_t pid = game.start({game.folder(), "/DIB"}, "no", rovel_test::kBin + "/Rovel",
                               {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", screen.display()}});
  Result result;
  const std::string seen = window_colours(screen, game, pid, &result);
  ASSERT_EQ(result.code, 0) << result.err;
  const size_t red = seen.find('r');
  EXPECT_NE(red, std::string::npos) << "the window showed " << seen;
  EXPECT_NE(seen.find('b', red == std::string::npos ? 0 : red), std::string::npos)
      << "the window showed " << seen;
  // While it plays nothing is hurried: frames come at their rate.
  const std::vector<int32_t> memory = rovel_test::system_memory(game);
  ASSERT_EQ(memory.size(), 1024u);
  auto report = game.report();
  const double seconds = (std::stod(report["clock"]) - memory[1] * 10.0) / 1000.0;
  EXPECT_LT(std::atoi(report["frames"].c_str()) / seconds, 150)
      << seconds << " s, " << report["frames"] << " frames";
}

INSTANTIATE_TEST_SUITE_P(Before, HurriedMovieRealClock, ::testing::ValuesIn(kHurriedMovies),
                         [](const ::testing::TestParamInfo<HurriedMovie>& info) {
                           return std::string(info.param.name);
                         });

// The player hurries while nothing can move on: a choice or a button menu
// waits for them, or the window is in the background with tasks stopped.
struct Standstill {
  const char* name;
  const char* hurry;       // script that turns skip mode on, or nothing
  const char* wait;        // where the script then stands
  const char* automation;  // the player
  const char* switches;
};

const char* const kChoice = R"(
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0x123456
        select 0
        select_item "One", &one, 520, 200, 3, 0
        select_item "Two", &one, 520, 300, 3, 0
        end_select
one:    game_end
)";
const char* const kMoving = "moving: wait_frame\n        wait_frame\n        jmp moving\n";
const char* const kSkipOn = "        set_skip_unread 1\n        skip_set 1\n";

const Standstill kStandstills[] = {
    {"SkipModeAtAChoice", kSkipOn, kChoice, "", "/DIB"},
    {"CtrlHeldAtAChoice", "", kChoice, "at 5 key down Ctrl\n", "/DIB"},
    {"SkipModeInAButtonMenu", kSkipOn, "menu:   wait_frame\n        jmp menu\n", "", "/DIB"},
    // The script moved on in every frame until the window went to the back.
    {"SkipModeInAnInactiveWindow", kSkipOn, kMoving, "at 20 focus lost\n", "/DIB/NA"},
    {"CtrlHeldInAnInactiveWindow", "", kMoving, "at 5 key down Ctrl\nat 20 focus lost\n", "/DIB/NA"},
};

void PrintTo(const Standstill& c, std::ostream* out) { *out << c.name; }

class StandstillRealClock : public ::testing::TestWithParam<Standstill> {};

// Nothing moves, so frames keep their rate: about sixty a second, not the
// thousands of a loop that never sleeps (nor the thousand of one that only
// pauses a millisecond).
TEST_P(StandstillRealClock, FramesKeepTheirRate) {
  ASSERT_TRUE(rovel_test::have_x_display());
  const Standstill& c = GetParam();
  Game game;
  rovel::format::Picture sheet(240, 80);
  for (uint32_t& p : sheet.pixels) p = 0xFF808080u;
  rovel::format::GeOptions options;
  options.cell_width = 240;
  options.cell_height = 40;
  std::string bytes, error;
  ASSERT_TRUE(rovel::format::ge_encode(sheet, options, &bytes, &error)) << error;
  game.write("data/BASE.pgd", bytes);
  constexpr int kFrames = 150;
  rovel_test::install_program(
      game, std::string(".entry main\nmain:   text_init 24, 100, 500, 600, 150, 100, 460, 0\n") + c.hurry +
                "        get_time -> R1\n        mov S[1], R1\n" + c.wait + rovel_test::kFramesProc);
  game.automation(std::string(c.automation) + "report " + game.report_path() + "\nquit " +
                  std::to_string(kFrames) + "\n");
  const Result result = game.run({c.switches}, "no", {{"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(result.code, 0) << result.err;
  const std::vector<int32_t> memory = rovel_test::system_memory(game);
  ASSERT_EQ(memory.size(), 1024u);
  auto report = game.report();
  const int frames = std::atoi(report["frames"].c_str());
  ASSERT_GE(frames, kFrames) << result.err;
  // The script stands still from a few frames after the start.
  const double seconds = (std::stod(report["clock"]) - memory[1] * 10.0) / 1000.0;
  const double rate = (frames - 10) / seconds;
  EXPECT_LT(rate, 150) << (frames - 10) << " frames in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, StandstillRealClock, ::testing::ValuesIn(kStandstills),
                         [](const ::testing::TestParamInfo<Standstill>& info) {
                           return std::string(info.param.name);
                         });

// A 1.5 s tone lasts 1.5 s in what the speaker is given and 1.5 s on the
// wall clock: se_wait lets the script go on when the tone has been played.
TEST(SoundRealClock, AToneLastsItsLengthInTheStreamAndOnTheWallClock) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  game.write("data/TONE.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 1.5, 0.5)));
  const std::string capture = game.root() + "/out.raw";
  const RealRun run = run_real_clock(game, R"(
.entry main
main:   set_master_volume 100
        se_set_volume 100, 0
        gosub frames, 10
        get_time -> R1
        mov S[1], R1
        se_play_ex 0, @TONE, 0, 0, 0
        se_wait 0
        get_time -> R1
        mov S[2], R1
        gosub frames, 20
        game_end
)",
                                     {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  ASSERT_EQ(run.memory.size(), 1024u);
  const int waited = (run.memory[2] - run.memory[1]) * 10;
  EXPECT_GE(waited, 1500 - kFrameMs) << run.result.err;
  EXPECT_LE(waited, 1500 * (1 + kSlack) + kFrameMs) << run.result.err;
  // In the stream: one burst of the tone's length, to a window either side.
  const std::vector<double> l = rovel_test::capture_levels(capture);
  ASSERT_FALSE(l.empty()) << "nothing was played";
  const double loudest = *std::max_element(l.begin(), l.end());
  ASSERT_GT(loudest, 1000) << "the tone was never heard";
  const auto first = std::find_if(l.begin(), l.end(), [&](double v) { return v > loudest / 3; });
  const auto last = std::find_if(l.rbegin(), l.rend(), [&](double v) { return v > loudest / 3; }).base();
  EXPECT_NEAR((last - first) * 10, 1500, 20);
  // And the stream the device took is as long as the wall clock says it
  // played: a device that takes sound faster or slower than it plays would
  // make the tone's length there mean nothing.
  EXPECT_NEAR(l.size() * 10.0, run.wall_ms, run.wall_ms * kSlack + 500);
}

// A skip runs faster than one message a frame, and afterwards the frames
// come at their rate again: sixty frames take sixty times the 16 ms frame,
// neither spinning (a busy loop) nor dragging.
TEST(SkipRealClock, FramesComeAtTheirRateAfterASkip) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  std::string source = ".entry main\nmain:   text_init 24, 100, 500, 600, 150, 100, 460, 0\n";
  source += "        text_set_speed 0\n        set_skip_unread 1\n        gosub frames, 5\n";
  source += "        get_time -> R1\n        mov S[1], R1\n        skip_set 1\n";
  for (int i = 0; i < 100; ++i)
    source += "        text none, none, \"" + std::string(reinterpret_cast<const char*>(u8"メッセージ")) +
              "\", 0\n";
  source += R"(
        skip_set 0
        get_time -> R1
        mov S[2], R1
        gosub frames, 10
        get_time -> R1
        mov S[3], R1
        gosub frames, 60
        get_time -> R1
        mov S[4], R1
        game_end
)";
  const RealRun run = run_real_clock(game, source);
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  ASSERT_EQ(run.memory.size(), 1024u);
  ASSERT_GT(run.memory[4], 0) << run.result.err;
  const int skipped = (run.memory[2] - run.memory[1]) * 10;
  EXPECT_LT(skipped, 100 * 16) << "a hundred messages skipped no faster than one a frame";
  const int sixty = (run.memory[4] - run.memory[3]) * 10;
  EXPECT_GE(sixty, 60 * 16 - kFrameMs);
  EXPECT_LE(sixty, 60 * 16 * (1 + kSlack) + kFrameMs);
}

// The backlog's favourite icon under a resting pointer: its hover sound
// plays once when the pointer comes onto it, not again on every frame it
// stays, and once more when it comes back after leaving. Heard through the
// disk driver: two bursts, each the sound's own 150 ms, where a sound
// started again every frame would sound for as long as the pointer rests.
// The icon's sounds are the game's setting, not the story's: after a save
// and a load (which resets everything first) the icon is heard the same.
TEST(BacklogRealClock, TheIconsHoverSoundPlaysOncePerEntry) {
  ASSERT_TRUE(rovel_test::have_x_display());
  for (const bool after_a_load : {false, true}) {
    SCOPED_TRACE(after_a_load ? "after a load" : "as set");
    Game game;
    game.write("data/HOVER.wav", rovel::audio::wav_bytes(rovel::audio::tone(1000, 0.15, 0.5)));
    game.write("data/VO01_0001.wav", rovel::audio::wav_bytes(rovel::audio::tone(440, 0.1, 0.01, 8000, 1)));
    // The icon's three looks, 64 x 64 each: normal, hovered, pushed.
    const uint32_t looks[3] = {0xFFE0A020u, 0xFF30C030u, 0xFFC03030u};
    rovel::format::Picture icon(64, 64 * 3);
    for (int y = 0; y < 64 * 3; ++y)
      for (int x = 0; x < 64; ++x) icon.at(x, y) = looks[y / 64];
    rovel::format::GeOptions o;
    o.cell_width = o.cell_height = 64;
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ge_encode(icon, o, &bytes, &error)) << error;
    game.write("data/IC01.pgd", bytes);
    const std::string capture = game.root() + "/out.raw";
    std::string input;
    const auto hold = [&](int from, int to, int x, int y) {
      for (int f = from; f <= to; ++f)
        input += "at " + std::to_string(f) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\n";
    };
    hold(20, 79, kIconX + 32, kIconY + 32);    // about a second on the icon
    hold(80, 109, 1200, 700);                  // away
    hold(110, 139, kIconX + 32, kIconY + 32);  // and back
    input += "at 60 capture " + game.root() + "/hovered.png\n";
    // With the load: the first pass saves at the message and loads it back;
    // the message's save point runs it again, and S[1] sends it on.
    const std::string load = after_a_load ? R"(
        mov R5, S[1]
        jz first, R5
        jmp open
first:  mov S[1], 1
        save 1, 0
        load 1
open:
)"
                                          : "\n";
    const RealRun run = run_real_clock(game, reinterpret_cast<const char*>(u8R"(
.entry main
main:   set_master_volume 100
        se_set_volume 100, 0
        btn_init 0, @HOVER, none
        text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        history_init 0, 0, 0, 30, 0, 0, 10, 0xFFFFFF, 0xFFFF00
        history_voice_init 1, 600, 0
        history_set_sound 0, none
        text_wa @VO01_0001, "なまえ", "いち")") + load + R"(
        voice_stop 0, -1
        history_set_rect 100, 100, 900, 600
        text_hide 0
        history_begin
        mov R1, 0
upd:    history_update
        gosub frames, 1
        add R1, 1
        mov R2, R1
        lt R2, 170
        jz done, R2
        jmp upd
done:   game_end
)",
                                       {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}}, input);
    ASSERT_EQ(run.result.code, 0) << run.result.err;
    rovel::format::Picture hovered;
    ASSERT_TRUE(rovel_test::read_png(game.root() + "/hovered.png", &hovered));
    EXPECT_EQ(hovered.at(kIconX + 32, kIconY + 32), looks[1]) << "the icon shows its hovered look";
    const std::vector<double> l = rovel_test::capture_levels(capture);
    ASSERT_FALSE(l.empty()) << "nothing was played";
    const double loudest = *std::max_element(l.begin(), l.end());
    ASSERT_GT(loudest, 1000) << "the hover sound was never heard";
    std::vector<int> bursts;  // their lengths in ms
    bool on = false;
    for (double v : l) {
      const bool loud = v > loudest / 3;
      if (loud && !on) bursts.push_back(0);
      if (loud) bursts.back() += rovel_test::kCaptureWindowMs;
      on = loud;
    }
    ASSERT_EQ(bursts.size(), 2u);
    for (int ms : bursts) EXPECT_NEAR(ms, 150, 30);
  }
}

}  // namespace
