// Button groups and system buttons in the real game: scripted mouse moves,
// clicks, keys and wheel notches on the frame clock, frames captured from
// the software device, counts and frame numbers left by the script in system
// memory. Button A's sheet sits at (100, 100), button B's at (300, 100);
// each cell is 64 x 32 and each row has its own colour.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/sound_files.h"
#include "audio/synth.h"
#include "format/image.h"
#include "format/tables.h"
#include "support/disk_capture.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

// Row colours: normal, hover, pressed; then the second row group (toggled).
constexpr uint32_t kRows[6] = {0xFF303030u, 0xFF30C030u, 0xFFC03030u, 0xFF3030C0u, 0xFF30C0C0u, 0xFFC0C030u};

std::string sheet(int x, int y) {
  Picture p(64, 32 * 6);
  for (int r = 0; r < 6; ++r)
    for (int j = 0; j < 32; ++j)
      for (int i = 0; i < 64; ++i) p.at(i, r * 32 + j) = kRows[r];
  rovel::format::GeOptions o;
  o.x = x;
  o.y = y;
  o.cell_width = 64;
  o.cell_height = 32;
  std::string out, error;
  EXPECT_TRUE(rovel::format::ge_encode(p, o, &out, &error)) << error;
  return out;
}

// Group 0 with buttons A (0) and B (1); the main script counts its frames in
// S[5] and goes on for good. Labels: A's click adds to S[0] and notes the
// frame in S[1] and btn_get_push in S[2]; A's hover adds to S[3] and notes
// the frame in S[11]; A's leave adds to S[4] and notes it in S[12]; B's
// click adds to S[10]; B's hover adds to S[6], notes the frame in S[13],
// btn_get_onmouse in S[7] and btn_get_offmouse in S[8].
std::string program(const std::string& setup, const std::string& sounds = "none, none",
                    const std::string& loop_body = "") {
  return R"(
.entry main
main:   btn_init 0, )" +
         sounds + R"(
        btn_set 0, 0, @BTN_A, &a_click, &a_hover, &a_leave, 1
        btn_set 0, 1, @BTN_B, &b_click, &b_hover, 0, 1
)" + setup +
         R"(
        run 0, 0, 0
loop:   add S[5], 1
)" + loop_body +
         R"(
        gosub_yield *pause
        jmp loop
pause:  ret
a_click: add S[0], 1
        mov S[1], S[5]
        btn_get_push 0 -> R1
        mov S[2], R1
        sp_create 5, @"#FFFFFFFF", 600, 300, 40, 40
        run_no_wait
        ret
a_hover: add S[3], 1
        mov S[11], S[5]
        ret
a_leave: add S[4], 1
        mov S[12], S[5]
        ret
b_click: add S[10], 1
        ret
b_hover: add S[6], 1
        mov S[13], S[5]
        btn_get_onmouse 0 -> R1
        mov S[7], R1
        btn_get_offmouse 0 -> R1
        mov S[8], R1
        ret
)";
}

// A left click at (x, y) in window coordinates: pressed in frame `frame`,
// released in the next. The pointer is placed in the same frame, so a
// motion the display server reports in between cannot move it away.
std::string click(int frame, int x, int y) {
  const std::string f = std::to_string(frame);
  return "at " + f + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\nat " + f +
         " mouse down left\nat " + std::to_string(frame + 1) + " mouse up left\n";
}

// The pointer held at (x, y) in window coordinates from frame `from` to
// `to`, placed there on every frame.
std::string hold(int from, int to, int x, int y) {
  std::string out;
  for (int f = from; f <= to; ++f)
    out += "at " + std::to_string(f) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\n";
  return out;
}

std::string key(int frame, const std::string& name);

class Buttons : public rovel_test::WholeGame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WholeGame::SetUp());
    fresh_game();
  }
  void fresh_game() {
    WholeGame::fresh_game();
    game().write("data/BTN_A.pgd", sheet(100, 100));
    game().write("data/BTN_B.pgd", sheet(300, 100));
  }

  // Runs `source` with the input directives until frame `quit` (on the
  // fixed clock unless `clock` is empty), capturing the frames named.
  void run(const std::string& source, const std::string& input, int quit,
           const std::vector<int>& captures = {}, const std::string& clock = "clock 16\n",
           const std::map<std::string, std::string>& env = {}) {
    WholeGame::run(source, captures, quit, input, {.clock = clock, .env = env});
  }

  // A half-size window (640 x 360) shows the 1280 x 720 screen.
  void half_size_window() {
    mkdir((game().folder() + "/save").c_str(), 0755);
    const uint32_t fields[9] = {0, 0, 640, 360, 0x441B, 0, 1, 2, 1};
    std::ofstream(game().save("config.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(fields), sizeof(fields));
  }
};

TEST_F(Buttons, HoverShowsTheHoverRowAndMovingOnLeavesBeforeTheNextHover) {
  run(program(""), hold(20, 39, 130, 115) + hold(40, 60, 330, 115), 60, {18, 25, 50});
  EXPECT_EQ(at(18, 130, 115), kRows[0]);
  EXPECT_EQ(at(25, 130, 115), kRows[1]);  // hovered
  EXPECT_EQ(at(25, 330, 115), kRows[0]);
  EXPECT_EQ(at(50, 130, 115), kRows[0]);
  EXPECT_EQ(at(50, 330, 115), kRows[1]);
  EXPECT_EQ(s(3), 1) << "A's hover label runs once";
  EXPECT_EQ(s(4), 1) << "A's leave label runs once";
  EXPECT_EQ(s(6), 1) << "B's hover label runs once";
  EXPECT_GT(s(13), s(12)) << "B's hover comes on a later frame than A's leave";
  EXPECT_EQ(s(7), 1);  // btn_get_onmouse
  EXPECT_EQ(s(8), 0);  // btn_get_offmouse
  EXPECT_EQ(s(0), 0);
}

TEST_F(Buttons, AClickRunsTheClickLabelAsASubroutineThenBlocksInputBriefly) {
  // The push at 30 decides at 31 (no click sound); the block of 100 ms
  // that follows eats B's click at 33; B's click at 50 is taken.
  run(program(""),
      hold(20, 31, 130, 115) + click(30, 130, 115) + hold(32, 70, 330, 115) + click(33, 330, 115) +
          click(50, 330, 115),
      70, {28, 30, 40});
  EXPECT_EQ(at(28, 130, 115), kRows[1]);
  EXPECT_EQ(at(30, 130, 115), kRows[2]);  // pressed
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(s(2), 0);  // btn_get_push
  // The label returned: the main script went on counting frames after it.
  EXPECT_GT(s(5), s(1) + 20);
  EXPECT_EQ(at(40, 620, 320), 0xFFFFFFFFu);  // what the label drew
  EXPECT_EQ(s(10), 1) << "B: the click in the block is lost, the later one is taken";
}

// In real time, with a click sound of 300 ms: the pressed cell stays and the
// label waits while it plays, and a click on B meanwhile is swallowed.
TEST_F(Buttons, AClickWaitsForItsSoundAndSwallowsInputMeanwhile) {
  game().write("data/CLICK.wav", rovel::audio::wav_bytes(rovel::audio::tone(600, 0.3, 0.2)));
  run(program("", "none, @CLICK"),
      hold(20, 31, 130, 115) + click(30, 130, 115) + hold(32, 90, 330, 115) + click(35, 330, 115), 90,
      {33, 85}, "");
  EXPECT_EQ(at(33, 130, 115), kRows[2]);     // pressed, still
  EXPECT_NE(at(33, 620, 320), 0xFFFFFFFFu);  // the label has not run
  EXPECT_EQ(at(85, 620, 320), 0xFFFFFFFFu);  // it has now
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(s(10), 0) << "B's click during the sound is swallowed";
}

// In real time: Enter clicks A (group 0, a click sound of 600 ms); while
// the sound plays, Right, Right (A, then B) and Enter aim at B, a button of
// group 1. The click
// waiting for its sound takes the whole input, the focus keys included, so
// B's click label never runs; once A's label has run the keys work again.
TEST_F(Buttons, AClickWaitsForItsSoundAndTheFocusKeysWaitToo) {
  game().write("data/CLICK.wav", rovel::audio::wav_bytes(rovel::audio::tone(600, 0.6, 0.2)));
  run(R"(
.entry main
main:   btn_init 0, none, @CLICK
        btn_init 1, none, none
        btn_set 0, 0, @BTN_A, &a_click, 0, 0, 1
        btn_set 1, 0, @BTN_B, &b_click, 0, 0, 1
        run 0, 0, 0
loop:   add S[5], 1
        gosub_yield *pause
        jmp loop
pause:  ret
a_click: add S[0], 1
        mov S[1], S[5]
        ret
b_click: add S[10], 1
        mov S[11], S[5]
        ret
)",
      hold(10, 12, 20, 20) + key(20, "Down") + key(30, "Enter") + key(36, "Right") + key(39, "Right") +
          key(42, "Enter") + key(120, "Right") + key(125, "Right") + key(130, "Enter"),
      160, {}, "");
  EXPECT_EQ(s(0), 1) << "A clicked once";
  EXPECT_EQ(s(10), 1) << "B clicked once, by the keys after A's label";
  EXPECT_GT(s(11), s(1)) << "B's click came after A's label, not during A's sound";
  EXPECT_GE(s(11), 120);
}

TEST_F(Buttons, AButtonWithoutAClickLabelKeepsItsHover) {
  run(program("        btn_set 0, 0, @BTN_A, 0, &a_hover, &a_leave, 1\n"),
      hold(20, 60, 130, 115) + click(30, 130, 115) + click(45, 130, 115), 60);
  EXPECT_EQ(s(0), 0);
  EXPECT_EQ(s(3), 1) << "the hover label is not called again";
  EXPECT_EQ(s(4), 0);
}

TEST_F(Buttons, AToggleFlipsTheRowGroupAtTheCommit) {
  // Each click flips R3 between the first and the second row group.
  run(program("", "none, none",
              "        mov R4, S[0]\n"
              "        sub R4, S[9]\n"
              "        jz same, R4\n"
              "        mov S[9], S[0]\n"
              "        mov R4, 1\n"
              "        sub R4, R3\n"
              "        mov R3, R4\n"
              "        btn_set_toggle 0, 0, R3\n"
              "        run_no_wait\n"
              "same:\n"),
      hold(20, 39, 130, 115) + click(30, 130, 115) + hold(40, 59, 500, 500) + hold(60, 79, 130, 115) +
          click(70, 130, 115) + hold(80, 95, 500, 500),
      95, {45, 65, 90});
  EXPECT_EQ(s(0), 2);
  EXPECT_EQ(at(45, 130, 115), kRows[3]);  // toggled, normal
  EXPECT_EQ(at(65, 130, 115), kRows[4]);  // toggled, hovered
  EXPECT_EQ(at(90, 130, 115), kRows[0]);  // back
}

TEST_F(Buttons, ASliderReportsThePointerAlongItsAxis) {
  struct Case {
    int x;  // logical
    int expected;
    bool half;  // through a half-size window
  } cases[] = {{232, 100, false}, {900, 200, false}, {50, 0, false}, {232, 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + (c.half ? " half" : ""));
    fresh_game();
    if (c.half) half_size_window();
    const int wx = c.half ? c.x / 2 : c.x, wy = c.half ? 60 : 120;
    run(program("", "none, none",
                "        btn_set_slider 0, 0, 200, 0, 0 -> R1\n"
                "        mov S[20], R1\n"
                "        btn_get_pos 0, 0, 10, 11\n"
                "        mov S[21], T[10]\n"),
        hold(20, 30, wx, wy), 30);
    EXPECT_EQ(s(20), c.expected);
    EXPECT_EQ(s(21), 100 + c.expected) << "the knob follows the pointer";
  }
}

// A half-size window: the click at window (66, 58) lands on logical
// (132, 116), A's centre, and B's at (166, 58) on B.
TEST_F(Buttons, ClicksLandOnTheLogicalScreenInASmallerWindow) {
  half_size_window();
  run(program(""), hold(20, 31, 66, 58) + click(30, 66, 58) + hold(40, 61, 166, 58) + click(60, 166, 58), 80);
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(s(10), 1);
}

TEST_F(Buttons, ALockedGroupIgnoresClicksUntilItsTimeout) {
  // Locked from frame ~2 for 2000 ms: the click at frame 40 (640 ms) does
  // nothing, the one at frame 160 (2560 ms) runs the label.
  run(program("        btn_lock 0, 2000\n"),
      hold(20, 180, 130, 115) + click(40, 130, 115) + click(160, 130, 115), 180, {60});
  EXPECT_EQ(at(60, 130, 115), kRows[0]) << "a locked group shows no hover";
  EXPECT_EQ(s(0), 1);
  EXPECT_GE(s(1), 150);
}

TEST_F(Buttons, SetHitClicksWithoutTheMouse) {
  run(program("        btn_set_hit 0, 1\n"), "", 40);
  EXPECT_EQ(s(10), 1);
  EXPECT_EQ(s(0), 0);
}

TEST_F(Buttons, SystemButtonsCallTheirLabels) {
  run(R"(
.entry main
main:   system_btn_set 0, &right, 0
        system_btn_set 1, &away, 0
        system_btn_set 2, &towards, 0
        system_btn_set 4, &f1, 0
        system_btn_set 16, &esc, 0
        system_btn_set 40, &esc, 0
loop:   gosub_yield *pause
        jmp loop
pause:  ret
right:  add S[0], 1
        ret
away:   add S[1], 1
        ret
towards: add S[2], 1
        ret
f1:     add S[3], 1
        ret
esc:    add S[4], 1
        ret
)",
      "at 20 mouse down right\nat 21 mouse up right\n"
      "at 30 wheel 1\n"
      "at 40 key down F1\nat 41 key up F1\n"
      "at 50 key down Escape\nat 51 key up Escape\n"
      "at 60 key down Space\nat 63 wheel 1\nat 70 key up Space\n"
      "at 80 wheel -1\n",
      95);
  EXPECT_EQ(s(0), 1) << "right click";
  EXPECT_EQ(s(1), 1) << "one notch away; none while Space is held";
  EXPECT_EQ(s(2), 1) << "one notch towards the player";
  EXPECT_EQ(s(3), 1) << "F1";
  EXPECT_EQ(s(4), 1) << "Escape; slot 40 was refused";
}

std::string key(int frame, const std::string& name) {
  return "at " + std::to_string(frame) + " key down " + name + "\nat " + std::to_string(frame + 1) +
         " key up " + name + "\n";
}

// Without a mouse: the first arrow focuses the first button in reading
// order (A), Right moves on to B, Left back to A, Enter clicks it. The
// focused button hovers as under the mouse, labels and all.
TEST_F(Buttons, ArrowsMoveAFocusThatHoversAndEnterClicksIt) {
  run(program(""), key(20, "Down") + key(30, "Right") + key(40, "Left") + key(50, "Right") + key(60, "Enter"),
      80, {25, 35});
  EXPECT_EQ(at(25, 132, 116), kRows[1]);
  EXPECT_EQ(at(35, 132, 116), kRows[0]);
  EXPECT_EQ(at(35, 332, 116), kRows[1]);
  EXPECT_EQ(s(3), 2) << "A hovered twice";
  EXPECT_EQ(s(6), 2) << "B hovered twice";
  EXPECT_EQ(s(10), 1) << "Enter clicked B";
  EXPECT_EQ(s(0), 0);
}

// A disabled button is passed over: Right finds nothing past A, so the
// focus goes and the pointer goes back to where it rested (A's leave label
// runs); Enter clicks nothing. Down takes A again and Enter clicks it.
TEST_F(Buttons, TheFocusPassesOverADisabledButton) {
  run(program("        btn_enable 0, 1, 0\n"),
      hold(10, 12, 20, 20) + key(20, "Down") + key(30, "Right") + key(40, "Enter") + key(50, "Down") +
          key(60, "Enter"),
      80, {25, 35});
  EXPECT_EQ(at(25, 132, 116), kRows[1]) << "A focused";
  EXPECT_EQ(at(35, 132, 116), kRows[0]) << "and left";
  EXPECT_EQ(s(6), 0) << "B never hovered";
  EXPECT_EQ(s(4), 2) << "A left when the focus went, and again after its click";
  EXPECT_EQ(s(0), 1) << "only the second Enter clicked A";
  EXPECT_EQ(s(10), 0);
}

// A focus never holds on to Enter, Enter being also the key that moves
// the message on: it lasts one click; Escape takes it away (and fires
// nothing else); the pad's B does the same. Each row: the presses, then
// A's clicks and the Escape label's runs (S[20]) they give.
TEST_F(Buttons, AFocusLastsOneClickAndEscapeOrBTakesItAway) {
  const auto pad = [](int frame, const std::string& name) {
    return "at " + std::to_string(frame) + " pad down " + name + "\nat " + std::to_string(frame + 1) +
           " pad up " + name + "\n";
  };
  struct Case {
    const char* what;
    std::string input;
    int clicks, escapes;
  };
  const Case cases[] = {
      {"Enter twice", key(20, "Down") + key(30, "Enter") + key(50, "Enter"), 1, 0},
      {"A twice", pad(20, "Down") + pad(30, "A") + pad(50, "A"), 1, 0},
      {"Escape, then Enter", key(20, "Down") + key(30, "Escape") + key(40, "Enter"), 0, 0},
      {"B, then A", pad(20, "Down") + pad(30, "B") + pad(40, "A"), 0, 0},
      {"Escape with no focus", key(30, "Escape") + key(40, "Enter"), 0, 1},
      {"B with no focus", pad(30, "B") + pad(40, "A"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_game();
    run(program("        system_btn_set 16, &escape, 0\n", "none, none", "") +
            "escape: add S[20], 1\n        ret\n",
        hold(10, 12, 20, 20) + c.input, 70);
    EXPECT_EQ(s(0), c.clicks) << "A's clicks";
    EXPECT_EQ(s(20), c.escapes) << "the Escape label";
  }
}

// The message moving on takes the focus with it: Down focuses A during the
// first message, Space ends it, and Enter then ends the second message
// instead of clicking A.
TEST_F(Buttons, TheMessageMovingOnTakesTheFocus) {
  run(R"(
.entry main
main:   btn_init 0, none, none
        btn_set 0, 0, @BTN_A, &a_click, 0, 0, 1
        run 0, 0, 0
        text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_set_speed 0
        text none, "", "one", 0
        mov S[1], 1
        text none, "", "two", 0
        mov S[2], 1
rest:   gosub_yield *pause
        jmp rest
pause:  ret
a_click: add S[0], 1
        ret
)",
      hold(10, 12, 20, 20) + key(20, "Down") + key(30, "Space") + key(45, "Enter"), 70, {25});
  EXPECT_EQ(at(25, 132, 116), kRows[1]) << "A focused";
  EXPECT_EQ(s(1), 1) << "Space ended the first message";
  EXPECT_EQ(s(2), 1) << "Enter ended the second";
  EXPECT_EQ(s(0), 0) << "A was not clicked";
}

// btn_blt makes a button from a layer's picture: A's whole sheet is copied
// and the button shows its cells as btn_set's would, normal, hovered and
// pressed, exactly where the layer was. The layer sits at (288, 0) by its
// position codes, plus the offset (100, 100) of its graphic.dat record:
// the button at (388, 100), not that offset further on.
TEST_F(Buttons, ABltButtonShowsEveryCellWhereItsLayerWas) {
  rovel::format::GraphicPreset preset;
  preset.name = "SHEET";
  preset.file = "BTN_A";
  preset.flags = rovel::format::kPresetMove;
  preset.x = 100;
  preset.y = 100;
  std::string bytes, error;
  ASSERT_TRUE(rovel::format::write_graphic_table({preset}, true, &bytes, &error)) << error;
  game().write("data/graphic.dat", bytes);
  run(R"(
.entry main
main:   btn_init 0, none, none
        sp_set @SHEET, 5, 5, 0
        run 0, 0, 0
        btn_blt 0, 0, 5, &a_click, &a_hover, 0, 1, 64, 32, 64, 32
        sp_hide 5
        run 0, 0, 0
loop:   add S[5], 1
        gosub_yield *pause
        jmp loop
pause:  ret
a_click: add S[0], 1
        ret
a_hover: add S[3], 1
        ret
)",
      hold(20, 31, 420, 116) + click(30, 420, 116), 50, {15, 25, 30});
  EXPECT_EQ(at(15, 420, 116), kRows[0]) << "normal";
  EXPECT_EQ(at(15, 520, 216), 0xFF000000u) << "nothing where the offset counted twice would put it";
  EXPECT_EQ(at(25, 420, 116), kRows[1]) << "hovered";
  EXPECT_EQ(at(30, 420, 116), kRows[2]) << "pressed";
  EXPECT_EQ(at(25, 420, 150), 0xFF000000u) << "one cell shows, not the sheet";
  EXPECT_EQ(s(3), 1);
  EXPECT_EQ(s(0), 1);
}

// btn_set over an existing button clears its link and nothing else of what
// the script stored: its tips value stays.
TEST_F(Buttons, BtnSetAgainClearsTheLinkButKeepsTheTips) {
  run(program("        btn_set_tips 0, 0, 7\n"
              "        btn_link 0, 0, 1\n"
              "        btn_set 0, 0, @BTN_A, &a_click, &a_hover, &a_leave, 1\n"
              "        btn_get_tips 0, 0 -> R1\n"
              "        mov S[20], R1\n"
              "        btn_get_link 0, 0 -> R1\n"
              "        mov S[21], R1\n"
              "        btn_get_link 0, 1 -> R1\n"
              "        mov S[22], R1\n"),
      "", 20);
  EXPECT_EQ(s(20), 7) << "the tips value stays";
  EXPECT_EQ(s(21), 0) << "the link is cleared";
  EXPECT_EQ(s(22), 0) << "B's own link was set by btn_link to A (0)";
}

// An arrow the script binds as a system button keeps its binding.
TEST_F(Buttons, ArrowsBoundAsSystemButtonsDoNotMoveTheFocus) {
  run(program("        system_btn_set 20, &b_click, 0\n"), key(20, "Right") + key(30, "Enter"), 50);
  EXPECT_EQ(s(10), 1) << "Right called its label";
  EXPECT_EQ(s(3), 0) << "and moved no focus";
  EXPECT_EQ(s(6), 0);
}

// While a choice is open its cursor has the arrows and Enter: no button
// takes the focus, and Enter decides the choice.
TEST_F(Buttons, AnOpenChoiceKeepsTheArrowsAndEnter) {
  run(R"(
.entry main
main:   btn_init 0, none, none
        btn_set 0, 0, @BTN_A, &a_click, &a_hover, 0, 1
        run 0, 0, 0
        select_init @BTN_B, 0xFFFFFF, 0xFFFF00, 0
        select 0
        select_item "One", &one, 520, 200, 3, 0
        select_item "Two", &two, 520, 300, 3, 0
        end_select
one:    mov S[0], 1
        jmp rest
two:    mov S[0], 2
rest:   wait -1, 0
        jmp rest
a_click: add S[10], 1
        ret
a_hover: add S[3], 1
        ret
)",
      key(20, "Down") + key(30, "Enter"), 50);
  EXPECT_NE(s(0), 0) << "the choice was decided";
  EXPECT_EQ(s(3), 0) << "no button took the focus";
  EXPECT_EQ(s(10), 0);
}

// The hover sound, heard: SDL's disk driver writes what a speaker would
// play, in real time. Entering A plays one hover voice; staying plays
// nothing more; leaving and entering again plays it once more.
TEST_F(Buttons, HoverPlaysTheHoverSoundOncePerEntry) {
  game().write("data/HOVER.wav", rovel::audio::wav_bytes(rovel::audio::tone(1000, 0.15, 0.5)));
  const std::string capture = game().root() + "/out.raw";
  run(program("        set_master_volume 100\n        se_set_volume 100, 0\n", "@HOVER, none"),
      hold(20, 24, 130, 115) + hold(25, 59, 140, 118) + hold(60, 79, 500, 500) + hold(80, 140, 130, 115), 140,
      {}, "", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
  EXPECT_EQ(s(3), 2);
  // The level of the left channel in 10 ms windows.
  const std::vector<double> levels = rovel_test::capture_levels(capture);
  ASSERT_FALSE(levels.empty()) << "nothing was played";
  const double loudest = *std::max_element(levels.begin(), levels.end());
  ASSERT_GT(loudest, 100) << "the hover sound was never heard";
  // Bursts above a third of the loudest, and each burst one voice: a
  // second voice on top would double the level.
  int bursts = 0;
  bool in_burst = false;
  double first_peak = 0;
  for (double level : levels) {
    const bool on = level > loudest / 3;
    if (on && !in_burst) ++bursts;
    if (on && bursts == 1) first_peak = std::max(first_peak, level);
    in_burst = on;
  }
  EXPECT_EQ(bursts, 2);
  EXPECT_LT(loudest, first_peak * 1.3);
}

}  // namespace
