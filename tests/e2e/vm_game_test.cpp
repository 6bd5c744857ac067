// Scenario programs run by the real game: Rovel loads the assembled script,
// the root task drives the VM frame by frame, and what the program leaves in
// system memory is read back from the system.dat the game writes at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;
using rovel_test::system_memory;

class VmGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rovel_test::have_x_display()); }
};

TEST_F(VmGame, ProgramRunsFrameByFrameAndEndsTheGame) {
  Game game;
  rovel_test::install_program(game, R"(
.entry main
main:   set_last_process &bye
        create_thread &tick
        mov S[0], 0x5A
        work_process_begin      ; a stretch of work on the work thread
        mov R1, 0
wloop:  add R1, 1
        mov R2, R1
        lt R2, 1000
        jz wdone, R2
        jmp wloop
wdone:  mov S[2], R1
        work_process_end
        mov R4, 0
frames: add R4, 1               ; five frames, one slice each
        gosub_yield *pause
        mov R5, R4
        lt R5, 5
        jz finish, R5
        jmp frames
pause:  ret
tick:   add S[3], 1             ; the script thread, once a frame
        ret
finish: mov S[4], R4
        exit_thread
        game_end
        mov S[6], 1             ; never: the game ends here
bye:    mov S[5], 55            ; the exit handler, at shutdown
        ret
)");
  // Real time: the work thread gets the render lock while the frame thread
  // sleeps between frames (a fixed clock never sleeps).
  game.automation("quit 600\nreport " + game.report_path() + "\n");
  const Result r = game.run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(s[0], 0x5A);
  EXPECT_EQ(s[2], 1000);
  EXPECT_GE(s[3], 5);
  EXPECT_EQ(s[4], 5);
  EXPECT_EQ(s[5], 55);
  EXPECT_EQ(s[6], 0);
  // The game ended itself long before the frame limit.
  EXPECT_LT(std::atoi(game.report()["frames"].c_str()), 600);
}

TEST_F(VmGame, WindowModeKeyPostsMessageZeroToTheHandler) {
  Game game;
  rovel_test::install_program(game, R"(
.entry main
main:   create_message &handler
        mov R4, 0
frames: add R4, 1
        gosub_yield *pause
        mov R5, R4
        lt R5, 20
        jz finish, R5
        jmp frames
pause:  ret
handler:
        add S[0], 1             ; runs once per posting
        mov S[1], R4            ; the main script's frame count at that point
        get_message -> R1
        mov S[2], R1
        get_message_param 0 -> R1
        mov S[3], R1
        get_message -> R1
        mov S[4], R1            ; nothing else was posted
        ret
finish: game_end
)");
  game.automation(
      "clock 16\nat 5 key down Alt\nat 5 key down Enter\nat 6 key up Enter\nat 6 key up Alt\n"
      "quit 300\nreport " +
      game.report_path() + "\n");
  const Result r = game.run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(s[0], 1);
  EXPECT_GE(s[1], 4);   // the main script had run some frames first
  EXPECT_LT(s[1], 20);  // and went on after the handler
  EXPECT_EQ(s[2], 0);   // message 0: the window-mode key
  EXPECT_EQ(s[3], 1);   // parameter 1: the game is in window mode
  EXPECT_EQ(s[4], -1);
}

TEST_F(VmGame, ScriptThatIsNoScriptEndsTheGameAtOnce) {
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  ASSERT_TRUE(rovel::assembler::assemble("        add S[R254], 1\n", "game.rvs", &p, &errors));
  auto with_word = [&p](size_t at, uint32_t v) {
    std::string s = p.script;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string script;
    bool runs;
  } cases[] = {
      {"as assembled", p.script, true},
      {"another magic", "Sv21" + p.script.substr(4), false},
      {"only a header part", p.script.substr(0, 8), false},
      {"start past the end", with_word(8, static_cast<uint32_t>(p.script.size()) + 4), false},
      {"start inside the header", with_word(8, 4), false},
      {"start between words", with_word(8, 14), false},
      {"a word cut short", p.script + "xy", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    rovel_test::install_program(game, "        nop\n");  // the tables
    game.write("Script.src", c.script);
    game.automation("clock 16\nquit 60\nreport " + game.report_path() + "\n");
    const Result r = game.run({});
    EXPECT_EQ(r.code, 0) << r.err;
    // The frame loop ran (start-up itself did not refuse the script).
    ASSERT_FALSE(game.report()["frames"].empty()) << r.err;
    const int frames = std::atoi(game.report()["frames"].c_str());
    if (c.runs) {
      EXPECT_GE(frames, 60);
      const std::vector<int32_t> s = system_memory(game);
      ASSERT_EQ(s.size(), 1024u);
      EXPECT_EQ(s[0], 1);
    } else {
      EXPECT_LT(frames, 10);  // the engine's initialisation ended the game
    }
  }
}

TEST_F(VmGame, RetWithoutAFrameRestartsTheScenario) {
  Game game;
  rovel_test::install_program(game, R"(
        add S[1], 1             ; system memory outlives the restart
        mov R1, S[1]
        lt R1, 3
        jz stop, R1
        mov U[0], 1
        ret                     ; nothing to return to: start again
stop:   mov S[2], U[0]          ; user memory was reset
        end
)");
  game.automation("clock 16\nquit 600\nreport " + game.report_path() + "\n");
  const Result r = game.run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(s[1], 3);
  EXPECT_EQ(s[2], 0);
}

}  // namespace
