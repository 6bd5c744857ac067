// The window commands of a script in the real game: the client size keeps
// the screen's aspect, the aspect mode refuses what the device does not
// know, the switch holds mode changes off, and what the game ends with is
// what config.dat keeps for the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

constexpr char8_t kWindowCommands[] = u8R"rvs(
.entry main
main:
        get_window_mode -> R1
        mov S[1], R1
        change_window_size 1000, 300
        gosub frames, 5
        get_window_pos 10, 11
        mov S[2], T[10]
        mov S[3], T[11]
        change_aspect_mode 9            ; refused: the mode stays
        gosub frames, 2
        get_aspect_mode -> R1
        mov S[4], R1
        change_aspect_mode 2
        gosub frames, 2
        get_aspect_mode -> R1
        mov S[5], R1
        aspect_position_enable 0
        is_aspect_position_enable -> R1
        mov S[6], R1
        enable_window_change 0
        is_enable_window_change -> R1
        mov S[7], R1
        set_window_mode 1               ; held off: the window stays
        gosub frames, 3
        get_window_mode -> R1
        mov S[8], R1
        enable_window_change 1
        is_enable_window_change -> R1
        mov S[9], R1
        mov T[12], 77
        mov T[13], 77
        get_monitor_size 12, 13
        mov S[10], T[12]
        mov S[11], T[13]
        get_monitor_size -1, -1         ; stores nothing
        mov S[0], 1
forever: gosub frames, 100000
)rvs";

TEST(WindowCommands, SizeAspectAndTheHoldReachTheWindowAndTheSavedConfiguration) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game("WindowCommands");
  rovel_test::install_program(game, U(kWindowCommands) + "\n" + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  game.automation("clock 16\nquit 60\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = rovel_test::system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  ASSERT_EQ(s[0], 1) << r.err;
  EXPECT_EQ(s[1], 0);   // a window
  EXPECT_EQ(s[4], 1);   // 9 refused: still letterbox
  EXPECT_EQ(s[5], 2);
  EXPECT_EQ(s[6], 0);
  EXPECT_EQ(s[7], 0);
  EXPECT_EQ(s[8], 1);   // the script's own setting
  EXPECT_EQ(s[9], 1);
  EXPECT_EQ(s[10], 1920);
  EXPECT_EQ(s[11], 1080);

  // config.dat: x, y, width, height, flags, adapter, aspect, pacing, video.
  const std::string config = rovel_test::read_file(game.save("config.dat"));
  ASSERT_EQ(config.size(), 36u);
  int32_t fields[9];
  std::memcpy(fields, config.data(), sizeof(fields));
  EXPECT_EQ(fields[0], s[2]);
  EXPECT_EQ(fields[1], s[3]);
  EXPECT_EQ(fields[2], 1000);
  EXPECT_EQ(fields[3], 562);
  EXPECT_EQ(fields[6], 2);
  // The hold kept the window: system.dat's full-screen field says so.
  const std::string system = rovel_test::read_file(game.save("system.dat"));
  ASSERT_GE(system.size(), 14u);
  EXPECT_EQ(rovel_test::u32_at(system, 2 + 8), 0u);
}

// Alt+0 brings a window the player (here the script) made 1000 wide back
// to the screen's own size, which config.dat then keeps.
TEST(WindowCommands, AltZeroGivesTheWindowTheScreensOwnSize) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game("WindowNativeSize");
  rovel_test::install_program(game, U(u8R"rvs(
.entry main
main:   change_window_size 1000, 300
        mov S[0], 1
forever: gosub frames, 100000
)rvs") + "\n" + rovel_test::kFramesProc);
  ASSERT_FALSE(HasFatalFailure());
  game.automation("clock 16\nat 30 key down Alt\nat 31 key down 0\nat 32 key up 0\nat 33 key up Alt\nquit 60\n");
  const Result r = game.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string config = rovel_test::read_file(game.save("config.dat"));
  ASSERT_EQ(config.size(), 36u);
  int32_t fields[9];
  std::memcpy(fields, config.data(), sizeof(fields));
  EXPECT_EQ(fields[2], 1280);
  EXPECT_EQ(fields[3], 720);
}

}  // namespace
