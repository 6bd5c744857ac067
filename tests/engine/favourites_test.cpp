// The favourite voices: the commands over the process-wide list, the file
// written through a temporary and read back field for field, the reader's
// refusals, and the backlog's add that never writes over a file it could
// not read whole.
#include "text/favourites.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/text.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

std::string sjis(const char8_t* text) {
  std::string out, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(utf8(text), &out, &error)) << error;
  return out;
}

class Favourites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("rovel_fav_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "fav.txt").string();
    std::filesystem::remove(path_);
    // The list's file is read and written inside the save folder.
    std::snprintf(vm_.ctx().data.save_folder, sizeof(vm_.ctx().data.save_folder), "%s", folder_.c_str());
    // Every test starts from an empty list of its own file, capacity 0.
    run("        favsetmax 0\n        favinit \"" + path_ + "\"\n");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void run(const std::string& body) {
    ASSERT_TRUE(vm_.load(".entry main\nmain:\n" + body));
    vm_.run();
  }
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  bool printed(int key, const std::string& text) const {
    for (const auto& p : vm_.printed())
      if (p.key == key && p.text == text) return true;
    return false;
  }
  const char* var(int n) { return vm_.vm().strings[n]; }

  std::filesystem::path folder_;
  std::string path_;
  VmHarness vm_;
};

// Three lines added, one deleted, the list compacted: the file holds the two
// left in its line form, and a fresh load gives them back field for field.
TEST_F(Favourites, AddDeleteCompactAndLoadBack) {
  run(utf8(u8R"(
        favsetmax 10
        favadd -1, "紗希", @VO01_0001, "<c#FF0000>桜</c>の花" -> R1
        mov U[0], R1
        favadd 7, "Ken \"K\"", @V002, "two" -> R1
        mov U[1], R1
        favadd -1, "三", @V003, "three" -> R1
        mov U[2], R1
        favdel 1 -> R1
        mov U[3], R1
        favcompact
        favinit -1
        favsetfile ")") +
      path_ + utf8(u8R"("
        favload -> R1
        mov U[4], R1
        favget 1, 0, 0 -> R1
        mov U[5], R1
        favget 0, 2, $0
        favget 0, 3, $1
        favget 0, 4, $2
        favget 1, 2, $3
        favsearchno 8 -> R1
        mov U[6], R1
        favsearchno 7 -> R1
        mov U[7], R1
)"));
  EXPECT_EQ(vm_.user(0), 0);
  EXPECT_EQ(vm_.user(1), 7);
  EXPECT_EQ(vm_.user(2), 8) << "one past the largest number";
  EXPECT_EQ(vm_.user(3), 1);
  EXPECT_EQ(file(), "000000,0,\"" + sjis(u8"紗希") + "\",\"VO01_0001\",\"" + sjis(u8"桜の花") + "\"\r\n" +
                        "000008,0,\"" + sjis(u8"三") + "\",\"V003\",\"three\"\r\n");
  EXPECT_EQ(vm_.user(4), 2);
  EXPECT_EQ(vm_.user(5), 8);
  EXPECT_EQ(std::string(var(0)), sjis(u8"紗希"));
  EXPECT_EQ(std::string(var(1)), "VO01_0001");
  EXPECT_EQ(std::string(var(2)), sjis(u8"桜の花"));
  EXPECT_EQ(std::string(var(3)), sjis(u8"三"));
  EXPECT_EQ(vm_.user(6), 1);
  EXPECT_EQ(vm_.user(7), -1);
  EXPECT_TRUE(printed(0, "favsearchno not found [7]"));
  // No temporary is left beside the file.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_)) ++files;
  EXPECT_EQ(files, 1);
}

// A double quote or a line end in a field would end the line early: the file
// holds the full-width quote and no line end, and reads back.
TEST_F(Favourites, QuotesAndLineEndsInFieldsStillReadBack) {
  run(
      utf8(u8R"(
        favsetmax 10
        favadd 3, "Ken \"K\"", @V002, "a\nb"
        favsave -> R1
        mov U[0], R1
        favload -> R1
        mov U[1], R1
        favget 0, 2, $0
)"));
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(file(), "000003,0,\"Ken \x81\x68K\x81\x68\",\"V002\",\"ab\"\r\n");
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(std::string(var(0)), "Ken \x81\x68K\x81\x68");
}

// Numbers stay within the file's seven digits: a larger one is refused,
// the next free number past the largest falls back to the smallest unused,
// and what was added reads back whole.
TEST_F(Favourites, NumbersStayWithinTheFilesSevenDigits) {
  run(R"(
        favsetmax 10
        favadd 9999999, "a", @V1, "t" -> R1
        mov U[0], R1
        favadd 10000000, "b", @V2, "t" -> R1
        mov U[1], R1
        favadd 0, "c", @V3, "t" -> R1
        mov U[2], R1
        favadd -1, "d", @V4, "t" -> R1
        mov U[3], R1
        favsave -> R1
        favload -> R1
        mov U[4], R1
)");
  EXPECT_EQ(vm_.user(0), 9999999);
  EXPECT_EQ(vm_.user(1), -1) << "eight digits refused";
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.user(3), 1) << "the smallest number not in use";
  EXPECT_EQ(vm_.user(4), 3) << "every line reads back";
  EXPECT_EQ(file(),
            "9999999,0,\"a\",\"V1\",\"t\"\r\n000000,0,\"c\",\"V3\",\"t\"\r\n000001,0,\"d\",\"V4\",\"t\"\r\n");
}

TEST_F(Favourites, CommandsRefuseIndexesOutsideTheList) {
  run(
      utf8(u8R"(
        favadd -1, "a", @v, "t" -> R1    ; capacity 0: full
        mov U[0], R1
        favsetmax 2
        favadd -1, "a", @v, "t"
        favadd -1, "b", @v, "u"
        favadd -1, "c", @v, "w" -> R1    ; capacity 2
        mov U[1], R1
        favsetflag 1, 300                ; low 8 bits: 44
        favgetflag 1 -> R1
        mov U[2], R1
        favsetflag 0, -1
        favgetflag 0 -> R1
        mov U[3], R1
        favswap 0, 1 -> R1
        mov U[4], R1
        favget 0, 0, 0 -> R1
        mov U[5], R1
        favswap 0, 2 -> R1
        mov U[6], R1
        favdel -1 -> R1
        mov U[7], R1
        favget 2, 0, 0 -> R1
        mov U[8], R1
        favget 0, 9, $0 -> R1
        mov U[9], R1
        favsetmem 4095, 77
        favgetmem 4095 -> R1
        mov U[10], R1
        favgetmem 4096 -> R1
        mov U[11], R1
        favgetflag 5 -> R1
        mov U[12], R1
        favsave -> R1    ; a file name and two lines
        mov U[13], R1
        favinit -1
        favsave -> R1    ; no file name
        mov U[14], R1
        favload -> R1
        mov U[15], R1
)"));
  const int32_t expected[] = {-1, -1, 44, -1, 1, 1, 0, 0, -1, -1, 77, 0, 0, 1, 0, -1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(vm_.user(k), expected[k]) << "U[" << k << "]";
  EXPECT_TRUE(printed(0, "favadd : 追加出来ませんでした。"));
  EXPECT_TRUE(printed(0, "favswap [0][2] : 入替え出来ませんでした。"));
  EXPECT_TRUE(printed(0, "favgetmem : 範囲オーバーです[4096]"));
  EXPECT_TRUE(printed(0, "favsave error []"));
}

// The reader takes whole lines in the written form and stops at the first
// that is not; what came before stays.
TEST_F(Favourites, ReaderStopsAtTheFirstLineNotInItsForm) {
  const std::string good = "000005,0,\"A\",\"v001\",\"T\"\r\n";
  const std::string jp = "000006,-1,\"" + sjis(u8"名前") + "\",\"v002\",\"" + sjis(u8"表示") + "\"\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    bool clean;
  };
  const Case cases[] = {
      {"three lines", good + jp + good, 3, true},
      {"no final line end", good + "000007,1,\"B\",\"v\",\"U\"", 2, true},
      {"a quote missing", good + "000007,1,\"B\",\"v\",\"U\r\n" + good, 1, false},
      {"a 300-byte name", good + "000007,1,\"" + std::string(300, 'n') + "\",\"v\",\"U\"\r\n", 1, false},
      {"a 32-byte voice", "000007,1,\"B\",\"" + std::string(32, 'v') + "\",\"U\"\r\n", 0, false},
      {"an 8-digit number", "12345678,0,\"A\",\"v\",\"T\"\r\n", 0, false},
      {"a number past 32 bits", "12345000005,0,\"A\",\"v\",\"T\"\r\n", 0, false},
      {"a bare LF", "000005,0,\"A\",\"v001\",\"T\"\n", 0, false},
      {"the file ends inside a field", "000005,0,\"A\",\"v0", 0, false},
      {"empty", "", 0, true},
  };
  static rovel::FavouriteEntry entries[rovel::kFavouriteLimit];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool clean = !c.clean;
    const int n = rovel::favourites_parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                          entries, rovel::kFavouriteLimit, &clean);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(clean, c.clean);
  }
  bool clean = false;
  ASSERT_EQ(
      rovel::favourites_parse(reinterpret_cast<const uint8_t*>(jp.data()), jp.size(), entries, 4, &clean), 1);
  EXPECT_EQ(entries[0].number, 6);
  EXPECT_EQ(entries[0].flag, -1);
  EXPECT_EQ(std::string(entries[0].name), sjis(u8"名前"));
  EXPECT_EQ(std::string(entries[0].voice), "v002");
  EXPECT_EQ(std::string(entries[0].text), sjis(u8"表示"));
  EXPECT_EQ(rovel::favourites_format(entries, 1), jp);
}

// The backlog's add reads the file, adds and writes it; a full list or a
// file read only in part leaves the file as it was.
TEST_F(Favourites, BacklogAddKeepsAFileItCouldNotReadWhole) {
  const std::string line = "000004,0,\"A\",\"v001\",\"T\"\r\n";
  write(line);
  run("        favsetmax 2\n");
  EXPECT_TRUE(rovel::favourites_add_from_backlog(vm_.ctx(), "N", "VO03_0123", "<r>M</r>!"));
  EXPECT_EQ(file(), line + "000005,0,\"N\",\"VO03_0123\",\"M!\"\r\n");
  EXPECT_FALSE(rovel::favourites_add_from_backlog(vm_.ctx(), "N", "v", "m")) << "capacity 2";
  EXPECT_EQ(file(), line + "000005,0,\"N\",\"VO03_0123\",\"M!\"\r\n");

  const std::string damaged = line + "000009,0,\"B\",\"v\"\r\n" + line;
  write(damaged);
  run("        favsetmax 10\n");
  EXPECT_FALSE(rovel::favourites_add_from_backlog(vm_.ctx(), "N", "v", "m"));
  EXPECT_EQ(file(), damaged);
}

// The list's file follows the script's path rules: a Windows name relative
// to the save folder lands there; ".." and a name outside the save folder
// are refused with their line, and nothing is written outside.
TEST_F(Favourites, FileNamesFollowTheScriptsPathRules) {
  std::filesystem::create_directories(folder_ / "data");
  const std::string outside = "/tmp/rovel_fav_outside_" + std::to_string(getpid()) + ".txt";
  run(utf8(u8R"(
        favsetmax 4
        favsetfile "..\\fav.txt"
        favload -> R1
        mov U[3], R1
        favsetfile "data\\fav.txt"
        favadd -1, "A", @V001, "T" -> R1
        favsave -> R1
        mov U[0], R1
        favsetfile ")") + outside + utf8(u8R"("
        favsave -> R1
        mov U[1], R1
        favload -> R1
        mov U[2], R1
)"));
  EXPECT_TRUE(printed(0, "favsetfile : path refused [..\\fav.txt]"));
  EXPECT_EQ(vm_.user(3), -1) << "a refused name reads nothing";
  EXPECT_EQ(vm_.user(0), 1);
  std::ifstream in(folder_ / "data" / "fav.txt", std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(saved.find("\"A\""), std::string::npos) << saved;
  EXPECT_EQ(vm_.user(1), 0) << "outside the save folder";
  EXPECT_TRUE(printed(0, "favsetfile : path refused [" + outside + "]"));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(vm_.user(2), -1) << "no file to read";
}

}  // namespace
