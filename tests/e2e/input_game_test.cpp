// Input in the real Rovel under the test X screen: the harness moves, clicks,
// presses keys and turns the wheel through the window thread's event path,
// and the words the frame's tasks read are reported frame by frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "support/display.h"
#include "support/game_run.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;

class RovelInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }
  // A saved window of the given client size (or one covering the screen,
  // which starts in full screen).
  static void save_config(const Game& game, uint32_t width, uint32_t height) {
    mkdir((game.folder() + "/save").c_str(), 0755);
    const uint32_t fields[9] = {0, 0, width, height, 0x441B, 0, 1, 2, 1};
    std::ofstream(game.save("config.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(fields), sizeof(fields));
  }
  static std::string probe(std::map<std::string, std::string>& report, int frame, const char* name) {
    return report["input " + std::to_string(frame) + " " + name];
  }
};

// A 640 x 360 client shows the 1280 x 720 screen at half size.
TEST_F(RovelInput, HalfSizeWindowReportsLogicalPixelsKeysAndWheel) {
  Game game;
  save_config(game, 640, 360);
  game.automation(
      "clock 16\n"
      "at 5 mouse move 320 180\n"
      "at 5 input\n"
      "at 6 input\n"
      "at 8 mouse move 639 359\n"
      "at 8 input\n"
      "at 10 mouse move 700 100\n"  // right of the client
      "at 10 input\n"
      "at 12 mouse move -100 400\n"  // left of it: negative; below it: -1
      "at 12 input\n"
      "at 14 mouse move -1300 10\n"  // more than a screen width left
      "at 14 input\n"
      // A click that starts outside gives no push, but its release inside
      // gives pull.
      "at 16 mouse down left\n"
      "at 16 input\n"
      "at 18 mouse move 100 50\n"
      "at 18 mouse up left\n"
      "at 18 input\n"
      // A click inside: push, then on while held, then pull.
      "at 20 mouse down left\n"
      "at 20 input\n"
      "at 21 input\n"
      "at 22 mouse up left\n"
      "at 22 input\n"
      "at 23 input\n"
      // Keys.
      "at 25 key down Enter\n"
      "at 25 input\n"
      "at 26 input\n"
      "at 28 key up Enter\n"
      "at 28 input\n"
      "at 30 key down Ctrl\n"
      "at 30 key down C\n"
      "at 30 input\n"
      "at 31 key up Ctrl\n"
      "at 31 key up C\n"
      // A notch towards the player.
      "at 34 wheel -1\n"
      "at 34 input\n"
      "at 35 input\n"
      "at 36 input\n"
      "quit 40\n"
      "report " +
      game.report_path() + "\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  auto report = game.report();
  EXPECT_EQ(report["full_screen"], "0");
  struct Case {
    int frame;
    const char* name;
    const char* value;
  } cases[] = {
      {5, "mouse_x", "640"},      {5, "mouse_y", "360"},  {8, "mouse_x", "1278"},   {8, "mouse_y", "718"},
      {10, "mouse_x", "-1"},      {10, "mouse_y", "200"}, {12, "mouse_x", "-200"},  {12, "mouse_y", "-1"},
      {14, "mouse_x", "-1"},      {14, "mouse_y", "20"},  {16, "push", "0x0"},      {16, "on", "0x0"},
      {18, "mouse_x", "200"},     {18, "mouse_y", "100"}, {18, "pull", "0x800000"}, {20, "push", "0x800000"},
      {21, "push", "0x0"},        {21, "on", "0x800000"}, {22, "pull", "0x800000"}, {23, "pull", "0x0"},
      {25, "push", "0x4"},        {26, "on", "0x4"},      {26, "push", "0x0"},      {28, "pull", "0x4"},
      {30, "push", "0x40000008"},
  };
  for (const Case& c : cases) EXPECT_EQ(probe(report, c.frame, c.name), c.value) << c.frame << " " << c.name;
  // The window thread's wheel event reaches the frame as a posted code: +1
  // for exactly one frame.
  const int plus = (probe(report, 34, "wheel") == "1") + (probe(report, 35, "wheel") == "1") +
                   (probe(report, 36, "wheel") == "1");
  EXPECT_EQ(plus, 1) << probe(report, 34, "wheel") << probe(report, 35, "wheel")
                     << probe(report, 36, "wheel");
}

// Full screen on the 1920 x 1080 test screen: the 16:9 picture fills it.
TEST_F(RovelInput, FullScreenMapsThroughTheOutputRectangle) {
  Game game;
  save_config(game, 1920, 1080);
  game.automation(
      "clock 16\n"
      "at 5 mouse move 960 540\n"
      "at 5 input\n"
      "at 7 mouse move 1919 1079\n"
      "at 7 input\n"
      "at 9 mouse move 3 2\n"
      "at 9 input\n"
      "quit 12\n"
      "report " +
      game.report_path() + "\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  auto report = game.report();
  ASSERT_EQ(report["full_screen"], "1");
  EXPECT_EQ(probe(report, 5, "mouse_x"), "640");
  EXPECT_EQ(probe(report, 5, "mouse_y"), "360");
  EXPECT_EQ(probe(report, 7, "mouse_x"), "1279");
  EXPECT_EQ(probe(report, 7, "mouse_y"), "719");
  EXPECT_EQ(probe(report, 9, "mouse_x"), "2");
  EXPECT_EQ(probe(report, 9, "mouse_y"), "1");
}

// The cursor hides after its idle time with the pointer resting on the
// picture, shows again when it moves, and stays when auto-hide is off.
TEST_F(RovelInput, CursorHidesAfterItsIdleTime) {
  Game game;
  save_config(game, 640, 360);
  game.automation(
      "clock 16\n"
      "at 3 mouse move 200 100\n"
      "at 4 cursor autohide 100\n"
      "at 6 input\n"
      "at 10 input\n"
      "at 11 input\n"
      "at 15 input\n"
      "at 18 input\n"
      "at 20 mouse move 210 100\n"
      "at 21 input\n"
      "at 22 cursor autohide 0\n"
      "at 40 input\n"
      "quit 42\n"
      "report " +
      game.report_path() + "\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  auto report = game.report();
  // Frame n runs at 16 n ms and the time was set at 64 ms: after 96 ms of
  // rest the cursor still shows, after 112 it is hidden.
  EXPECT_EQ(probe(report, 6, "cursor"), "1");
  EXPECT_EQ(probe(report, 10, "cursor"), "1");
  EXPECT_EQ(probe(report, 11, "cursor"), "0");
  EXPECT_EQ(probe(report, 15, "cursor"), "0");
  EXPECT_EQ(probe(report, 18, "cursor"), "0");
  EXPECT_EQ(probe(report, 21, "cursor"), "1");
  EXPECT_EQ(probe(report, 40, "cursor"), "1");
}

}  // namespace
