// Images named without extension: the game tries .pgd, .tga and .bmp in that
// order, paints "#colour" names, and leaves the layer empty when nothing of
// that name exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel::format::Picture;
using rovel_test::Game;
using rovel_test::Result;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

class ImageNames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }
  void put(const std::string& file, uint32_t colour) {
    const Picture p(100, 100, colour);
    std::string bytes, error;
    bool ok = false;
    if (file.ends_with(".pgd")) {
      ok = rovel::format::ge_encode(p, rovel::format::GeOptions(), &bytes, &error);
    } else if (file.ends_with(".tga")) {
      ok = rovel::format::tga_encode(p, rovel::format::TgaOptions(), &bytes, &error);
    } else {
      ok = rovel::format::bmp_encode(p, 24, false, &bytes, &error);
    }
    ASSERT_TRUE(ok) << error;
    game_.write("data/" + file, bytes);
  }
  Game game_;
};

TEST_F(ImageNames, ExtensionsAreTriedInOrderAndColoursArePainted) {
  put("FIRST.pgd", kRed);  // wins over the picture of the same name below
  put("FIRST.tga", kBlue);
  put("SECOND.tga", kGreen);  // wins over the bitmap
  put("SECOND.bmp", kBlue);
  put("THIRD.bmp", kYellow);
  rovel_test::install_program(game_, R"(
.file MISSING
main:   sp_set_ex @FIRST, 0, 0, 0, 0
        sp_set_ex @SECOND, 1, 100, 0, 0
        sp_set_ex @THIRD, 2, 200, 0, 0
        sp_set_ex @MISSING, 3, 300, 0, 0
        sp_create 4, @"#FF00FFFF", 400, 0, 100, 100
        run 0, 0, 0
        is_sp 3 -> R1
        mov S[0], R1
        is_sp 2 -> R1
        mov S[1], R1
idle:   wait_frame
        jmp idle
)");
  const std::string shot = game_.root() + "/shot.png";
  game_.automation("clock 16\nat 20 capture " + shot + "\nquit 25\n");
  const Result r = game_.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  Picture frame;
  ASSERT_TRUE(rovel_test::read_png(shot, &frame));
  EXPECT_EQ(frame.at(50, 50) | 0xFF000000u, kRed);
  EXPECT_EQ(frame.at(150, 50) | 0xFF000000u, kGreen);
  EXPECT_EQ(frame.at(250, 50) | 0xFF000000u, kYellow);
  EXPECT_EQ(frame.at(350, 50) & 0xFFFFFFu, 0u);  // nothing loaded: the layer stays empty
  EXPECT_EQ(frame.at(450, 50) | 0xFF000000u, 0xFF00FFFFu);
  const std::vector<int32_t> s = rovel_test::system_memory(game_);
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 1);
}

}  // namespace
