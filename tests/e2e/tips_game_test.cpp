// The tips dictionary in the real game: read through the archive search
// with its access flags, searched, sorted by reading, the flags changed and
// written back through a temporary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asm/text.h"
#include "support/display.h"
#include "support/scenario_game.h"

namespace {

using rovel_test::Game;
using rovel_test::Result;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string sjis(const char8_t* text) {
  std::string out, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(U(text), &out, &error)) << error;
  return out;
}

TEST(TipsGame, ReadSearchSortAndKeepTheFlags) {
  ASSERT_TRUE(rovel_test::have_x_display());
  Game game;
  // Three records, their readings out of order; the access file gives the
  // third one its flags.
  game.write("data/tips.csv", sjis(u8"桜,さくら,花,1\r\n雨,あめ,空,2\r\n表,ひょう,紙,3\r\n// 用語集"));
  // The flags file lives in the save folder, where the script may write.
  const std::string access = game.save("tips_acc.dat");
  std::filesystem::create_directories(game.save(""));
  std::ofstream(access, std::ios::binary) << "000012";
  rovel_test::install_program(game, U(u8R"(
.entry main
main:   strcpy $0, "tips.csv", -1
        tips_csv_read $0, ")") + access +
                                        U(u8R"(" -> R1
        mov S[0], R1
        tips_csv_search "表" -> R1
        mov S[1], R1
        tips_csv_search "無い" -> R1
        mov S[2], R1
        tips_csv_sort
        tips_csv_get 0, 0, 0 -> R1     ; あめ first: the file's record 1
        mov S[3], R1
        tips_csv_get 0, 4, 0 -> R1     ; its kana row
        mov S[4], R1
        tips_csv_get 2, 4, 0 -> R1     ; ひょう
        mov S[5], R1
        tips_csv_get 2, 6, 0 -> R1     ; its second flag, from the file
        mov S[6], R1
        tips_csv_get 3, 0, 0 -> R1     ; no such record
        mov S[7], R1
        tips_acc_set 1, 5, 7           ; さくら
        tips_acc_save
        tips_csv_search "桜" -> R1      ; searched after the sort
        mov S[8], R1
        mov S[9], 1
forever: gosub frames, 100000
)") + rovel_test::kFramesProc);
  game.automation("clock 16\nquit 20\n");
  const Result r = game.run({"/DIB"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int32_t> s = rovel_test::system_memory(game);
  ASSERT_EQ(s.size(), 1024u);
  ASSERT_EQ(s[9], 1) << r.err;
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s[1], 2);
  EXPECT_EQ(s[2], -1);
  EXPECT_EQ(s[3], 1);
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(s[5], 5);
  EXPECT_EQ(s[6], 2);
  EXPECT_EQ(s[7], 0);
  EXPECT_EQ(s[8], 1);
  // In the sorted order: あめ, さくら (7 and 0), ひょう (1 and 2).
  std::ifstream in(access, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "007012");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(game.save("")))
    files += e.path().filename().string().rfind("tips_acc", 0) == 0;
  EXPECT_EQ(files, 1) << "no temporary left";
}

}  // namespace
