// Layer scenarios run by the real game: an assembled script puts images on
// layers, the automation harness drives a fixed clock and captures composed
// frames, and what the script read back is left in system memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/image.h"
#include "format/tables.h"
#include "support/whole_game.h"

namespace {

using rovel::format::Picture;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

int channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

class LayerScenario : public rovel_test::WholeGame {
 protected:
  void presets(const std::vector<rovel::format::GraphicPreset>& list) {
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::write_graphic_table(list, true, &bytes, &error)) << error;
    game().write("data/graphic.dat", bytes);
  }

  // Runs the script (with the wait procedure) until frame `quit`, capturing
  // the frames named.
  void run(const std::string& body, const std::vector<int>& captures, int quit, const std::string& input = "",
           const std::vector<std::string>& switches = {"/DIB"}) {
    switches_ = switches;
    WholeGame::run(
        ".entry main\nmain:\n" + body + "\nforever: gosub frames, 100000\n" + rovel_test::kFramesProc,
        captures, quit, input, {.report = true});
  }
};

// Phases of 40 frames; each capture lands in the middle of one.
TEST_F(LayerScenario, ChangesWaitForRunAndSwapInOneFrame) {
  image("RED", 100, 100, kRed);
  image("BLUE", 100, 100, kBlue);
  image("GREEN", 100, 100, kGreen);
  run(R"(
        sp_set_ex @RED, 0, 100, 100, 0
        gosub frames, 40              ; not committed: nothing shows
        run 0, 0, 0
        gosub frames, 40              ; red
        sp_set_ex @BLUE, 0, 100, 100, 0
        gosub frames, 40              ; still red: the new picture waits for run
        run 0, 0, 0
        gosub frames, 40              ; blue
        sp_cls 0
        sp_set_ex @GREEN, 0, 100, 100, 0
        gosub frames, 40              ; the clear is deferred too: still blue
        run_no_wait
        gosub frames, 40              ; green
        sp_set_ex @RED, 0, 100, 100, 0
        run 101, 0, 0               ; refused: nothing is committed
        gosub frames, 40              ; still green
        sp_cls -1
        run 0, 0, 0
        gosub frames, 40              ; empty
)",
      {20, 60, 100, 140, 180, 220, 260, 300}, 320);
  const uint32_t expected[] = {kBlack, kRed, kRed, kBlue, kBlue, kGreen, kGreen, kBlack};
  for (int i = 0; i < 8; ++i) {
    const int frame = 20 + 40 * i;
    EXPECT_EQ(at(frame, 150, 150), expected[i]) << "frame " << frame;
    EXPECT_EQ(at(frame, 99, 150), kBlack) << "frame " << frame;
  }
}

// A 4800 ms cross-fade from red to blue, captured half-way: both pictures
// show at once, the incoming one at alpha trunc(255 x 0.5) over the other.
TEST_F(LayerScenario, CrossFadeAtHalfTimeMixesBothPictures) {
  image("RED", 100, 100, kRed);
  image("BLUE", 100, 100, kBlue);
  run(R"(
        sp_set_ex @RED, 3, 200, 200, 0
        run 0, 0, 0
        gosub frames, 20
        sp_set_transition @BLUE, 3, 1, 4800
        gosub frames, 20              ; queued: red alone
        run_no_wait                 ; the fade starts here
        gosub frames, 400
)",
      {30, 41 + 150, 41 + 330}, 400);
  EXPECT_EQ(at(30, 250, 250), kRed);
  const uint32_t half = at(41 + 150, 250, 250);
  EXPECT_NEAR(channel(half, 0), 127, 6) << std::hex << half;   // blue at alpha 127
  EXPECT_NEAR(channel(half, 16), 128, 6) << std::hex << half;  // red behind it
  EXPECT_NEAR(channel(half, 0) + channel(half, 16), 255, 3) << std::hex << half;
  EXPECT_EQ(channel(half, 8), 0);
  EXPECT_EQ(at(41 + 330, 250, 250), kBlue);  // over: the old picture is gone
}

// Kind 0 is a cut at the commit; `run` cuts every per-layer transition (its
// screen effect does the blending); a clearing cross-fade fades the picture
// out and empties the layer at its end.
TEST_F(LayerScenario, TransitionKindsAndClearingFade) {
  image("RED", 100, 100, kRed);
  image("BLUE", 100, 100, kBlue);
  image("GREEN", 100, 100, kGreen);
  run(R"(
        sp_set_ex @RED, 0, 100, 100, 0
        run 0, 0, 0
        sp_set_transition @BLUE, 0, 0, 4800
        run_no_wait
        gosub frames, 40            ; blue at once
        sp_set_transition @GREEN, 0, 1, 4800
        run 0, 0, 0
        gosub frames, 40            ; green at once
        sp_cls_transition 0, 1, 4800
        run_no_wait
        gosub frames, 150           ; half-way out
        is_sp 0 -> R0
        mov S[0], R0
        gosub frames, 200           ; gone
        is_sp 0 -> R0
        mov S[1], R0
        sp_set_ex @RED, 1, 400, 100, 0
        run 0, 0, 0
        sp_copy_image 1
        sp_transition 1, 1, 4800    ; from red to nothing: fades out
        run_no_wait
        gosub frames, 400
)",
      {30, 70, 83 + 150, 83 + 340, 435 + 150}, 900);
  EXPECT_EQ(at(30, 150, 150), kBlue);
  EXPECT_EQ(at(70, 150, 150), kGreen);
  const uint32_t half = at(83 + 150, 150, 150);
  EXPECT_NEAR(channel(half, 8), 128, 8) << std::hex << half;
  EXPECT_EQ(channel(half, 16), 0);
  EXPECT_EQ(s(0), 1);
  EXPECT_EQ(at(83 + 340, 150, 150), kBlack);
  EXPECT_EQ(s(1), 0);
  EXPECT_NEAR(channel(at(435 + 150, 450, 150), 16), 128, 8);
}

// get_backbuffer puts the screen as it was into a layer's image: a blue
// screen-sized layer at (200, 200) then shows the red square that stood at
// the top left, and black where the screen was black.
TEST_F(LayerScenario, BackBufferCopiesTheScreenIntoALayer) {
  image("RED", 100, 100, kRed);
  run(R"(
        sp_set_ex @RED, 0, 0, 0, 0
        run 0, 0, 0
        sp_create 1, @"#FF0000FF", 200, 200, 1280, 720
        run 0, 0, 0
        gosub frames, 10
        get_backbuffer 1
        gosub frames, 10
)",
      {8, 30}, 40);
  EXPECT_EQ(at(8, 250, 250), kBlue);
  EXPECT_EQ(at(30, 250, 250), kRed);
  EXPECT_EQ(at(30, 350, 350), kBlack);
  EXPECT_EQ(at(30, 700, 700), kBlue);  // the layer itself, copied
  EXPECT_EQ(at(30, 50, 50), kRed);
}

// x code 10 centres a 200-pixel image on the 1280-pixel screen, y code 2
// puts its bottom on the bottom edge; any other y code takes y = x.
TEST_F(LayerScenario, PositionCodesPlaceImages) {
  image("WIDE", 200, 100, kWhite);
  image("SMALL", 40, 40, kGreen);
  run(R"(
        sp_set @WIDE, 1, 10, 2
        sp_set @SMALL, 2, 5, 7
        sp_set_pos 2, -1            ; x code < 0: just off the left edge
        sp_get_pos 1, 0, 1, -1
        mov S[0], T[0]
        mov S[1], T[1]
        sp_set @SMALL, 4, 5, 7
        sp_get_pos 4, 2, 3, -1
        mov S[2], T[2]
        mov S[3], T[3]
        sp_get_pos 2, 4, 5, -1
        mov S[4], T[4]
        mov S[5], T[5]
        sp_set @SMALL, 5, 21, 1
        sp_get_pos 5, 6, 7, -1
        mov S[6], T[6]
        mov S[7], T[7]
        run 0, 0, 0
        gosub frames, 40
)",
      {20}, 40);
  EXPECT_EQ(s(0), 540);
  EXPECT_EQ(s(1), 620);
  EXPECT_EQ(s(2), 300);  // 64 x 5 - 20
  EXPECT_EQ(s(3), 300);
  EXPECT_EQ(s(4), -40);
  EXPECT_EQ(s(5), 680);
  EXPECT_EQ(s(6), 1280);
  EXPECT_EQ(s(7), 700);
  EXPECT_EQ(at(20, 540, 620), kWhite);
  EXPECT_EQ(at(20, 739, 719), kWhite);
  EXPECT_EQ(at(20, 539, 650), kBlack);
  EXPECT_EQ(at(20, 740, 650), kBlack);
  EXPECT_EQ(at(20, 600, 619), kBlack);
  EXPECT_EQ(at(20, 320, 320), kGreen);
}

// A child keeps its offset from the parent, follows its moves and colour,
// and with the parent at half scale its offset from the parent's centre
// halves.
TEST_F(LayerScenario, ChildFollowsItsParent) {
  image("PARENT", 200, 200, kWhite);
  image("CHILD", 50, 50, kWhite);
  run(R"(
        sp_set_ex @PARENT, 0, 400, 200, 0
        sp_set_ex @CHILD, 1, 0, 0, 0
        sp_set_child 0, 1, 20, 30, 0
        run 0, 0, 0
        gosub frames, 2
        sp_get_pos 1, 0, 1, -1
        mov S[0], T[0]
        mov S[1], T[1]
        sp_set_pos_ex 0, 500, 100, 0
        sp_set_color 0, 0x00FF00
        gosub frames, 2
        sp_get_pos 1, 0, 1, -1
        mov S[2], T[0]
        mov S[3], T[1]
        sp_get_color 1 -> R0
        mov S[4], R0
        sp_set_scale 0, 50
        gosub frames, 2
        sp_get_pos 1, 0, 1, -1
        mov S[5], T[0]
        mov S[6], T[1]
        sp_set_child 0, -1, 0, 0, 0
        sp_set_child 0, 1, 0, 0, 8   ; entry 8 is refused
        mov S[7], 1
        gosub frames, 40
)",
      {30}, 50);
  EXPECT_EQ(s(0), 420);
  EXPECT_EQ(s(1), 230);
  EXPECT_EQ(s(2), 520);
  EXPECT_EQ(s(3), 130);
  EXPECT_EQ(s(4), 0x00FF00);
  // Offset from the parent's centre: x 20 + 25 - 100 = -55, y 30 + 25 - 100 = -45;
  // halved (truncated towards zero): -27 and -22.
  EXPECT_EQ(s(5) + 25 - (500 + 100), -27);
  EXPECT_EQ(s(6) + 25 - (100 + 100), -22);
  EXPECT_EQ(s(7), 1);
}

// A graphic.dat preset replaces the image and brings its offset, colour and
// scale.
TEST_F(LayerScenario, PresetFromGraphicDatApplies) {
  image("WHITE", 100, 100, kWhite);
  rovel::format::GraphicPreset preset;
  preset.name = "PRE";
  preset.file = "WHITE";
  preset.flags = rovel::format::kPresetMove | rovel::format::kPresetColour | rovel::format::kPresetScale;
  preset.x = 10;
  preset.y = 20;
  preset.colour = 0xFF0000FFu;
  preset.scale = 100;
  presets({preset});
  run(R"(
        sp_set_ex @PRE, 0, 300, 300, 0
        sp_set_ex @WHITE, 1, 600, 300, 0
        run 0, 0, 0
        sp_get_pos 0, 0, 1, -1
        mov S[0], T[0]
        mov S[1], T[1]
        sp_get_color 0 -> R0
        mov S[2], R0
        sp_get_scale 0 -> R0
        mov S[3], R0
        sp_get_color 1 -> R0
        mov S[4], R0
        gosub frames, 40
)",
      {20}, 40);
  EXPECT_EQ(s(0), 310);
  EXPECT_EQ(s(1), 320);
  EXPECT_EQ(s(2), 0x0000FF);
  EXPECT_EQ(s(3), 100);
  EXPECT_EQ(s(4), 0xFFFFFF);
  EXPECT_EQ(at(20, 312, 322), kBlue);
  EXPECT_EQ(at(20, 309, 322), kBlack);
  EXPECT_EQ(at(20, 650, 350), kWhite);
}

// Background loads: a wait returns with the image in, a clear during a read
// drops it, a load that nobody waits for is finished by the layer step, and
// none shows before sp_draw and a commit.
TEST_F(LayerScenario, BackgroundLoadsFinishAndClearsDropThem) {
  image("RED", 100, 100, kRed);
  image("BLUE", 100, 100, kBlue);
  image("GREEN", 100, 100, kGreen);
  run(R"(
        sp_load @RED, 0, 0
        sp_load_wait 0
        sp_get_width 0 -> R0
        mov S[0], R0
        sp_draw 0
        run_no_wait
        sp_load @BLUE, 1, 0
        sp_cls 1                    ; while the file is read
        sp_load @GREEN, 2, 0
        mov R1, 0
poll:   gosub frames, 1             ; the layer step makes the sprite
        add R1, 1
        sp_get_width 2 -> R0
        mov R2, R0
        lt R2, 0
        jz loaded, R2
        mov R2, R1
        lt R2, 3000
        jz loaded, R2
        jmp poll
loaded: mov S[1], R0
        sp_load @NOPE, 3, 0
        sp_load_wait 3
        is_sp 3 -> R0
        mov S[2], R0
        is_sp 1 -> R0
        mov S[3], R0
        sp_load @BLUE, 4, 1         ; at once
        sp_get_width 4 -> R0
        mov S[4], R0
        sp_cls 4
        mov S[5], 1
        gosub frames, 100000        ; the capture: red only, layer 2 waits for sp_draw
)",
      {3100}, 3200);
  EXPECT_EQ(s(0), 100);
  EXPECT_EQ(s(1), 100);
  EXPECT_EQ(s(2), 0);
  EXPECT_EQ(s(3), 0);
  EXPECT_EQ(s(4), 100);
  EXPECT_EQ(s(5), 1);
  EXPECT_EQ(at(3100, 50, 50), kRed);
}

// sp_draw right after a background sp_load is not lost: the commit finishes
// the load, then shows the picture.
TEST_F(LayerScenario, DrawRightAfterABackgroundLoadShowsThePicture) {
  image("RED", 100, 100, kRed);
  run(R"(
        sp_load @RED, 0, 0
        sp_draw 0
        run_no_wait
)",
      {20}, 30);
  EXPECT_EQ(at(20, 50, 50), kRed);
}

// The calls of the test below, in order, each with the lines it leaves in
// the system log ("[N]" before a line is the script's place, left out): a
// refusal names what it refused, a clipped call leaves nothing.
struct BadCall {
  const char* call;
  std::vector<const char8_t*> lines;  // UTF-8, as the log is written
};
const BadCall kBadCalls[] = {
    {"sp_get_alpha 0x00000080 -> R0\n        mov S[0], R0",
     {u8"fail original image no : 0x00000080", u8"not image : sp_get_alpha 128"}},
    {"sp_get_alpha 0x01000010 -> R0\n        mov S[1], R0",
     {u8"fail original image no : 0x01000010", u8"not image : sp_get_alpha 16777232"}},
    {"sp_get_alpha 0x02000080 -> R0\n        mov S[2], R0",
     {u8"fail original image no : 0x02000080", u8"not image : sp_get_alpha 33554560"}},
    {"sp_get_alpha 0x05000000 -> R0\n        mov S[3], R0",
     {u8"fail original image no : 0x05000000", u8"not image : sp_get_alpha 83886080"}},
    {"sp_get_width 0x10000000 -> R0\n        mov S[4], R0", {u8"fail original image no : 0x10000000"}},
    {"sp_get_width 0 -> R0\n        mov S[5], R0", {}},
    {"sp_set_pos_ex 128, 0, 0, 0",
     {u8"graph error : 範囲外の値を指定しています。no = 128", u8"内部エラー code = [0x0003000E]"}},
    {"sp_set_pos_ex -1, 0, 0, 0",
     {u8"graph error : 範囲外の値を指定しています。no = -1", u8"内部エラー code = [0x0003000E]"}},
    {"sp_set_value 128, 5",
     {u8"graph error : 範囲外の値を指定しています。no = 128", u8"内部エラー code = [0x00030022]"}},
    {"sp_set_child 0, 1, 0, 0, 8", {u8"内部エラー code = [0x00030031]"}},
    {"sp_set_child 0, 200, 0, 0, 1",
     {u8"graph error : 範囲外の値を指定しています。no = 200", u8"内部エラー code = [0x00030031]"}},
    {"sp_set_child 0, 1, 0, 0, -1",
     {u8"graph error : 範囲外の値を指定しています。no = -1", u8"内部エラー code = [0x00030031]"}},
    {"sp_bitblt 0, 0, 0, 5000, 5000, 1, -30, -30, 0", {}},
    {"sp_bitblt 0, 90, 90, 64, 64, 1, 0, 0, 9", {u8"内部エラー code = [0x00030026]"}},
    {"sp_bitblt 0, 0, 0, 10, 10, 128, 0, 0, 1",
     {u8"graph error : 範囲外の値を指定しています。no = 128", u8"内部エラー code = [0x00030026]"}},
    {"sp_set_mask 0, -10, -10, 100000, 100000, @MASK, 20, 20, 2", {}},
    {"sp_set_mask 0, 0, 0, 50, 50, @BROKEN, 0, 0, 3", {u8"内部エラー code = [0x00030037]"}},
    {"sp_set_mask 0, 0, 0, 50, 50, @MISSING, 0, 0, 3", {u8"内部エラー code = [0x00030037]"}},
    {"sp_mix_file_to_sprite 0, 2147483647, 2147483647, 2147483647, 2147483647, @BLUE, 0, 0, 4", {}},
    {"sp_mix_file_to_sprite 0, -2147483647, 0, 10, 10, @BLUE, 2147483647, 0, 4", {}},
    // The colour goes through the string-variable check of a text argument
    // (a number that is no string variable is taken as it is).
    {"sp_paint 0, 0xFF00FF00, 90, 90, 2147483647, 2147483647",
     {u8"string variable out of range [0xFF00FF00]"}},
    {"sp_paint 0, 0xFF00FF00, -2147483647, -2147483647, 10, 10",
     {u8"string variable out of range [0xFF00FF00]"}},
    {"sp_set_rect 1, -5, -5, 100000, 100000", {}},
    {"sp_create 2, @#FFFFFFFF, 0, 0, 100000, 100000", {u8"内部エラー code = [0x00030020]"}},
    {"sp_create 2, @#FFFFFFFF, 0, 0, -1, 5", {u8"内部エラー code = [0x00030020]"}},
    {"face_init 8, 0, 0, 0, 0",
     {u8"graph error : 範囲外の値を指定しています。no = 8", u8"内部エラー code = [0x00030013]"}},
    {"face_set @RED, 3, 0, 0",
     {u8"graph error : 範囲外の値を指定しています。no = 3", u8"内部エラー code = [0x00030014]"}},
    {"face_cls -1",
     {u8"graph error : 範囲外の値を指定しています。no = -1", u8"内部エラー code = [0x00030017]"}},
    {"set_priority -100", {u8"set_priorityで一番手前に設定されています", u8"内部エラー code = [0x00030007]"}},
};

// Bad image numbers, composition entries and rectangles: each is refused,
// saying so in the system log (the debug mode writes it), or clipped; the
// script runs on to its end, and the images that were there are intact.
TEST_F(LayerScenario, BadNumbersAndRectanglesAreRefusedOrClipped) {
  image("RED", 100, 100, kRed);
  image("BLUE", 64, 64, kBlue);
  std::string mask, error;
  Picture m(32, 32, 0xFF808080u);
  rovel::format::TgaOptions grey;
  grey.bpp = 8;
  ASSERT_TRUE(rovel::format::tga_encode(m, grey, &mask, &error)) << error;
  game().write("data/MASK.tga", mask);
  game().write("data/BROKEN.tga", mask.substr(0, 40));
  std::string calls;
  std::vector<std::string> expected;
  for (const BadCall& c : kBadCalls) {
    calls += std::string("        ") + c.call + "\n";
    for (const char8_t* line : c.lines) expected.push_back(reinterpret_cast<const char*>(line));
  }
  run(R"(
        sp_set_ex @RED, 0, 100, 100, 0
        sp_set_ex @BLUE, 1, 300, 100, 0
        run 0, 0, 0
)" + calls +
          R"(
        run 0, 0, 0
        mov S[10], 1
        gosub frames, 40
)",
      {30}, 40, "", {"/DIB", "/DEBUG"});
  EXPECT_EQ(rovel_test::system_log(game()), expected);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s(k), -1) << "S[" << k << "]";
  EXPECT_EQ(s(4), -1);
  EXPECT_EQ(s(5), 100);
  EXPECT_EQ(s(10), 1);
  // The blue copy landed at the top left of the red image (clipped to it),
  // the paints to their corners; the mask halved the alpha of what it covers.
  EXPECT_EQ(at(30, 100 + 33, 100 + 33), kBlue);
  EXPECT_EQ(at(30, 199, 199) & 0xFFFFFF, 0x00FF00u & 0xFFFFFF);
  EXPECT_EQ(at(30, 300 + 10, 100 + 10), kBlue);
  // The mask, moved by (20, 20) and placed at (-10, -10), keeps only its
  // columns and rows 30 and 31 over the picture: its top-left 2 x 2 pixels.
  // Grey 128 scales their alpha to 255 x 128 / 256 = 127, red 127 over the
  // black screen; next to them the picture is untouched.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(at(30, 100 + x, 100 + y), x < 2 && y < 2 ? 0xFF7F0000u : kRed) << x << "," << y;
}

// `run 1` fades the screen as it was over the committed scene while the
// script waits: half-way the old red shows at alpha 127 over the new blue,
// and what the script does after the run only appears once the fade is over.
TEST_F(LayerScenario, RunFadesTheOldSceneAndTheScriptWaitsForIt) {
  image("FULLRED", 1280, 720, kRed);
  image("FULLBLUE", 1280, 720, kBlue);
  image("GREEN", 100, 100, kGreen);
  run(R"(
        sp_set_ex @FULLRED, 0, 0, 0, 0
        run 0, 0, 0
        gosub frames, 20
        sp_set_ex @FULLBLUE, 0, 0, 0, 0
        run 1, 3200, 0              ; 200 frames
        sp_set_ex @GREEN, 1, 100, 100, 0
        run 0, 0, 0
        gosub frames, 400
)",
      {15, 21 + 100, 21 + 180, 21 + 240}, 300);
  EXPECT_EQ(at(15, 640, 360), kRed);
  const uint32_t half = at(21 + 100, 640, 360);
  EXPECT_NEAR(channel(half, 16), 127, 8) << std::hex << half;
  EXPECT_NEAR(channel(half, 0), 128, 8) << std::hex << half;
  EXPECT_EQ(channel(half, 8), 0);
  const uint32_t late = at(21 + 180, 150, 150);  // still fading: no green yet
  EXPECT_EQ(channel(late, 8), 0) << std::hex << late;
  EXPECT_EQ(at(21 + 240, 150, 150), kGreen);
  EXPECT_EQ(at(21 + 240, 640, 360), kBlue);
}

// Screen effects switched off in system.dat are off from the start: `run 1`
// cuts to the new scene and the script goes on at once.
TEST_F(LayerScenario, EffectsDisabledInSystemDataMakeRunCut) {
  image("FULLRED", 1280, 720, kRed);
  image("FULLBLUE", 1280, 720, kBlue);
  image("GREEN", 100, 100, kGreen);
  const char* const body = R"(
        sp_set_ex @FULLRED, 0, 0, 0, 0
        run 0, 0, 0
        gosub frames, 20
        sp_set_ex @FULLBLUE, 0, 0, 0, 0
        run 1, 3200, 0
        sp_set_ex @GREEN, 1, 100, 100, 0
        run 0, 0, 0
        gosub frames, 400
)";
  // The first run writes system.dat for this script.
  run(body, {}, 3);
  std::string data = rovel_test::read_file(game().save("system.dat"));
  constexpr size_t kEffectsEnabled = 2 + 4 + 3 * 4;  // format word, script identity, three fields
  ASSERT_GT(data.size(), kEffectsEnabled + 4);
  ASSERT_EQ(rovel_test::u32_at(data, kEffectsEnabled), 1u);
  data[kEffectsEnabled] = 0;
  game().write("save/system.dat", data);
  run(body, {15, 21 + 20}, 60);
  EXPECT_EQ(at(15, 640, 360), kRed);
  EXPECT_EQ(at(21 + 20, 640, 360), kBlue);
  EXPECT_EQ(at(21 + 20, 150, 150), kGreen);
}

// A mask wipe through Mask01.bmp (grey rising from left to
// right) uncovers the bright right side first; held Ctrl (a skip mode)
// commits without an effect, and an effect number beyond the screen
// effects cuts without waiting. On both devices.
class RunMaskWipe : public LayerScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(RunMaskWipe, BrightMaskAreasShowTheNewSceneFirst) {
  image("FULLRED", 1280, 720, kRed);
  image("FULLBLUE", 1280, 720, kBlue);
  image("FULLGREEN", 1280, 720, kGreen);
  Picture ramp(1280, 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x)
      ramp.pixels[static_cast<size_t>(y) * 1280 + x] = kBlack | (x / 5) * 0x010101u;
  std::string mask, error;
  ASSERT_TRUE(rovel::format::bmp_encode(ramp, 8, false, &mask, &error)) << error;
  // "Mask\\Mask01.bmp" is looked up by its file name in the data folder.
  game().write("data/Mask01.bmp", mask);
  std::vector<std::string> switches;
  if (*GetParam()) switches.push_back(GetParam());
  run(R"(
        sp_set_ex @FULLRED, 0, 0, 0, 0
        run 0, 0, 0
        gosub frames, 20
        sp_set_ex @FULLBLUE, 0, 0, 0, 0
        run 11, 3200, 0             ; 200 frames
        gosub frames, 20
        sp_set_ex @FULLGREEN, 0, 0, 0, 0
        run 1, 3200, 0              ; Ctrl is held: no effect
        gosub frames, 20
        sp_set_ex @FULLRED, 0, 0, 0, 0
        run 50, 3200, 0             ; no such screen effect: a cut
        gosub frames, 400
)",
      {21 + 100, 21 + 210, 248, 273}, 290, "at 228 key down Ctrl\nat 258 key up Ctrl\n", switches);
  // Half-way c = 127: levels below it keep the old picture, from 158 on the
  // new one shows, and in between the edge blends.
  EXPECT_EQ(at(21 + 100, 200, 300), kRed);
  EXPECT_EQ(at(21 + 100, 1100, 300), kBlue);
  const uint32_t edge = at(21 + 100, 710, 300);
  EXPECT_GT(channel(edge, 16), 40) << std::hex << edge;
  EXPECT_GT(channel(edge, 0), 40) << std::hex << edge;
  EXPECT_EQ(at(21 + 210, 200, 300), kBlue);
  EXPECT_EQ(at(248, 640, 360), kGreen);
  EXPECT_EQ(at(273, 640, 360), kRed);
}

INSTANTIATE_TEST_SUITE_P(Devices, RunMaskWipe, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(std::string(info.param) == "/DIB" ? "Software" : "OpenGL");
                         });

}  // namespace
