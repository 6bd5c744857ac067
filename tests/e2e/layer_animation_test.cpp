// Animation scripts in the real game: .ani files written with the toolchain's
// writer beside the images, a fixed clock, and captured frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/ani.h"
#include "format/image.h"
#include "format/tables.h"
#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

class LayerAnimationGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }
  void image(const std::string& name, uint32_t colour) {
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::tga_encode(Picture(40, 40, colour), {}, &bytes, &error)) << error;
    game_.write("data/" + name + ".tga", bytes);
  }
  void animation(const std::string& name, const std::string& text) {
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ani_assemble(text, &bytes, &error)) << error;
    game_.write("data/" + name + ".ani", bytes);
  }
  std::string shot(int frame) const { return game_.root() + "/frame" + std::to_string(frame) + ".png"; }
  // The first x (or y) along a row (column) where the colour is, or -1.
  int first_in_row(int frame, int y, uint32_t colour) {
    const Picture& p = shots_[frame];
    for (int x = 0; x < p.width; ++x)
      if ((p.at(x, y) | 0xFF000000u) == colour) return x;
    return -1;
  }
  int first_in_column(int frame, int x, uint32_t colour) {
    const Picture& p = shots_[frame];
    for (int y = 0; y < p.height; ++y)
      if ((p.at(x, y) | 0xFF000000u) == colour) return y;
    return -1;
  }

  rovel_test::Game game_;
  std::map<int, Picture> shots_;
};

// Layer 0's graphic.dat record glides it 320 px right over 1.6 s and keeps
// the result; layer 1 gets a deferred script that drops it 160 px and then
// ends without keeping, so it returns to its place. Nothing moves before the
// run that shows them.
TEST_F(LayerAnimationGame, ScriptsMoveLayersAfterTheirCommit) {
  image("RED", kRed);
  image("BLUE", kBlue);
  animation("GLIDE", "move 320 0 0 1600\nwait 1600\nend_keep\n");
  animation("DROP", "move 0 160 0 800\nwait 800\nend\n");
  rovel::format::GraphicPreset preset;
  preset.name = "RED";
  preset.flags = 0x4000;
  preset.ani = "GLIDE";
  std::string table, error;
  ASSERT_TRUE(rovel::format::write_graphic_table({preset}, true, &table, &error)) << error;
  game_.write("data/graphic.dat", table);
  rovel_test::install_program(game_, std::string(R"(.entry main
main:
        sp_set_ex @RED, 0, 100, 100, 0
        sp_set_ex @BLUE, 1, 100, 300, 0
        sp_set_anime 1, @DROP, 1
        gosub frames, 20
        run 0, 0, 0
        gosub frames, 150
        sp_get_pos 0, 0, 1, -1
        mov S[0], T[0]
        mov S[1], T[1]
forever: gosub frames, 100000
)") + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<int> frames = {15, 46, 200};
  std::string automation = "clock 16\n";
  for (int f : frames) automation += "at " + std::to_string(f) + " capture " + shot(f) + "\n";
  automation += "quit 210\nreport " + game_.report_path() + "\n";
  game_.automation(automation);
  const rovel_test::Result r = game_.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (int f : frames) ASSERT_TRUE(rovel_test::read_png(shot(f), &shots_[f])) << f;

  EXPECT_EQ(first_in_row(15, 120, kRed), -1);
  EXPECT_EQ(first_in_column(15, 120, kBlue), -1);
  // On their way. The script starts in frame 2 and runs in frame 22, after
  // its 20 frames of waiting; the scripts start with the commit, so frame 46
  // is 24 frames (384 ms) in. A move covers its distance rounded half away
  // from zero, times the elapsed part, cut to a whole pixel.
  EXPECT_EQ(first_in_row(46, 120, kRed), 100 + 76);      // trunc(320.5 x 384 / 1600)
  EXPECT_EQ(first_in_column(46, 120, kBlue), 300 + 77);  // trunc(160.5 x 384 / 800)
  // Red stays where its script took it; blue is back at its base.
  EXPECT_EQ(first_in_row(200, 120, kRed), 420);
  EXPECT_EQ(first_in_column(200, 120, kBlue), 300);
  const std::vector<int32_t> memory = rovel_test::system_memory(game_);
  ASSERT_EQ(memory.size(), 1024u);
  EXPECT_EQ(memory[0], 420);
  EXPECT_EQ(memory[1], 100);
}

}  // namespace
