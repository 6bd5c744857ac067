// The save folder as a script meets it in a whole game: what the script may
// do to it through the file commands, with the game's own saves in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/whole_game.h"

namespace {

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class SaveFolderGame : public rovel_test::WholeGame {};

// Slot 0 is saved; then the script, with a file name that stayed empty,
// renames the save folder itself to a name in the temporary folder, which
// goes at exit. The rename is refused: after the game the slot, the
// system data and the configuration are where they were.
TEST_F(SaveFolderGame, TheSaveFolderCannotBeMovedIntoTheTemporaryFolder) {
  run(R"(
.entry main
main:   text_init 24, 100, 500, 400, 150, 100, 460, 0
        text_wa none, none, "a"
        save 0, 1
        get_save_folder $1
        strcat $1, $9                   ; the name the script never filled in
        get_temp_folder $2
        strcat $2, "\\x"
        file_rename $2, $1 -> R1
        mov S[0], R1
        mov S[1], 1
rest:   gosub_yield *pause
        jmp rest
pause:  ret
)",
      {}, 30);
  EXPECT_EQ(s(1), 1) << "the script ran";
  EXPECT_EQ(s(0), 0) << "file_rename failed";
  EXPECT_TRUE(is_folder(game().folder() + "/save"));
  EXPECT_TRUE(std::ifstream(game().save("save000.dat")).good()) << "the slot is still there";
  EXPECT_TRUE(std::ifstream(game().save("config.dat")).good());
}

}  // namespace
