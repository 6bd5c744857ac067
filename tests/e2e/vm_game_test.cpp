// Scenario programs run by the real game: Rovel loads the assembled script,
// the root task drives the VM frame by frame, and what the program leaves in
// system memory is read back from the system.dat the game writes at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "support/game_run.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;

constexpr size_t kSystemMemoryOffset = 2 + 816 + 1008;  // format word, system block, sound settings

class VmGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display: run the tests through scripts/test.sh";
  }

  // Puts the assembled program into the game folder.
  static void install(Game& game, const std::string& source) {
    rovel::assembler::Program p;
    std::vector<rovel::assembler::Error> errors;
    ASSERT_TRUE(rovel::assembler::assemble(source, "game.rvs", &p, &errors)) << errors[0].text();
    game.write("Script.src", p.script);
    game.write("data/File.dat", p.file_table);
    game.write("data/Text.dat", p.text_table);
    game.write("data/Mem.dat", p.mem_table);
    game.write("data/Point.dat", p.point_table);
  }

  static std::vector<int32_t> system_memory(const Game& game) {
    const std::string data = rovel_test::read_file(game.save("system.dat"));
    std::vector<int32_t> words;
    for (size_t at = kSystemMemoryOffset; at + 4 <= data.size() && words.size() < 1024; at += 4)
      words.push_back(static_cast<int32_t>(rovel_test::u32_at(data, at)));
    return words;
  }
};

TEST_F(VmGame, ProgramRunsFrameByFrameAndEndsTheGame) {
  Game game;
  install(game, R"(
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

TEST_F(VmGame, RetWithoutAFrameRestartsTheScenario) {
  Game game;
  install(game, R"(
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
