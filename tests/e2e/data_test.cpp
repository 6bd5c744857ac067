// A game whose data comes from archives, loose files and the data folder:
// the real Rovel finds each table where the search order says, and keeps
// the player's read and viewed state from run to run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "format/tables.h"
#include "support/display.h"
#include "support/game_run.h"

namespace {

using rovel_test::Game;
using rovel_test::read_file;
using rovel_test::u32_at;

std::vector<std::string> names(int n, const char* prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<rovel::format::TextEntry> texts(int n) {
  std::vector<rovel::format::TextEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({static_cast<uint32_t>(i), "テキスト" + std::to_string(i)});
  return out;
}

class GameDataRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
    // Entry 0 names two archives; "second" is added last and searched first.
    game_.write("data/archive.dat", " first |\r\n second\t, other");
    rovel_test::GameTables few;
    few.files = names(7, "FEW");
    few.texts = texts(9);
    rovel_test::GameTables many;
    many.files = names(40, "MANY");
    many.texts = texts(100);
    many.scrambled = false;
    game_.write("first.pac",
                rovel_test::pac_bytes({{"File.dat", rovel_test::file_table(few)},
                                       {"Point.dat", rovel::format::write_point_table({0}, true)}}));
    game_.write("second.pac", rovel_test::pac_bytes({{"File.dat", rovel_test::file_table(many)},
                                                     {"Text.dat", rovel_test::text_table(few)}}));
    // A loose file in the archive's folder hides the archive's member.
    mkdir((game_.folder() + "/second").c_str(), 0755);
    game_.write("second/Text.dat", rovel_test::text_table(many));
    game_.automation("clock 16\nquit 10\nreport " + game_.report_path() + "\n");
  }

  uint32_t text_state_size(const std::string& system) { return u32_at(system, 5922); }
  uint32_t image_state_size(const std::string& system) {
    return u32_at(system, 5926 + text_state_size(system));
  }

  Game game_;
};

TEST_F(GameDataRun, TablesComeFromTheLastArchiveAndLooseFilesWin) {
  const auto r = game_.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game_.report()["task StartFunc"], "10") << "every table loaded";
  const std::string system = read_file(game_.save("system.dat"));
  ASSERT_GE(system.size(), 5930u);
  // 100 text ids from the loose Text.dat; 41 file records from second.pac.
  EXPECT_EQ(text_state_size(system), 100u / 8 + 1);
  EXPECT_EQ(image_state_size(system), 41u / 4 + 1);
  EXPECT_EQ(system.size(), 5922u + 4 + 13 + 4 + 11);
}

TEST_F(GameDataRun, ReadAndViewedStateSurvivesTheNextRun) {
  ASSERT_EQ(game_.run({}).code, 0);
  // As if the player had read text 42 and seen file 7 and 33 in that run.
  std::string system = read_file(game_.save("system.dat"));
  const size_t text_state = 5926, image_state = 5930 + text_state_size(system);
  system[text_state + 42 / 8] |= 1 << (42 % 8);
  system[image_state + 7 / 4] |= 3 << (2 * (7 % 4));
  system[image_state + 33 / 4] |= 1 << (2 * (33 % 4));
  rovel_test::write_bytes(game_.save("system.dat"), system);
  std::string access, error;
  ASSERT_TRUE(rovel::format::write_access({{"CG_EXTRA", 3}, {"BG_NIGHT", 1}}, true, &access, &error))
      << error;
  rovel_test::write_bytes(game_.save("access.dat"), access);

  const auto r = game_.run({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(game_.report()["task StartFunc"], "10");
  EXPECT_EQ(read_file(game_.save("system.dat")), system);
  EXPECT_EQ(read_file(game_.save("access.dat")), access);
}

TEST_F(GameDataRun, AMissingTableEndsTheGameAtItsFirstFrame) {
  for (const char* table : {"Mem.dat", "Point.dat"}) {
    SCOPED_TRACE(table);
    Game game;
    unlink((game.folder() + "/data/" + table).c_str());
    game.automation("clock 16\nquit 10\nreport " + game.report_path() + "\n");
    const auto r = game.run({});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(game.report()["task StartFunc"], "1");
  }
}

}  // namespace
