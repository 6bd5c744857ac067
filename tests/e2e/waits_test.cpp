// Waits, skip and auto settings and scene skip in the real game, on the fixed
// frame clock (16 ms a frame) with scripted input. Programs leave what they
// measured in system memory, which the game writes to system.dat at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;

class Waits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }

  // Runs the program to its game_end with `input` directives; system memory.
  static std::vector<int32_t> run(const std::string& source, const std::string& input = "") {
    Game game;
    rovel_test::install_program(game, source);
    game.automation("clock 16\nquit 2000\n" + input);
    const Result r = game.run({});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<int32_t> words = rovel_test::system_memory(game);
    EXPECT_EQ(words.size(), 1024u) << "no system.dat";
    words.resize(1024);
    return words;
  }
};

TEST_F(Waits, TimedWaitsEndOnTheFrameTheirTimeIsUp) {
  const std::vector<int32_t> s = run(R"(
.entry main
main:   push 77                 ; must still be there after all the waits
        wait_sync_begin
        wait 100, 0
        wait_sync_get_time -> R1
        mov S[0], R1
        wait_sync_begin
        wait 0, 0               ; one tick: the next frame
        wait_sync_get_time -> R1
        mov S[1], R1
        wait_sync_begin
        wait_click 500          ; no input: the time runs out
        wait_sync_get_time -> R1
        mov S[2], R1
        wait_sync_begin
        wait_click_no_anim 200
        wait_sync_get_time -> R1
        mov S[3], R1
        wait_sync_begin
        wait 48, 0
        wait_sync_release 200   ; 200 ms after the sync began, whatever ran since
        wait_sync_get_time -> R1
        mov S[4], R1
        pop R2
        mov S[5], R2
        auto_set_time 150
        auto_get_time -> R1
        mov S[6], R1
        auto_set_time -5
        auto_get_time -> R1
        mov S[7], R1
        auto_set_time 40
        auto_get_time -> R1
        mov S[8], R1
        game_end
)");
  // A wait ends in the first frame at or past its time (0 counts as 1 ms)
  // and yields once more: the script goes on in the frame after that.
  EXPECT_EQ(s[0], (7 + 1) * 16);   // 7 x 16 = 112 >= 100
  EXPECT_EQ(s[1], (1 + 1) * 16);   // the first frame
  EXPECT_EQ(s[2], (32 + 1) * 16);  // 32 x 16 = 512 >= 500
  EXPECT_EQ(s[3], (13 + 1) * 16);  // 13 x 16 = 208 >= 200
  // wait_sync_release goes on in the first frame at or past its time.
  EXPECT_EQ(s[4], 13 * 16);
  EXPECT_EQ(s[5], 77);
  EXPECT_EQ(s[6], 100);
  EXPECT_EQ(s[7], 100);
  EXPECT_EQ(s[8], 40);
}

TEST_F(Waits, InputEndsSkippableWaitsOnly) {
  // Frame 20: Space pushed; frame 60: Ctrl (the force-skip key) held. The
  // script's first slice runs in frame 2.
  const std::vector<int32_t> s = run(R"(
.entry main
main:   wait_sync_begin
        wait 10000, 1
        wait_sync_get_time -> R1
        mov S[0], R1
        wait_sync_begin
        wait 10000, 1
        wait_sync_get_time -> R1
        mov S[1], R1
        game_end
)",
                                     "at 20 key down Space\nat 21 key up Space\nat 60 key down Ctrl\n");
  // The push ends the wait in frame 20 and the script goes on in 21; the
  // held Ctrl skips from frame 61, so the second wait lets it go on in 62.
  EXPECT_EQ(s[0], (21 - 2) * 16);
  EXPECT_EQ(s[1], (62 - 21) * 16);
}

TEST_F(Waits, WaitClearFromAMessageHandlerResumesWithoutPoppingAgain) {
  // skip_set over unread text with unread skipping off refuses and posts
  // message 1; its handler cancels the endless wait of the main script.
  const std::vector<int32_t> s = run(R"(
.entry main
main:   create_message &handler
        set_skip_unread 0
        push 77
        skip_set 1
        skip_is -> R1
        mov S[0], R1
        wait -1, 0
        pop R2
        mov S[1], R2
        mov S[2], 1
        game_end
handler:
        get_message -> R1
        mov S[3], R1
        wait_clear
        ret
)");
  EXPECT_EQ(s[0], 0);  // skip mode stayed off
  EXPECT_EQ(s[1], 77);
  EXPECT_EQ(s[2], 1);
  EXPECT_EQ(s[3], 1);
}

TEST_F(Waits, SceneSkipRunsThroughWaitsWithinTheFrame) {
  const std::vector<int32_t> s = run(R"(
.entry main
main:   wait_sync_begin
        scene_skip 1
        wait 5000, 0
        wait_click 5000
        wait_click_no_anim 5000
        wait_sync_release 5000
        wait_frame
        wait_sync_get_time -> R1
        mov S[0], R1
        cancel_scene_skip
        mov S[1], 1
        wait 100, 0             ; waits again once the skip is over
        wait_sync_get_time -> R1
        mov S[2], R1
        set_skip_unread 1
        skip_set 1
        skip_is -> R1
        mov S[3], R1
        game_end
)");
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 1);
  EXPECT_GE(s[2], 100);
  EXPECT_EQ(s[3], 1);
}

}  // namespace
