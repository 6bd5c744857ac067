// Debug mode in the real game: the "/DEBUG" switch opens the console and the
// log windows, the script fills them, a watch of user memory follows the
// script and an edit made in it reaches the script; the files appear in
// "_KIV_DEBUG_REPORT_". The same game without the switch writes none of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel_test::Game;

// U[3] counts the script's frames; the script waits (up to 300 frames) for
// U[5] to become 1234, which only the watch window's edit does.
const char* const kProgram = R"(
.entry main
main:   debug_print "script says hello"
        mov U[3], 0
        mov U[5], 0
tick:   add U[3], 1
        gosub frames, 1
        mov R1, U[5]
        sub R1, 1234
        jz seen, R1
        mov R2, U[3]
        lt R2, 300
        jz seen, R2
        jmp tick
seen:   mov S[0], U[5]
        mov S[1], U[3]
        debug_print "script saw the edit"
        game_end
)";

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class DebugGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
    rovel_test::install_program(game_, std::string(kProgram) + rovel_test::kFramesProc);
    game_.automation("clock 16\nquit 900\nreport " + game_.report_path() +
                     "\nat 40 watch 11 3\nat 60 watch 11 3\nat 80 watch 11 5 1234\n");
  }
  std::string report_file(const std::string& name) const {
    return game_.folder() + "/_KIV_DEBUG_REPORT_/" + name;
  }

  Game game_;
};

TEST_F(DebugGame, ConsoleLogsAndWatchesFollowTheScript) {
  const rovel_test::Result r = game_.run({"/DEBUG"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = rovel_test::system_memory(game_);
  ASSERT_EQ(s.size(), 1024u) << "no system.dat";
  EXPECT_EQ(s[0], 1234) << "the edit did not reach the script";
  // The edit made in frame 80 is read in that frame's pass: the count,
  // begun in frame 3, stands at 78.
  EXPECT_EQ(s[1], 80 - 2);

  // The watch showed the cell as the script counted it up.
  const std::string report = rovel_test::read_file(game_.report_path());
  auto shown_at = [&](int frame) {
    const std::string key = "watch " + std::to_string(frame) + " 11 3 ";
    const size_t at = report.find(key);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + key.size());
  };
  const int early = shown_at(40), late = shown_at(60);
  EXPECT_GT(early, 0) << report;
  EXPECT_GT(late, early) << report;

  // The console and the windows the game opens, filled by the script.
  auto values = game_.report();
  EXPECT_FALSE(values["debug_console task"].empty()) << report;
  EXPECT_EQ(values["debug_mode 11"], "3");
  EXPECT_EQ(values["debug_rows 11"], "1024");
  EXPECT_EQ(values["debug_mode 16"], "1");
  EXPECT_EQ(values["debug_rows 16"], "2");
  EXPECT_NE(values["debug_rows 10"], "0");  // the command trace

  // The files: the error log, the plain windows' texts, the window places.
  EXPECT_TRUE(exists(report_file("log.txt")));
  EXPECT_EQ(rovel_test::read_file(report_file("output.txt")), "script says hello\r\nscript saw the edit\r\n");
  EXPECT_NE(rovel_test::read_file(report_file("system.txt")).find("\r\n"), std::string::npos);
  const std::string history = rovel_test::read_file(report_file(reinterpret_cast<const char*>(u8"履歴.txt")));
  EXPECT_FALSE(history.empty());
  EXPECT_EQ(history.find('\n') + 0, history.find("\r\n") + 1);  // CRLF lines
  const std::string settings = rovel_test::read_file(game_.folder() + "/setting.ini");
  EXPECT_NE(settings.find("[DebugWindow]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("[MainWindow]"), std::string::npos) << settings;  // the game window's place
}

TEST_F(DebugGame, WithoutTheSwitchNothingIsWritten) {
  const rovel_test::Result r = game_.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = rovel_test::system_memory(game_);
  ASSERT_EQ(s.size(), 1024u) << "no system.dat";
  EXPECT_EQ(s[0], 0);    // no watch, so no edit
  EXPECT_EQ(s[1], 300);  // the script waited it out
  EXPECT_FALSE(exists(game_.folder() + "/_KIV_DEBUG_REPORT_"));
  EXPECT_FALSE(exists(game_.folder() + "/setting.ini"));
  const std::string report = rovel_test::read_file(game_.report_path());
  EXPECT_EQ(report.find("debug_"), std::string::npos) << report;
  EXPECT_EQ(report.find("watch "), std::string::npos) << report;
}

}  // namespace
