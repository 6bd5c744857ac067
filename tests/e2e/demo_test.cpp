// The bundled demo game, built from its sources by demo/build.sh and played
// by the real game with the fixed clock and scripted clicks, on both render
// devices. Frames captured at known points are checked against the colours
// of the demo's picture recipes; a real-time run through SDL's disk audio
// driver is checked by the levels of what a speaker would have played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/fixture_cache.h"
#include "support/own_screen.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr uint32_t kTitleGround = 0x141C30;
constexpr uint32_t kTitleMoon = 0xF4E8C8;
constexpr uint32_t kParkGround = 0x5FA858;
constexpr uint32_t kMinaDress = 0xE86A8A;
constexpr uint32_t kKenShirt = 0x3A6AB8;
constexpr uint32_t kMinaSkin = 0xF6D8C0;
constexpr uint32_t kMinaMouth = 0xC04050;
constexpr uint32_t kMinaName = 0xFFC0E0;  // her speaker colour
constexpr uint32_t kKenName = 0xC0E0FF;
constexpr uint32_t kHighlight = 0xFFE080;
constexpr uint32_t kIcon = 0xFFD040;
constexpr uint32_t kChoiceHoverLine = 0xFFD260;  // 0xFFE080 under the hover tint 0xFFF0C0

int channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

bool near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
  }
  return true;
}

// Strictly between two colours in every channel that differs.
bool between(uint32_t pixel, uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int lo = std::min(channel(a, shift), channel(b, shift));
    const int hi = std::max(channel(a, shift), channel(b, shift));
    const int v = channel(pixel, shift);
    if (hi - lo > 20 && (v <= lo + 5 || v >= hi - 5)) return false;
  }
  return true;
}

// Replaces the game folder with the demo, built from its sources (once per
// test run); without its opening movie unless asked, so that the title
// comes at the first frame.
void build_demo(const Game& game, bool opening = false) {
  const std::string variant = opening ? "" : "DEMO_NO_OPENING=1 ";
  const std::string own = game.root() + "/demo";
  const std::string built = rovel_test::cached_folder("demo " + variant, own, [&](const std::string& folder) {
    return std::system((variant + "bash " + ROVEL_SOURCE_DIR + "/demo/build.sh " + folder + " " +
                        rovel_test::kBin + "/rvtool >/dev/null")
                           .c_str()) == 0;
  });
  ASSERT_FALSE(built.empty()) << "demo/build.sh failed";
  std::filesystem::remove_all(game.folder());
  std::filesystem::copy(built, game.folder(), std::filesystem::copy_options::recursive);
}

std::string click(int frame) {
  return "at " + std::to_string(frame) + " mouse down left\nat " + std::to_string(frame + 1) +
         " mouse up left\n";
}

// The pointer placed at (x, y) in every frame from `from` to `to`, so that
// a motion the display server reports of its own accord never lasts.
std::string hold(int from, int to, int x, int y) {
  std::string out;
  for (int f = from; f <= to; ++f)
    out += "at " + std::to_string(f) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\n";
  return out;
}

std::string key(int frame, const std::string& name) {
  return "at " + std::to_string(frame) + " key down " + name + "\nat " + std::to_string(frame + 1) +
         " key up " + name + "\n";
}

// Text the input method commits at `frame`.
std::string typed(int frame, const char8_t* text) {
  return "at " + std::to_string(frame) + " text " + reinterpret_cast<const char*>(text) + "\n";
}

// The hero's name while the park fades in after a start at `frame`: the
// offered name erased and `name` typed in its place; name_entry presses
// Enter as well, 78 frames after the start, once the fade is over.
constexpr int kNameEnter = 78;
std::string name_typed(int frame, const char8_t* name) {
  return key(frame + 10, "Backspace") + key(frame + 12, "Backspace") + typed(frame + 14, name);
}
std::string name_entry(int frame, const char8_t* name) {
  return name_typed(frame, name) + key(frame + kNameEnter, "Enter");
}

// The title menu's start button, clicked at `frame`: the pointer comes onto
// it a little before (its hover sound plays) and stays there. The name the
// story offers is typed again in the entry that follows.
std::string start(int frame) {
  return hold(frame - 6, frame + 1, 640, 430) + click(frame) + name_entry(frame, u8"ケン");
}

// The frames a run captured, by name.
struct Shots {
  std::map<std::string, Picture> frame;

  uint32_t pixel(const std::string& name, int x, int y) { return frame[name].at(x, y) & 0xFFFFFF; }
  // Pixels of a box close to a colour.
  int count(const std::string& name, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += near(pixel(name, x, y), colour, 24);
    return n;
  }
};

// Plays the demo with the input directives of `automation`, capturing the
// frames named, up to frame `quit`.
void play(Game& game, std::string automation, const std::map<int, std::string>& shots, int quit,
          const std::vector<std::string>& args, Shots* out) {
  for (const auto& [frame, name] : shots)
    automation += "at " + std::to_string(frame) + " capture " + game.root() + "/" + name + ".png\n";
  game.automation(automation + "quit " + std::to_string(quit) + "\n");
  const Result r = game.run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& [at, name] : shots)
    ASSERT_TRUE(rovel_test::read_png(game.root() + "/" + name + ".png", &out->frame[name])) << name;
}

class DemoGame : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // An X display, or a Wayland one (scripts/wayland_test.sh).
    ASSERT_TRUE(rovel_test::have_display());
  }
};

TEST_P(DemoGame, TwoVisitsWithFadesAWipeMessagesSkipAndAuto) {
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));

  // First visit. Clicks: 61 leaves the title (the park fades in over 1 s); a
  // later one either ends a message's click wait or, when it lands before the
  // wait has begun, does nothing for the story; 800 ends Mina's first line at
  // the shrine and the choice comes. Down at 810 puts the cursor (and the
  // pointer) on its first item, Enter at 820 takes it: Ken's line of that
  // way, ended by 900; 1000 ends the last line and the title comes back.
  // Second visit: 1100 leaves the title; Tab at 1220, on Mina's first line
  // (read), switches skip mode on: the read lines and the walk to the shrine
  // pass at once, and skip mode stops at Ken's new line, unread. Z at 1300
  // switches auto mode on: the new lines and the last one go by without a
  // click, and the title comes back and waits.
  const std::map<int, std::string> shots = {
      {10, "star"},        {30, "title"},      {55, "star_dim"},     {58, "menu_hover"},   {92, "fade"},
      {300, "message"},    {356, "sliding"},   {380, "both"},        {580, "wipe"},        {815, "choice"},
      {890, "apple"},      {960, "smile"},     {1210, "read"},       {1240, "skipped"},    {1295, "stopped"},
      {1400, "auto_mina"}, {1510, "auto_ken"}, {1600, "auto_smile"}, {1800, "title_again"}};
  std::string automation = "clock 16\n";
  for (int at : {240, 340, 440, 540, 740, 800, 900, 1000}) automation += click(at);
  automation += start(61) + start(1100);
  automation += key(810, "Down") + key(820, "Enter") + key(1220, "Tab") + key(1300, "Z");
  const std::string device = GetParam();
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 1810,
                               device.empty() ? std::vector<std::string>{} : std::vector<std::string>{device},
                               &shot));
  auto pixel = [&](const std::string& name, int x, int y) { return shot.pixel(name, x, y); };
  auto count = [&](const std::string& name, int x0, int y0, int x1, int y1, uint32_t colour) {
    return shot.count(name, x0, y0, x1, y1, colour);
  };
  EXPECT_TRUE(near(pixel("title", 1000, 180), kTitleMoon));
  EXPECT_TRUE(near(pixel("title", 100, 650), kTitleGround));
  // The title menu: the start button's frame lines turn to the highlight
  // colour while the pointer is on it.
  EXPECT_FALSE(near(pixel("title", 640, 400), kHighlight, 40));
  EXPECT_TRUE(near(pixel("menu_hover", 640, 400), kHighlight)) << std::hex << pixel("menu_hover", 640, 400);
  EXPECT_FALSE(near(pixel("menu_hover", 640, 480), kHighlight, 40)) << "quit is not hovered";
  // A star in the title's sky twinkles: its animation script dims it over
  // its first 900 ms.
  auto green = [&](const std::string& name, int x = 238, int y = 93) {
    return static_cast<int>(pixel(name, x, y) >> 8 & 0xFF);
  };
  EXPECT_GT(green("star"), 200);
  EXPECT_LT(green("star_dim"), green("star") - 80);
  EXPECT_GT(green("star_dim"), green("star_dim", 228, 93) + 10)
      << "dimmer than it was, brighter than the sky";
  // Half way through the cross-fade the ground is a mix of both pictures.
  EXPECT_TRUE(between(pixel("fade", 100, 650), kTitleGround, kParkGround))
      << std::hex << pixel("fade", 100, 650);
  // Mina's first line, typed out: her name and text in her colour, ruby
  // over 祭 on the second line, and the click-wait icon.
  EXPECT_GT(count("message", 120, 478, 180, 510, kMinaName), 30);
  EXPECT_GT(count("message", 120, 530, 400, 565, kMinaName), 200);
  EXPECT_GT(count("message", 200, 562, 240, 578, kMinaName), 10);
  EXPECT_EQ(count("message", 250, 562, 400, 578, kMinaName), 0);
  EXPECT_TRUE(near(pixel("message", 1130, 640), kIcon));
  EXPECT_TRUE(near(pixel("message", 640, 274), kMinaSkin));
  // Ken comes up beside her: part of the way there shortly after the
  // click, with his shirt between the middle and his place.
  int shirt_left = -1;
  for (int x = 560; x < 1100 && shirt_left < 0; ++x)
    if (near(pixel("sliding", x, 420), kKenShirt)) shirt_left = x;
  EXPECT_GT(shirt_left, 560) << "he has set off";
  EXPECT_LT(shirt_left, 840) << "and is not there yet";
  // Ken beside her, speaking with 神社 in the highlight colour.
  EXPECT_TRUE(near(pixel("both", 360, 400), kMinaDress));
  EXPECT_TRUE(near(pixel("both", 920, 400), kKenShirt));
  EXPECT_GT(count("both", 120, 478, 180, 510, kKenName), 30);
  EXPECT_GT(count("both", 120, 530, 700, 565, kHighlight), 50);
  // At the shrine Mina smiles: a difference image over her picture.
  // The way to the shrine is a masked wipe: the mask's bright right side
  // shows the new scene first, its dark left side the old one still.
  EXPECT_TRUE(near(pixel("wipe", 80, 100), pixel("both", 80, 100)));
  EXPECT_TRUE(near(pixel("wipe", 1200, 100), pixel("smile", 1200, 100)));
  EXPECT_FALSE(near(pixel("both", 1200, 100), pixel("smile", 1200, 100), 40));
  // The choice at the shrine: the cursor's item shows its hovered row, with
  // its bright top line in the hover tint; the other item rests. Ken's line
  // of that way follows.
  EXPECT_TRUE(near(pixel("choice", 600, 201), kChoiceHoverLine, 8)) << std::hex << pixel("choice", 600, 201);
  EXPECT_FALSE(near(pixel("choice", 600, 291), kChoiceHoverLine, 40));
  EXPECT_GT(count("apple", 120, 478, 180, 510, kKenName), 30);
  EXPECT_EQ(count("apple", 440, 200, 840, 346, kChoiceHoverLine), 0) << "the list went with the decision";
  EXPECT_TRUE(near(pixel("smile", 640, 274), kMinaMouth));
  EXPECT_TRUE(near(pixel("smile", 640, 400), kMinaDress));

  // Second visit, before Tab: Mina's first line in the park again.
  EXPECT_TRUE(near(pixel("read", 100, 690), kParkGround)) << std::hex << pixel("read", 100, 690);
  EXPECT_GT(count("read", 120, 478, 180, 510, kMinaName), 30);
  // 20 frames after Tab: three read lines and the cross-fade to the shrine
  // are behind; the first unread line, Ken's, waits at the shrine (Mina not
  // smiling yet) and is still there 55 frames on: skip mode has stopped.
  for (const char* name : {"skipped", "stopped"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(near(pixel(name, 640, 274), kMinaSkin));
    EXPECT_FALSE(near(pixel(name, 100, 690), kParkGround, 24));
    EXPECT_GT(count(name, 120, 478, 180, 510, kKenName), 30);
    EXPECT_EQ(count(name, 120, 478, 180, 510, kMinaName), 0);
    EXPECT_GT(count(name, 120, 530, 700, 565, kKenName), 200);
  }
  // Auto mode: Mina answers, Ken again, then her smile, with no click.
  EXPECT_GT(count("auto_mina", 120, 478, 180, 510, kMinaName), 30);
  EXPECT_GT(count("auto_mina", 120, 530, 700, 565, kMinaName), 200);
  EXPECT_GT(count("auto_ken", 120, 478, 180, 510, kKenName), 30);
  EXPECT_TRUE(near(pixel("auto_smile", 640, 274), kMinaMouth));
  // The visit ends on its own and the title waits again.
  EXPECT_TRUE(near(pixel("title_again", 1000, 180), kTitleMoon));
  EXPECT_TRUE(near(pixel("title_again", 100, 650), kTitleGround));
}

// The other way at the shrine, by mouse: the pointer on the second item
// hovers it, a click takes it, and Mina's line of that way comes before the
// two ways meet at her smile.
TEST(DemoChoice, TheSecondWayByMouseMeetsTheFirstAtHerSmile) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  std::string automation = "clock 16\n";
  automation += start(61);
  for (int at : {240, 340, 440, 540, 740, 800}) automation += click(at);
  automation += "at 830 mouse move 640 318\n" + click(840) + click(920);
  const std::map<int, std::string> shots = {{835, "hover"}, {900, "fortune"}, {980, "smile"}};
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 990, {"/DIB"}, &shot));
  auto pixel = [&](const std::string& name, int x, int y) { return shot.pixel(name, x, y); };
  auto count = [&](const std::string& name, int x0, int y0, int x1, int y1, uint32_t colour) {
    return shot.count(name, x0, y0, x1, y1, colour);
  };
  EXPECT_TRUE(near(pixel("hover", 600, 291), kChoiceHoverLine, 8)) << std::hex << pixel("hover", 600, 291);
  EXPECT_FALSE(near(pixel("hover", 600, 201), kChoiceHoverLine, 40));
  // Mina speaks on this way, not Ken; the list is gone.
  EXPECT_GT(count("fortune", 120, 478, 180, 510, kMinaName), 30);
  EXPECT_EQ(count("fortune", 120, 478, 180, 510, kKenName), 0);
  EXPECT_GT(count("fortune", 120, 530, 500, 565, kMinaName), 100);
  EXPECT_EQ(count("fortune", 440, 200, 840, 346, kChoiceHoverLine), 0);
  EXPECT_TRUE(near(pixel("smile", 640, 274), kMinaMouth));
}

// A press of the pad's button (or direction) `name` at `frame`.
std::string pad(int frame, const std::string& name) {
  return "at " + std::to_string(frame) + " pad down " + name + "\nat " + std::to_string(frame + 1) +
         " pad up " + name + "\n";
}

// The two ways to play without a mouse: the keyboard alone and the pad
// alone, with their names for deciding and going back.
struct Way {
  const char* name;
  std::function<std::string(int, const std::string&)> press;
  const char* decide;
  const char* back;
};
const Way kWithoutAMouse[] = {{"keyboard", key, "Enter", "Escape"}, {"pad", pad, "A", "B"}};

// The start without a mouse: Down (the d-pad's down) focuses the title
// menu's start button at 50, Enter (the pad's A) takes it at 61; Down and
// Enter (A) take OK beside the name entry.
std::string start_without_a_mouse(const Way& way) {
  return way.press(50, "Down") + way.press(61, way.decide) + way.press(61 + kNameEnter - 8, "Down") +
         way.press(61 + kNameEnter, way.decide);
}

// Without a mouse, on the keyboard or on a game pad alone: Down (the
// d-pad's down) focuses the title menu's start button, Enter (the pad's A)
// takes it; Down and Enter (A) take OK beside the name entry, the same
// ends each message's click wait, and the choice is made with Down and
// Enter (A) too.
TEST(DemoWithoutAMouse, TheFirstVisitWithTheKeyboardOrThePadAlone) {
  ASSERT_TRUE(rovel_test::have_x_display());
  for (const Way& way : kWithoutAMouse) {
    SCOPED_TRACE(way.name);
    Game game;
    ASSERT_NO_FATAL_FAILURE(build_demo(game));
    std::string automation = "clock 16\n" + start_without_a_mouse(way);
    for (int at : {240, 340, 440, 540, 740, 800}) automation += way.press(at, way.decide);
    automation += way.press(810, "Down") + way.press(820, way.decide) + way.press(900, way.decide);
    const std::map<int, std::string> shots = {{55, "focus"}, {890, "apple"}, {960, "smile"}};
    Shots shot;
    ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 970, {"/DIB"}, &shot));
    EXPECT_TRUE(near(shot.pixel("focus", 640, 400), kHighlight)) << "the start button shows its focus";
    EXPECT_GT(shot.count("apple", 120, 478, 180, 510, kKenName), 30) << "Ken's line of the first way";
    EXPECT_TRUE(near(shot.pixel("smile", 640, 274), kMinaMouth));
  }
}

// The FAV button beside Mina's first line never keeps the advance key: once
// the line waits for its click (the first Enter, at 240, ends its typing),
// Right focuses FAV and Enter (A) clicks it once (her line goes to the
// favourites); Right focuses it again and Right once more, with no button
// that way, leaves it; the next Enter (A) moves the message on; Right
// again during Ken's line, with no button left on screen, changes nothing.
// The first visit then goes on to its end as without the directions.
TEST(DemoWithoutAMouse, DirectionsWhileAButtonIsShownNeverKeepTheAdvance) {
  ASSERT_TRUE(rovel_test::have_x_display());
  for (const Way& way : kWithoutAMouse) {
    SCOPED_TRACE(way.name);
    Game game;
    ASSERT_NO_FATAL_FAILURE(build_demo(game));
    std::string automation = "clock 16\n" + start_without_a_mouse(way);
    automation += way.press(250, "Right") + way.press(260, way.decide) + way.press(270, "Right") +
                  way.press(280, "Right") + way.press(400, "Right");
    for (int at : {240, 340, 440, 540, 740, 800}) automation += way.press(at, way.decide);
    automation += way.press(810, "Down") + way.press(820, way.decide) + way.press(900, way.decide);
    const std::map<int, std::string> shots = {{255, "focus"}, {275, "again"}, {290, "left"}, {890, "apple"}};
    Shots shot;
    ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 970, {"/DIB"}, &shot));
    EXPECT_GT(shot.count("focus", 1000, 476, 1120, 512, kHighlight), 100) << "FAV shows its focus";
    EXPECT_GT(shot.count("again", 1000, 476, 1120, 512, kHighlight), 100) << "FAV focused again";
    EXPECT_EQ(shot.count("left", 1000, 476, 1120, 512, kHighlight), 0) << "Right with nothing there left it";
    const std::string file = rovel_test::read_file(game.save("fav.txt"));
    EXPECT_NE(file.find("\"VO_MINA1\""), std::string::npos) << file;
    EXPECT_EQ(file.find("\r\n"), file.size() - 2) << "one click, one line: " << file;
    EXPECT_GT(shot.count("apple", 120, 478, 180, 510, kKenName), 30) << "Ken's line of the first way";
  }
}

// Every screen of the story opens and closes without a mouse: Escape (B)
// during Ken's line opens the save screen; Down focuses SAVE, Down again
// the first slot, Enter (A) saves there; Up, Right three times and Enter
// (A) take BACK. Up opens the backlog, Escape (B) closes it, and Enter (A)
// moves the story on to Mina's answer.
TEST(DemoWithoutAMouse, TheSaveScreenAndTheBacklogOpenAndClose) {
  ASSERT_TRUE(rovel_test::have_x_display());
  for (const Way& way : kWithoutAMouse) {
    SCOPED_TRACE(way.name);
    Game game;
    ASSERT_NO_FATAL_FAILURE(build_demo(game));
    std::string automation = "clock 16\n" + start_without_a_mouse(way) + way.press(240, way.decide) +
                             way.press(340, way.decide) + way.press(410, way.back);
    automation += way.press(430, "Down") + way.press(440, "Down") + way.press(450, way.decide);
    automation += way.press(470, "Up") + way.press(480, "Right") + way.press(490, "Right") +
                  way.press(500, "Right") + way.press(510, way.decide);
    automation += way.press(540, "Up") + way.press(570, way.back) + way.press(600, way.decide);
    const std::map<int, std::string> shots = {{405, "at_save"}, {465, "saved"},   {530, "back"},
                                              {560, "backlog"}, {590, "closed"}, {680, "answer"}};
    Shots shot;
    ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 690, {"/DIB"}, &shot));
    EXPECT_GT(shot.count("at_save", 120, 478, 180, 510, kKenName), 30) << "Ken's line waits";
    EXPECT_TRUE(std::ifstream(game.save("save000.dat")).good()) << "the first slot was saved";
    EXPECT_EQ(shot.count("saved", 120, 478, 180, 510, kKenName), 0) << "the screen covers the story";
    EXPECT_GT(shot.count("saved", 76, 179, 204, 251, kParkGround), 100) << "the first slot's thumbnail";
    EXPECT_GT(shot.count("back", 120, 478, 180, 510, kKenName), 30) << "BACK: the story again";
    EXPECT_EQ(shot.count("backlog", 120, 478, 180, 510, kKenName), 0);
    EXPECT_GT(shot.count("backlog", 160, 455, 230, 490, kMinaName), 30) << "her first line in the backlog";
    EXPECT_GT(shot.count("backlog", 160, 600, 230, 632, kKenName), 30) << "his line at the bottom";
    EXPECT_GT(shot.count("closed", 120, 478, 180, 510, kKenName), 30) << "the backlog closed";
    EXPECT_GT(shot.count("answer", 120, 478, 180, 510, kMinaName), 30) << "the story went on";
  }
}

// The title menu's quit button ends the game there and then.
TEST(DemoMenu, QuitEndsTheGameAtTheTitle) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string late = game.root() + "/late.png";
  game.automation("clock 16\n" + hold(40, 60, 640, 510) + click(55) + "at 200 capture " + late +
                  "\nquit 300\n");
  const Result r = game.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(std::ifstream(late).good()) << "the game was still running at frame 200";
}

// The opening movie comes before the title: the night-blue card with its
// drifting light, full screen; a click fades it out over a second and the
// title follows, with the cursor back.
TEST(DemoOpening, TheMovieComesFirstAndAClickSkipsItToTheTitle) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game, true));
  Shots shots;
  ASSERT_NO_FATAL_FAILURE(play(game, "clock 16\n" + hold(50, 62, 640, 360) + click(60),
                               {{40, "card"}, {92, "fading"}, {200, "title"}}, 210, {"/DIB"}, &shots));
  const uint32_t card = 0x1B2A4A;
  EXPECT_TRUE(near(shots.pixel("card", 20, 20), card, 24)) << std::hex << shots.pixel("card", 20, 20);
  EXPECT_TRUE(near(shots.pixel("card", 1260, 700), card, 24)) << std::hex << shots.pixel("card", 1260, 700);
  // Half way through the fade: darker than the card, not yet black.
  const uint32_t fading = shots.pixel("fading", 20, 20);
  EXPECT_LT(fading & 0xFF, card & 0xFF);
  EXPECT_GT(fading & 0xFF, 0x08u);
  // The title, with its moon.
  EXPECT_TRUE(near(shots.pixel("title", 1000, 180), kTitleMoon))
      << std::hex << shots.pixel("title", 1000, 180);
}

// The chime at the start flashes the screen; at the shrine petals fall in
// front of it and the lantern beside it flickers, a movie sprite that
// loops (it is past its two seconds by the captures, and still changing).
TEST(DemoShrine, TheChimeFlashesAndPetalsFallByTheFlickeringLantern) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  std::string automation = "clock 16\n" + start(61);
  for (int at : {240, 340, 440, 540}) automation += click(at);
  std::map<int, std::string> shots = {{700, "shrine"}, {760, "later"}};
  for (int f = 62; f <= 76; f += 2) shots[f] = "chime" + std::to_string(f);
  for (int f = 705; f <= 725; f += 5) shots[f] = "lantern" + std::to_string(f);
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 770, {"/DIB"}, &shot));
  // The flash: the whole screen in the chime's warm white for a moment.
  int flashed = 0;
  for (int f = 62; f <= 76; f += 2) {
    const std::string name = "chime" + std::to_string(f);
    flashed += near(shot.pixel(name, 20, 20), 0xFFF8E0, 4) && near(shot.pixel(name, 1260, 700), 0xFFF8E0, 4);
  }
  EXPECT_GE(flashed, 2) << "the flash lasts 200 ms";
  // At the shrine (not the park), Mina there.
  EXPECT_FALSE(near(shot.pixel("shrine", 100, 690), kParkGround, 24));
  EXPECT_TRUE(near(shot.pixel("shrine", 640, 274), kMinaSkin));
  // Petals in both of their tints, somewhere else 60 frames on.
  const auto petals = [&](const std::string& name) {
    return shot.count(name, 0, 0, 1280, 720, 0xF0A0B8) + shot.count(name, 0, 0, 1280, 720, 0xE890A8);
  };
  EXPECT_GT(petals("shrine"), 60) << "no petals fall";
  EXPECT_GT(petals("later"), 60);
  // Where the petals are, pixel for pixel, in both captures: the harness's
  // seed places them the same in every run. A change to how petals are
  // placed or moved (or to the demo before the shrine) changes this; when
  // that is meant, the failure prints the new digests to record here.
  const auto petal_mask = [&](const std::string& name) {
    rovel::format::Picture mask(1280, 720, 0);
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        const uint32_t p = shot.pixel(name, x, y);
        if (near(p, 0xF0A0B8, 24) || near(p, 0xE890A8, 24)) mask.at(x, y) = 1;
      }
    return rovel_test::picture_digest(mask);
  };
  EXPECT_EQ(petal_mask("shrine"), 0x66ad49058aebbbc2ull) << "0x" << std::hex << petal_mask("shrine");
  EXPECT_EQ(petal_mask("later"), 0x5359a3b3d6cb342bull) << "0x" << std::hex << petal_mask("later");
  EXPECT_NE(petal_mask("shrine"), petal_mask("later")) << "the petals stand still";
  // The lantern at (200, 120), 64 x 96: its orange paper between the dark
  // caps, its light going up and down from capture to capture.
  int low = 255, high = 0;
  for (int f = 705; f <= 725; f += 5) {
    const uint32_t p = shot.pixel("lantern" + std::to_string(f), 232, 165);
    SCOPED_TRACE(f);
    EXPECT_TRUE(near(p, 0xE8701C, 48)) << std::hex << p;
    low = std::min(low, channel(p, 8));
    high = std::max(high, channel(p, 8));
  }
  EXPECT_GE(high - low, 8) << "the lantern's light does not flicker";
  EXPECT_LT(channel(shot.pixel("shrine", 232, 124), 16), 0x60) << "its dark top cap";
}

// The save screen: Escape during Ken's line in the park opens it; the first
// slot is saved (its thumbnail shows the park); BACK returns to the story,
// which goes on to the shrine. There Escape, LOAD and the slot bring the
// park back as it was at the save. The next start offers CONTINUE on the
// title, which brings the same scene back.
TEST(DemoSaves, SavedInTheParkLoadedAtTheShrineAndContinuedFromTheTitle) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const auto at = [](int frame, int x, int y) { return hold(frame - 5, frame + 1, x, y) + click(frame); };
  std::string automation = "clock 16\n" + start(61) + click(240) + click(340);
  automation += key(410, "Escape") + at(450, 340, 215) + at(490, 1100, 70);
  automation += click(560) + click(660);
  automation += key(830, "Escape") + at(860, 440, 70) + at(880, 340, 215);
  const std::map<int, std::string> shots = {{405, "at_save"}, {440, "screen"}, {480, "saved"},
                                            {520, "back"},    {820, "shrine"}, {1000, "loaded"}};
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 1010, {"/DIB"}, &shot));
  EXPECT_TRUE(std::ifstream(game.save("save000.dat")).good());
  // Ken's line waits in the park, both of them standing aside.
  EXPECT_GT(shot.count("at_save", 120, 478, 180, 510, kKenName), 30);
  EXPECT_TRUE(near(shot.pixel("at_save", 360, 400), kMinaDress));
  EXPECT_TRUE(near(shot.pixel("at_save", 920, 400), kKenShirt));
  // The screen over the story, the window hidden; after the save the first
  // slot's thumbnail is the park with the message (its ground at the
  // bottom), the second slot still has none.
  EXPECT_EQ(shot.count("screen", 120, 478, 180, 510, kKenName), 0);
  EXPECT_EQ(shot.count("screen", 76, 179, 204, 251, kParkGround), 0);
  EXPECT_GT(shot.count("saved", 76, 179, 204, 251, kParkGround), 100);
  EXPECT_EQ(shot.count("saved", 676, 179, 804, 251, kParkGround), 0);
  // BACK: the story as it was.
  EXPECT_GT(shot.count("back", 120, 478, 180, 510, kKenName), 30);
  EXPECT_TRUE(near(shot.pixel("back", 920, 400), kKenShirt));
  // At the shrine, then loaded: the park at the save, line for line.
  EXPECT_FALSE(near(shot.pixel("shrine", 100, 690), kParkGround, 24));
  int differing = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      if (x >= 1100 && x < 1160 && y >= 610 && y < 670) continue;  // the click-wait icon blinks
      differing += shot.pixel("loaded", x, y) != shot.pixel("at_save", x, y);
    }
  EXPECT_EQ(differing, 0);

  // The next start: CONTINUE above START loads the newest save.
  Shots again;
  ASSERT_NO_FATAL_FAILURE(play(game, "clock 16\n" + at(61, 640, 350), {{30, "title"}, {200, "continued"}},
                               210, {"/DIB"}, &again));
  EXPECT_TRUE(near(again.pixel("title", 640, 321), 0xA0B0E0, 40))
      << std::hex << again.pixel("title", 640, 321);
  differing = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      if (x >= 1100 && x < 1160 && y >= 610 && y < 670) continue;
      differing += again.pixel("continued", x, y) != shot.pixel("at_save", x, y);
    }
  EXPECT_EQ(differing, 0);
}

// A game folder that cannot be written (a game installed by a package, a
// read-only mount; for root a read-only bind mount, see
// make_folder_read_only) still plays: everything the game writes goes to
// the player's data folder, said once on standard error, and the next start
// finds it there (the title offers CONTINUE). In debug mode the reports go
// there too. Nothing is written beside the game.
TEST(DemoReadOnly, SavesGoToThePlayersDataFolderAndAreFoundAgain) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string listing_before = rovel_test::folder_listing(game.folder());
  game.read_only();
  const std::string data = game.data_folder("Rovel", "Rovel Demo");
  const std::string said = "the game folder cannot be written: saving in " + data + "/save\n";

  const auto at = [](int frame, int x, int y) { return hold(frame - 5, frame + 1, x, y) + click(frame); };
  const std::string automation =
      "clock 16\n" + start(61) + click(240) + click(340) + key(410, "Escape") + at(450, 340, 215);
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, {{480, "saved"}}, 500, {"/DIB"}, &shot));
  EXPECT_GT(shot.count("saved", 76, 179, 204, 251, kParkGround), 100) << "the slot shows no thumbnail";
  const std::string err = rovel_test::read_file(game.root() + "/stderr0.txt");
  const size_t first = err.find(said);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said once:\n" << err;
  for (const char* name : {"save000.dat", "system.dat", "config.dat"})
    EXPECT_TRUE(std::ifstream(data + "/save/" + name).good()) << name;

  // The next start finds the save: CONTINUE above START. In debug mode the
  // log and the windows' places are kept beside the saves.
  Shots again;
  ASSERT_NO_FATAL_FAILURE(play(game, "clock 16\n", {{30, "title"}}, 40, {"/DIB/DEBUG"}, &again));
  EXPECT_TRUE(near(again.pixel("title", 640, 321), 0xA0B0E0, 40))
      << std::hex << again.pixel("title", 640, 321);
  EXPECT_TRUE(std::ifstream(data + "/_KIV_DEBUG_REPORT_/log.txt").good());
  EXPECT_TRUE(std::ifstream(data + "/setting.ini").good());
  EXPECT_EQ(rovel_test::folder_listing(game.folder()), listing_before);
}

// The backlog: the wheel turned up during Ken's line shows the lines said so
// far over the story (the newest at the bottom); the pointer on Mina's
// voiced line highlights it; a right click returns to the story as it was.
TEST(DemoBacklog, TheWheelShowsTheLinesSoFarAndARightClickReturns) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  std::string automation = "clock 16\n" + start(61) + click(240) + click(340);
  automation += hold(405, 415, 400, 300) + "at 412 wheel 1\n" + hold(440, 452, 400, 560);
  automation += "at 460 mouse down right\nat 461 mouse up right\n";
  const std::map<int, std::string> shots = {
      {405, "before"}, {430, "backlog"}, {450, "hover"}, {480, "closed"}};
  Shots shot;
  ASSERT_NO_FATAL_FAILURE(play(game, automation, shots, 490, {"/DIB"}, &shot));
  // The window is hidden; Mina's first line (two lines of text, her name in
  // her colour) above Ken's, which sits at the bottom.
  EXPECT_EQ(shot.count("backlog", 120, 478, 180, 510, kKenName), 0);
  EXPECT_GT(shot.count("backlog", 160, 455, 230, 490, kMinaName), 30);
  EXPECT_GT(shot.count("backlog", 160, 600, 230, 632, kKenName), 30);
  // The highlight behind her line lightens the dark screen under it.
  const uint32_t rest = shot.pixel("backlog", 1100, 540), lit = shot.pixel("hover", 1100, 540);
  EXPECT_GT(channel(lit, 0), channel(rest, 0) + 40) << std::hex << rest << " " << lit;
  EXPECT_EQ(shot.pixel("hover", 1100, 660), shot.pixel("backlog", 1100, 660)) << "Ken's line is not lit";
  // Back in the story, as it was.
  int differing = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      if (x >= 1100 && x < 1160 && y >= 610 && y < 670) continue;  // the click-wait icon blinks
      differing += shot.pixel("closed", x, y) != shot.pixel("before", x, y);
    }
  EXPECT_EQ(differing, 0);
}

// One 100 ms window of the capture's left channel.
struct Window {
  double rms = 0;    // everything
  double drone = 0;  // amplitude of the day theme's low G (98 Hz)
  double high = 0;   // RMS of the second difference: the voice's formants
};

std::vector<Window> windows_of(const std::vector<int16_t>& stereo) {
  constexpr size_t kSize = 4410, kHop = 2205;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<Window> out;
  const size_t frames = stereo.size() / 2;
  for (size_t at = 0; at + kSize <= frames; at += kHop) {
    Window w;
    double re = 0, im = 0, weights = 0;
    for (size_t k = 0; k < kSize; ++k) {
      const double v = stereo[2 * (at + k)];
      const double hann = 0.5 - 0.5 * std::cos(2 * kPi * k / (kSize - 1));
      weights += hann;
      re += v * hann * std::cos(2 * kPi * 98 * k / 44100);
      im += v * hann * std::sin(2 * kPi * 98 * k / 44100);
      w.rms += v * v;
      if (k >= 2) {
        const double d = v - 2.0 * stereo[2 * (at + k - 1)] + stereo[2 * (at + k - 2)];
        w.high += d * d;
      }
    }
    w.rms = std::sqrt(w.rms / kSize);
    w.high = std::sqrt(w.high / (kSize - 2));
    w.drone = 2 * std::hypot(re, im) / weights;
    out.push_back(w);
  }
  return out;
}

// Real time: the disk driver takes the mix as a speaker would. The title
// theme plays until the click at frame 61; the day theme (with its low G)
// follows, and Mina's first line is voiced, with the music lowered under
// her voice (bgm_set_auto_volume 1, 30) and back up when she is done. The
// checks go by levels over windows, wherever in time the events fell.
TEST(DemoAudio, TitleMusicThenAVoiceWithTheMusicLoweredUnderIt) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  game.automation(start(61) + "quit 420\n");
  const std::string capture = game.root() + "/out.raw";
  const Result r = game.run({"/DIB"}, "no", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string bytes = rovel_test::read_file(capture);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  const std::vector<Window> w = windows_of(samples);
  ASSERT_GT(w.size(), 40u) << "under 2 s of audio";

  double loudest = 0;
  for (const Window& x : w) loudest = std::max(loudest, x.drone);
  ASSERT_GT(loudest, 100) << "the day theme never played";
  // The day theme starts at the first window with the low G near its peak.
  size_t day = 0;
  while (day < w.size() && w[day].drone < 0.6 * loudest) ++day;
  // Before it, the title theme: sound, but not the day theme. The capture
  // starts with the audio device, before the game has started any music (a
  // slow start, under a sanitizer say, is a longer silence): the title
  // theme runs from its first sounding window on.
  size_t title = 0;
  while (title < day && w[title].rms <= 300) ++title;
  ASSERT_GE(day, title + 10) << "no title music before the day theme";
  for (size_t i = title + 1; i + 1 < day; ++i) {
    EXPECT_GT(w[i].rms, 300) << "window " << i;
    EXPECT_LT(w[i].drone, 0.05 * loudest) << "window " << i;
  }
  // The music lowered: the first run of windows, from a second into the day
  // theme (past the chime), where the low G is under half its level.
  size_t duck = day + 20;
  while (duck < w.size() && w[duck].drone > 0.5 * loudest) ++duck;
  size_t back = duck;
  while (back < w.size() && w[back].drone <= 0.5 * loudest) ++back;
  ASSERT_LT(back + 15, w.size()) << "the music was never lowered, or not back up before the end";
  std::vector<double> full;
  for (size_t i = day + 2; i + 1 < duck; ++i) full.push_back(w[i].drone);
  ASSERT_GE(full.size(), 8u) << "the voice came too soon after the day theme began";
  std::nth_element(full.begin(), full.begin() + full.size() / 2, full.end());
  const double level = full[full.size() / 2];
  // The voice lasts 1.6 s: so does the lowering.
  EXPECT_GE(back - duck, 26u);
  EXPECT_LE(back - duck, 40u);
  // Each window is the lowered music plus whatever of the voice falls near
  // 98 Hz, in or out of phase; on average, the music at 30 %.
  double voice_high = 0, alone_high = 0, lowered = 0;
  for (size_t i = duck + 2; i + 2 < back; ++i) {
    EXPECT_GT(w[i].drone, 0.12 * level) << "window " << i;
    EXPECT_LT(w[i].drone, 0.5 * level) << "window " << i;
    lowered += w[i].drone / (back - duck - 4);
    voice_high += w[i].high / (back - duck - 4);
  }
  EXPECT_NEAR(0.3 * level, lowered, 0.08 * level);
  for (size_t i = back + 3; i < back + 15; ++i) {
    EXPECT_NEAR(level, w[i].drone, 0.15 * level) << "window " << i;
    alone_high += w[i].high / 12;
  }
  // Under the lowered music there is a voice; after it, the music alone.
  EXPECT_GT(voice_high, 4 * alone_high + 2) << voice_high << " " << alone_high;
}

// Without any audio device (SDL finds no driver that opens) the game still
// starts and plays silently, and says once why nothing is heard: the demo
// runs to Mina's first line, whose voice plays out on the silent device.
TEST(DemoAudio, WithoutAnAudioDeviceTheDemoPlaysSilently) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string shot = game.root() + "/message.png";
  game.automation("clock 16\n" + start(61) + "at 300 capture " + shot + "\nquit 310\n");
  const Result r = game.run({"/DIB"}, "no", {{"SDL_AUDIODRIVER", "no-such-driver"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("no audio device: playing without sound"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sound Initialize Error"), std::string::npos) << r.err;
  Picture message;
  ASSERT_TRUE(rovel_test::read_png(shot, &message));
  int name = 0;
  for (int y = 478; y < 510; ++y)
    for (int x = 120; x < 180; ++x) name += near(message.at(x, y) & 0xFFFFFF, kMinaName, 24);
  EXPECT_GT(name, 30) << "Mina's name is not shown: the first message never came";
}

// A normal start on a machine whose sound library finds no card prints one
// line about it and nothing of the library's own: ALSA, made to find no
// device whatever the machine has (an empty configuration), keeps its
// errors to itself. What the harness prints of its boxes aside, standard
// error holds only the lines a player may see at a normal start.
TEST(DemoAudio, ANormalStartWithoutASoundCardPrintsOnlyItsOwnLines) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string config = game.root() + "/alsa.conf";
  std::ofstream(config) << "# no cards, no devices\n";
  game.automation("clock 16\n" + start(61) + "quit 200\n");
  const Result r = game.run({}, "no", {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", config}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string no_audio_line = "no audio device: playing without sound";
  // The device choice, with its reason (no GPU, LIBGL_ALWAYS_SOFTWARE).
  const std::string device_start = "Kiv: OpenGL here is a software rasteriser (";
  const std::string device_end = "): drawing with the software device (/DX forces OpenGL)";
  std::istringstream lines(r.err);
  std::string line;
  int no_audio = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("[first start]", 0) == 0 || line.rfind("[message box", 0) == 0) continue;
    const bool device = line.rfind(device_start, 0) == 0 && line.size() > device_end.size() &&
                        line.compare(line.size() - device_end.size(), device_end.size(), device_end) == 0;
    EXPECT_TRUE(line == no_audio_line || device) << "printed: " << line;
    no_audio += line == no_audio_line;
  }
  EXPECT_EQ(no_audio, 1) << r.err;
}

// The installed layout: `cmake --install` into a scratch prefix gives
// bin/rovel, a link to lib/rovel/Rovel with its library in lib/rovel/dll/,
// and the demo played from that rovel reaches Mina's first line as from the
// build tree.
TEST(DemoInstalled, TheDemoPlaysFromTheInstalledRovel) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string prefix = game.root() + "/prefix";
  ASSERT_EQ(std::system((std::string("'") + ROVEL_CMAKE_COMMAND + "' --install '" + ROVEL_BUILD_DIR +
                         "' --prefix '" + prefix + "' --component rovel >/dev/null")
                            .c_str()),
            0);
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::is_symlink(prefix + "/bin/rovel"));
  EXPECT_EQ(fs::read_symlink(prefix + "/bin/rovel"), "../lib/rovel/Rovel");
  EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/rovel/dll/libKIV.so"));
  const std::string shot = game.root() + "/message.png";
  game.automation("clock 16\n" + start(61) + "at 300 capture " + shot + "\nquit 310\n");
  const Result r = game.wait(game.start({game.folder(), "/DIB"}, "no", prefix + "/bin/rovel"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("cannot load"), std::string::npos) << r.err;
  Picture message;
  ASSERT_TRUE(rovel_test::read_png(shot, &message));
  int name = 0;
  for (int y = 478; y < 510; ++y)
    for (int x = 120; x < 180; ++x) name += near(message.at(x, y) & 0xFFFFFF, kMinaName, 24);
  EXPECT_GT(name, 30) << "Mina's name is not shown: the first message never came";
}

// The name typed at the start is the one Mina says in her first line; a
// name that cannot be one ("Ab") gives the offered "ケン" back, and the
// entry waits until Enter takes that (or another). OK beside the entry
// takes a name as Enter does.
TEST(DemoName, TheNameTypedAtTheStartIsInMinasFirstLine) {
  ASSERT_TRUE(rovel_test::have_x_display());
  constexpr int kEnter = 61 + kNameEnter;
  struct Case {
    const char* label;
    std::string input;  // after the start at 61
  };
  const Case cases[] = {
      {"ken", name_entry(61, u8"ケン")},
      {"yuu", name_entry(61, u8"ユウ")},
      {"Ab", name_entry(61, u8"Ab") + key(kEnter + 12, "Enter")},
      {"Ab waiting", name_entry(61, u8"Ab")},
      {"yuu by OK", name_typed(61, u8"ユウ") + hold(kEnter + 6, kEnter + 14, 920, 358) + click(kEnter + 12)},
  };
  std::map<std::string, Picture> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Game game;
    ASSERT_NO_FATAL_FAILURE(build_demo(game));
    const std::string shot = game.root() + "/message.png";
    game.automation("clock 16\n" + hold(55, 62, 640, 430) + click(61) + c.input + "at 300 capture " + shot +
                    "\nquit 310\n");
    const Result r = game.run({"/DIB"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(rovel_test::read_png(shot, &lines[c.label]));
  }
  // Refused and not confirmed again: no line yet, the entry still open.
  int name = 0;
  for (int y = 478; y < 510; ++y)
    for (int x = 120; x < 180; ++x) name += near(lines["Ab waiting"].at(x, y) & 0xFFFFFF, kMinaName, 24);
  EXPECT_EQ(name, 0) << "the story went on without a name taken";
  const auto differing = [&](const char* a, const char* b) {
    const Picture& p = lines[a];
    const Picture& q = lines[b];
    int n = 0;
    for (int y = 520; y < 600; ++y)
      for (int x = 120; x < 1120; ++x) n += (p.at(x, y) & 0xFFFFFF) != (q.at(x, y) & 0xFFFFFF);
    return n;
  };
  EXPECT_EQ(differing("yuu", "yuu by OK"), 0) << "OK takes the name as Enter does";
  EXPECT_GT(differing("ken", "yuu"), 100) << "another name, other pixels";
  EXPECT_EQ(differing("ken", "Ab"), 0) << "\"Ab\" refused: the offered name";
}

// The FAV button beside Mina's first line adds the line, her name and
// voice, to the favourites file in the save folder.
TEST(DemoFavourite, TheButtonOnMinasFirstLineAddsHerVoice) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  ASSERT_NO_FATAL_FAILURE(build_demo(game));
  const std::string shot = game.root() + "/button.png";
  game.automation("clock 16\n" + start(61) + hold(190, 215, 1060, 494) + "at 195 capture " + shot + "\n" +
                  click(200) + "quit 260\n");
  const Result r = game.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  Picture button;
  ASSERT_TRUE(rovel_test::read_png(shot, &button));
  int hovered = 0;
  for (int y = 476; y < 512; ++y)
    for (int x = 1000; x < 1120; ++x) hovered += near(button.at(x, y) & 0xFFFFFF, kHighlight, 24);
  EXPECT_GT(hovered, 100) << "the button, hovered";
  const std::string file = rovel_test::read_file(game.save("fav.txt"));
  std::string mina;
  for (char8_t c : std::u8string(u8"ミナ")) mina += static_cast<char>(c);
  EXPECT_EQ(file.rfind("000000,0,\"", 0), 0u) << file;
  EXPECT_NE(file.find("\"VO_MINA1\""), std::string::npos) << file;
  EXPECT_EQ(file.find("\r\n"), file.size() - 2) << "one line";
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoGame, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(std::string(info.param) == "/DIB" ? "Software" : "OpenGL");
                         });

// ---- full screen ----

// The demo played twice on a 1920x1080 screen of its own with a window
// manager: in the window, then full screen (the first start's answer), the
// same input (the pointer's places scaled to the full-screen window). At
// each point both the composed frame and what the X server shows in the
// window are captured. The window shows the composed frame as it is; full
// screen composes the same frames, and shows each as a plain bilinear
// scaler (the game's filter) enlarges the window's picture: within 2 of 255
// in every channel on the software device (its weights are in 1/256
// steps), and on the OpenGL device (Mesa's sampler rounds its own way)
// within 8 at 99.9 % of the pixels and 48 at any, leaving out the
// outermost row and column at each edge (its filter reaches past the
// screen's edge in the texture there). A part presented alone that left a
// seam or a stale rectangle would differ by far more.
class DemoFullScreen : public ::testing::TestWithParam<const char*> {};

// The window's picture enlarged by 1.5 with a plain bilinear filter (the
// source position under each output pixel's centre, edges repeated).
Picture enlarged(const Picture& p, int w, int h) {
  Picture out(w, h, 0);
  const auto ch = [&](int x, int y, int shift) {
    x = std::clamp(x, 0, p.width - 1);
    y = std::clamp(y, 0, p.height - 1);
    return static_cast<double>(p.at(x, y) >> shift & 0xFF);
  };
  for (int y = 0; y < h; ++y) {
    const double fy = std::clamp((y + 0.5) * p.height / h - 0.5, 0.0, p.height - 1.0);
    const int y0 = static_cast<int>(fy);
    const double wy = fy - y0;
    for (int x = 0; x < w; ++x) {
      const double fx = std::clamp((x + 0.5) * p.width / w - 0.5, 0.0, p.width - 1.0);
      const int x0 = static_cast<int>(fx);
      const double wx = fx - x0;
      uint32_t v = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const double top = ch(x0, y0, shift) * (1 - wx) + ch(x0 + 1, y0, shift) * wx;
        const double bottom = ch(x0, y0 + 1, shift) * (1 - wx) + ch(x0 + 1, y0 + 1, shift) * wx;
        v |= static_cast<uint32_t>(std::lround(top * (1 - wy) + bottom * wy)) << shift;
      }
      out.pixels[static_cast<size_t>(y) * w + x] = v;
    }
  }
  return out;
}

// Pixels of two pictures of one size that differ by more than `tolerance`
// in a channel, and the largest difference; `inset` rows and columns at
// the edges are left out.
struct Difference {
  int over = 0, worst = 0, first_x = -1, first_y = -1;
};
Difference compare(const Picture& a, const Picture& b, int tolerance, int inset = 0) {
  Difference d;
  for (int y = inset; y < a.height - inset; ++y)
    for (int x = inset; x < a.width - inset; ++x) {
      int worst = 0;
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(channel(a.at(x, y), shift) - channel(b.at(x, y), shift)));
      d.worst = std::max(d.worst, worst);
      if (worst > tolerance && d.over++ == 0) d.first_x = x, d.first_y = y;
    }
  return d;
}

// "mouse move X Y" lines with the place scaled.
std::string scaled_pointer(const std::string& automation, int num, int den) {
  std::istringstream in(automation);
  std::string line, out;
  while (std::getline(in, line)) {
    int frame = 0, x = 0, y = 0;
    if (std::sscanf(line.c_str(), "at %d mouse move %d %d", &frame, &x, &y) == 3)
      line = "at " + std::to_string(frame) + " mouse move " + std::to_string(x * num / den) + " " +
             std::to_string(y * num / den);
    out += line + "\n";
  }
  return out;
}

TEST_P(DemoFullScreen, ShowsTheWindowsPictureScaled) {
  rovel_test::OwnScreen screen(1920, 1080);
  ASSERT_TRUE(screen.ready()) << "needs Xvfb, openbox and xprop (scripts/deps.sh installs them)";
  const bool gl = std::string(GetParam()) == "/DX";
  // The title with a star twinkling and the start button hovered, the park
  // fading in, Mina's line typed with its click-wait icon, Ken sliding in,
  // both on the screen, the wipe to the shrine.
  const std::map<int, std::string> points = {{10, "star"},     {58, "menu_hover"}, {92, "fade"},
                                             {300, "message"}, {356, "sliding"},   {380, "both"},
                                             {580, "wipe"}};
  std::string input = "clock 16\n";
  for (int at : {240, 340, 440, 540}) input += click(at);
  input += start(61);
  std::map<std::string, Picture> composed[2], shown[2];
  for (int full = 0; full < 2; ++full) {
    SCOPED_TRACE(full ? "full screen" : "window");
    Game game("Rovel Demo");
    ASSERT_NO_FATAL_FAILURE(build_demo(game));
    std::string automation = full ? scaled_pointer(input, 3, 2) : input;
    for (const auto& [frame, name] : points) {
      automation += "at " + std::to_string(frame) + " capture " + game.root() + "/" + name + ".png\n";
      automation +=
          "at " + std::to_string(frame) + " capture_window " + game.root() + "/" + name + "_window.png\n";
    }
    game.automation(automation + "quit 600\n");
    const Result r = game.run({GetParam()}, full ? "yes" : "no", {{"DISPLAY", screen.display()}});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& [frame, name] : points) {
      ASSERT_TRUE(rovel_test::read_png(game.root() + "/" + name + ".png", &composed[full][name])) << name;
      ASSERT_TRUE(rovel_test::read_png(game.root() + "/" + name + "_window.png", &shown[full][name])) << name;
    }
  }
  for (const auto& [frame, name] : points) {
    SCOPED_TRACE(name + " (frame " + std::to_string(frame) + ")");
    const Picture& window = shown[0][name];
    const Picture& full = shown[1][name];
    ASSERT_EQ(window.width, 1280);
    ASSERT_EQ(window.height, 720);
    ASSERT_EQ(full.width, 1920) << "full screen is the whole screen";
    ASSERT_EQ(full.height, 1080);
    // The window shows the composed frame; full screen composes the same.
    const Difference as_composed = compare(window, composed[0][name], gl ? 2 : 0);
    EXPECT_EQ(as_composed.over, 0) << "the window differs from its frame first at (" << as_composed.first_x
                                   << ", " << as_composed.first_y << ")";
    const Difference same_frame = compare(composed[1][name], composed[0][name], 0);
    EXPECT_EQ(same_frame.over, 0) << "full screen composed another frame, first at (" << same_frame.first_x
                                  << ", " << same_frame.first_y << ")";
    const Difference scaled = compare(full, enlarged(window, 1920, 1080), gl ? 8 : 2, gl ? 1 : 0);
    if (gl) {
      EXPECT_LE(scaled.over, 1920 * 1080 / 1000)
          << "first at (" << scaled.first_x << ", " << scaled.first_y << "), worst " << scaled.worst;
      EXPECT_LE(scaled.worst, 48);
    } else {
      EXPECT_EQ(scaled.over, 0) << "first at (" << scaled.first_x << ", " << scaled.first_y << "), worst "
                                << scaled.worst;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoFullScreen, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(std::string(info.param) == "/DIB" ? "Software" : "OpenGL");
                         });

}  // namespace
