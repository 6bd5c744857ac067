// Start-up decisions of the game executable, each on files in a temp folder.
#include "host/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using namespace rovel;

using rovel_test::TempFolder;

// Fixed starting parameters shared by the switch and config tests; every expected value below is
// worked from these, such as system_flags 0x441B and pacing_mode 2.
KivSystemParameters defaults() {
  KivSystemParameters p{};
  p.x = 10;
  p.y = 20;
  p.client_width = 1280;
  p.client_height = 720;
  p.system_flags = 0x441B;
  p.adapter = 0;
  p.aspect_mode = 1;
  p.pacing_mode = 2;
  p.video_option = 1;
  return p;
}

// Reads four bytes at offset in host byte order, the order config.dat is checked in; memcpy avoids
// an unaligned read, and bytes must hold at least offset + 4 bytes.
uint32_t u32_at(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

TEST(Switches, TableOfCommandLines) {
  struct Case {
    const char* line;
    uint32_t flags;
    int pacing;
  };
  // Worked from 0x441B: /DIB clears bit 0x08 (0x4413), /NA clears bit 0x01 (0x441A), both together
  // give 0x4412, /DX sets 0x08 back, and /VS sets pacing_mode to 0. Only the exact upper-case
  // spelling counts, a switch split by a slash such as "/D/IB" matches nothing, and text glued
  // around a switch does not stop it.
  const Case cases[] = {
      {"", 0x441B, 2},           {"/DIB", 0x4413, 2},
      {"/DIB/VS", 0x4413, 0},    {"/dib /vs", 0x441B, 2},  // case-sensitive
      {"/NA", 0x441A, 2},        {"/DIB /DX", 0x441B, 2},  // the later switch wins
      {"x/NAy/DIBz", 0x4412, 2},                           // glued to other text
      {"/D/IB/V", 0x441B, 2},    {"/VS/NA/DIB", 0x4412, 0},
  };
  for (const Case& c : cases) {
    KivSystemParameters p = defaults();
    apply_switches(c.line, p);
    EXPECT_EQ(p.system_flags, c.flags) << c.line;
    EXPECT_EQ(p.pacing_mode, c.pacing) << c.line;
  }
}

TEST(Switches, DebugSwitchTurnsOnDebugModeAlone) {
  struct Case {
    const char* line;
    int debug;
    uint32_t flags;
  };
  // /DEBUG sets debug to 1 and leaves system_flags as they are, whether it comes before or after
  // /DIB; lower case and the shortened "/DEB" are ignored.
  const Case cases[] = {
      {"", 0, 0x441B},       {"/DEBUG", 1, 0x441B}, {"/DEBUG/DIB", 1, 0x4413}, {"/DIB/DEBUG", 1, 0x4413},
      {"/debug", 0, 0x441B}, {"/DEB", 0, 0x441B},   {"/DEBUG/VS", 1, 0x441B},
  };
  for (const Case& c : cases) {
    KivSystemParameters p = defaults();
    apply_switches(c.line, p);
    EXPECT_EQ(p.debug, c.debug) << c.line;
    EXPECT_EQ(p.system_flags, c.flags) << c.line;
  }
}

TEST(Config, WrittenWithDirect3DOnAndReadBack) {
  TempFolder dir;
  KivSystemParameters p = defaults();
  p.system_flags = 0x4413;  // running with /DIB
  p.pacing_mode = 0;
  // In memory the flags lack bit 0x08 and pacing_mode is 0.
  ASSERT_EQ(write_config(dir.path().c_str(), p), rovel::FileWrite::kWritten);
  const std::string bytes = dir.read("config.dat");
  ASSERT_EQ(bytes.size(), 36u);
  // Nine 32-bit fields in the order x, y, client_width, client_height, system_flags, adapter,
  // aspect_mode, pacing_mode, video_option; system_flags is stored as 0x441B with bit 0x08 set
  // again, while pacing_mode keeps the 0 from memory.
  const uint32_t expected[] = {10, 20, 1280, 720, 0x441B, 0, 1, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(u32_at(bytes, i * 4), expected[i]) << "field " << i;

  // Read into a zeroed struct so each checked field can only have come from the file.
  KivSystemParameters back{};
  ASSERT_TRUE(load_config(dir.path().c_str(), back));
  EXPECT_EQ(back.x, 10);
  EXPECT_EQ(back.client_height, 720);
  EXPECT_EQ(back.system_flags, 0x441Bu);
  EXPECT_EQ(back.pacing_mode, 0);
}

// Where nothing can be created beside config.dat it is written in place;
// where it cannot be opened at all nothing happens (and the game says
// nothing); only a file opened and not written is a failure to report.
TEST(Config, WrittenInPlaceWhenNoTemporaryCanBeMade) {
  struct Case {
    const char* name;
    bool block_temporary, block_file, full_disk;
    rovel::FileWrite outcome;
  };
  // The temporary name is blocked in every case, so each outcome comes from writing config.dat
  // itself: a plain old file is overwritten (kWritten), a folder in its place gives kNotCreated,
  // and a symlink to /dev/full opens but cannot be written, giving kFailed.
  const Case cases[] = {
      {"temporary blocked", true, false, false, rovel::FileWrite::kWritten},
      {"both blocked", true, true, false, rovel::FileWrite::kNotCreated},
      {"disk full", true, false, true, rovel::FileWrite::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // A folder in the way stops an open as a missing right would (the tests
    // may run with every right).
    if (c.block_temporary) std::filesystem::create_directory(dir / "config.dat.tmp");
    if (c.block_file) std::filesystem::create_directory(dir / "config.dat");
    if (c.full_disk) std::filesystem::create_symlink("/dev/full", dir / "config.dat");
    // An existing "old" file lets the written-in-place case show it was replaced by the full 36
    // bytes.
    if (!c.block_file && !c.full_disk) dir.write("config.dat", "old");
    EXPECT_EQ(write_config(dir.path().c_str(), defaults()), c.outcome);
    if (c.outcome == rovel::FileWrite::kWritten) EXPECT_EQ(dir.read("config.dat").size(), 36u);
  }
}

TEST(Config, ShortOrMissingFileIsReplacedByAFreshOne) {
  // -1 stands for no file; 0 and 35 bytes are both shorter than the 36 a config needs, and the
  // 0x7F filler makes any field read from it wrong on sight.
  for (int size : {-1, 0, 35}) {
    SCOPED_TRACE(size);
    TempFolder dir;
    if (size >= 0) dir.write("config.dat", std::string(static_cast<size_t>(size), '\x7F'));
    KivSystemParameters p = defaults();
    p.video_option = 0;
    // For a missing or short file prepare_config puts the given 320, 180 into x and y, sets
    // video_option to 1 and writes a fresh file from p, so the 1280 at offset 8 comes from
    // defaults().
    prepare_config(dir.path().c_str(), p, 320, 180);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 180);
    EXPECT_EQ(p.video_option, 1);
    const std::string bytes = dir.read("config.dat");
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(u32_at(bytes, 0), 320u);
    EXPECT_EQ(u32_at(bytes, 8), 1280u);
    EXPECT_EQ(u32_at(bytes, 32), 1u);
  }
}

TEST(Config, DamagedSizesFallBackToTheGameSize) {
  TempFolder dir;
  KivSystemParameters saved = defaults();
  // A 5 x 2 client size is saved on purpose; it must not survive the load.
  saved.client_width = 5;
  saved.client_height = 2;
  ASSERT_EQ(write_config(dir.path().c_str(), saved), rovel::FileWrite::kWritten);
  // A longer file still gives its first nine fields.
  std::ofstream(dir / "config.dat", std::ios::binary | std::ios::app) << "tail";
  KivSystemParameters p = defaults();
  // Passing 0, 0 shows the position is taken from a long enough file: x stays the saved 10, while
  // the 5 x 2 size gives way to 1280 x 720.
  prepare_config(dir.path().c_str(), p, 0, 0);
  EXPECT_EQ(p.client_width, 1280);
  EXPECT_EQ(p.client_height, 720);
  EXPECT_EQ(p.x, 10);
}

// Gives each test a zeroed HostGlobals whose program_folder is a fresh temporary folder; snprintf
// cuts the path to fit the buffer.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&host_, 0, sizeof(host_));
    std::snprintf(host_.program_folder, sizeof(host_.program_folder), "%s", dir_.path().c_str());
  }
  TempFolder dir_;
  HostGlobals host_;
};

TEST_F(VersionBlock, ReadsIdentityCompanyFolderAndSvga) {
  dir_.write("version.ini",
             "[Version]\r\nProductName=ゲーム\r\nCompanyName= Rovel\tTest /Team\r\n"
             "OriginalFilename=Game.exe\r\nComments=runs SVGA\r\n");
  // A null result means success; the fields checked below are then filled from the [Version] keys.
  EXPECT_EQ(read_version_block(host_), nullptr);
  EXPECT_STREQ(host_.caption, "ゲーム");
  // The company folder drops the blanks and the tab and everything from the slash on: "
  // Rovel\tTest /Team" becomes "RovelTest".
  EXPECT_STREQ(host_.company_folder, "RovelTest");
  EXPECT_STREQ(host_.product_file, "Game.exe");
  // With "runs SVGA" on the Comments line svga is 1.
  EXPECT_EQ(host_.svga, 1);
}

TEST_F(VersionBlock, EachMissingPieceHasItsMessage) {
  struct Case {
    const char* ini;  // null: no file
    const char* message;
  };
  // Each case lacks one piece and must get its own coded message: 0x0001 with no file, 0x0003
  // without a [Version] section, then 0x0004, 0x0006 and 0x0007 for a missing CompanyName,
  // ProductName and OriginalFilename.
  const Case cases[] = {
      {nullptr, "ファイル情報が見つかりませんでした。[0x0001]"},
      {"[Other]\nProductName=a\n", "ファイル情報が見つかりませんでした。[0x0003]"},
      {"[Version]\nProductName=a\nOriginalFilename=b\n",
       "ファイル情報に会社名が見つかりませんでした。[0x0004]"},
      {"[Version]\nCompanyName=c\nOriginalFilename=b\n",
       "ファイル情報に製品名が見つかりませんでした。[0x0006]"},
      {"[Version]\nCompanyName=c\nProductName=a\n",
       "ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]"},
  };
  for (const Case& c : cases) {
    // The file is removed before every case, so a case with a null ini really has none.
    unlink((dir_ / "version.ini").c_str());
    if (c.ini) dir_.write("version.ini", c.ini);
    const char* message = read_version_block(host_);
    ASSERT_NE(message, nullptr) << c.message;
    EXPECT_STREQ(message, c.message);
  }
  // With all three keys present the read succeeds, and without a Comments key svga stays 0.
  dir_.write("version.ini", "[Version]\nCompanyName=c\nProductName=a\nOriginalFilename=b\n");
  EXPECT_EQ(read_version_block(host_), nullptr);
  EXPECT_EQ(host_.svga, 0);
}

// Adds a company folder "Maker" and a product "Game.exe" to the version fixture; save_fold writes
// the per-game ini at <data>/Maker/Game.ini with a SaveFold key under [INSTALL].
class SaveFolder : public VersionBlock {
 protected:
  void SetUp() override {
    VersionBlock::SetUp();
    std::strcpy(host_.company_folder, "Maker");
    std::strcpy(host_.product_file, "Game.exe");
    mkdir((data_.path() + "/Maker").c_str(), 0755);
  }
  void save_fold(const std::string& folder) {
    data_.write("Maker/Game.ini", "[INSTALL]\r\nSaveFold=" + folder + "\r\n");
  }
  TempFolder data_;
  // Buffer choose_save_folder may fill with its message; its size is passed along with it.
  char message_[800];
};

TEST_F(SaveFolder, SaveFoldWhenItExistsElseProgramFolderSave) {
  const std::string elsewhere = data_.path() + "/elsewhere";
  mkdir(elsewhere.c_str(), 0755);
  struct Case {
    std::string setting;  // "-": no ini at all
    std::string expected;
  };
  // The fallback is <program folder>/save when there is no ini, when SaveFold names a folder that
  // does not exist, or when it is empty; an existing folder is used as is, with a trailing slash
  // dropped.
  const Case cases[] = {
      {"-", dir_ / "save"},         {elsewhere, elsewhere},
      {elsewhere + "/", elsewhere}, {data_.path() + "/missing", dir_ / "save"},
      {"", dir_ / "save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Removes the ini left by the previous case.
    unlink((data_.path() + "/Maker/Game.ini").c_str());
    if (c.setting != "-") save_fold(c.setting);
    EXPECT_EQ(choose_save_folder(host_, data_.path().c_str(), message_, sizeof(message_)), nullptr);
    EXPECT_EQ(std::string(host_.save_folder), c.expected);
    struct stat st;
    // Whichever folder is chosen must exist as a directory afterwards, so the fallback is created
    // when needed.
    EXPECT_EQ(stat(host_.save_folder, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

TEST_F(SaveFolder, FolderThatCannotBeMadeIsReported) {
  // The program folder is a file, so "<it>/save" cannot be created.
  dir_.write("blocker", "x");
  std::snprintf(host_.program_folder, sizeof(host_.program_folder), "%s", (dir_ / "blocker").c_str());
  const char* message = choose_save_folder(host_, data_.path().c_str(), message_, sizeof(message_));
  ASSERT_NE(message, nullptr);
  // The message is the fixed two-line text followed by the path that could not be made.
  const std::string expected =
      "セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n" +
      (dir_ / "blocker/save");
  EXPECT_EQ(std::string(message), expected);
}

// The first argument naming an existing folder is the game folder; before
// it, only switches may come, and anything else meant a folder that is not
// there (or an option that does not exist). --help and --version win.
TEST(CommandLineArguments, FolderSwitchesOptionsAndMistakes) {
  TempFolder dir;
  dir.write("file", "x");
  const std::string folder = dir.path();
  // Game folders come back canonical, so a trailing slash makes no difference.
  const std::string real = std::filesystem::canonical(folder).string();
  struct Case {
    std::vector<std::string> args;
    CommandLine::Kind kind;
    std::string game_folder;
    std::string switches;
    std::string mistake;  // a part of it
  };
  // Arguments after the game folder are all joined with spaces into switches, even a plain word
  // and a second folder; switches before it are joined too. A non-switch word before any folder,
  // "/DIBS" included, is a missing folder; an unknown "--" option is reported even before a real
  // folder; --help, -h and --version decide the kind even after a folder or a mistake.
  const Case cases[] = {
      {{}, CommandLine::kPlay, "", "", ""},
      {{folder}, CommandLine::kPlay, real, "", ""},
      {{folder + "/"}, CommandLine::kPlay, real, "", ""},
      {{"/DIB", folder, "/DEBUG"}, CommandLine::kPlay, real, "/DIB /DEBUG", ""},
      {{"/DIB/VS"}, CommandLine::kPlay, "", "/DIB/VS", ""},
      {{folder, "extra", folder}, CommandLine::kPlay, real, "extra " + folder, ""},
      {{"--help"}, CommandLine::kHelp, "", "", ""},
      {{folder, "-h"}, CommandLine::kHelp, "", "", ""},
      {{"/nowhere", "--version"}, CommandLine::kVersion, "", "", ""},
      {{"/nowhere"}, CommandLine::kMistake, "", "", "no folder /nowhere"},
      {{"/DIBS"}, CommandLine::kMistake, "", "", "no folder /DIBS"},
      {{"/DIB", "game"}, CommandLine::kMistake, "", "", "no folder game"},
      {{folder + "/file"}, CommandLine::kMistake, "", "", folder + "/file is a file"},
      {{"--full-screen", folder}, CommandLine::kUnknownOption, "", "", "unknown option --full-screen"},
  };
  for (const Case& c : cases) {
    // argv[0] is a program name, as on a real command line; the pointers stay valid because c.args
    // outlives the parse.
    std::vector<const char*> argv{"rovel"};
    std::string trace;
    for (const std::string& a : c.args) {
      argv.push_back(a.c_str());
      trace += a + " ";
    }
    SCOPED_TRACE(trace);
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.kind, c.kind);
    if (c.kind != CommandLine::kPlay) {
      // The mistake is checked as a substring; where it is empty find always succeeds, so only the
      // kind is checked.
      EXPECT_NE(line.mistake.find(c.mistake), std::string::npos) << line.mistake;
      continue;
    }
    EXPECT_EQ(line.game_folder, c.game_folder);
    EXPECT_EQ(line.switches, c.switches);
  }
}

// The player's own folder for a game whose folder cannot be written: the
// company and product names as single UTF-8 path components.
TEST(PerUserFolder, NamesBecomeSafeUtf8Components) {
  struct Case {
    const char* company;  // Shift-JIS, like version.ini
    std::string product;
    std::string expected;  // UTF-8, after "/data/rovel/"; "" for no folder
  };
  // Each name becomes one component under /data/rovel: a slash becomes "_", "../up" becomes "_up",
  // an empty or " . " name becomes "_", and a 300-character product gives no folder at all.
  const Case cases[] = {
      {"Rovel", "Rovel Demo", "Rovel/Rovel Demo"},
      {"Maker", "ゲーム", std::string("Maker/") + reinterpret_cast<const char*>(u8"ゲーム")},
      {"a/b", "../up", "a_b/_up"},
      {"", " . ", "_/_"},
      {"Maker", std::string(300, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string folder = per_user_folder("/data", c.company, c.product.c_str());
    EXPECT_EQ(folder, c.expected.empty() ? "" : "/data/rovel/" + c.expected);
  }
}

TEST(ScriptCheck, IdentityOfSystemDataAgainstScript) {
  // The identity sits at offset 2 of system.dat; "-" stands for no file.
  struct Case {
    const char* name;
    std::string system;
    bool script_found;
    bool pass;
  };
  // A system.dat needs offset 2 plus four bytes, six in all. With no system.dat the check passes
  // whether or not the script was found; with one it passes only when the script was found and its
  // identity matches.
  const Case cases[] = {
      {"no system data yet", "-", false, true},
      {"same identity", std::string("\0\0ABCD", 6), true, true},
      {"changed script", std::string("\0\0WXYZ", 6), true, false},
      {"script missing", std::string("\0\0ABCD", 6), false, false},
      {"system data too short", std::string("\0\0A", 3), true, false},
  };
  // The bytes "ABCD" as a little-endian 32-bit value; << binds tighter than |, so each letter
  // lands in its own byte.
  const uint32_t identity = 'A' | 'B' << 8 | 'C' << 16 | 'D' << 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder save;
    if (c.system != "-") save.write("system.dat", c.system);
    EXPECT_EQ(script_check(save.path().c_str(), c.script_found, identity), c.pass);
  }
}

TEST(DataFiles, DeletesOnlyDatFiles) {
  TempFolder save;
  // Only lower-case ".dat" names of plain files are removed: "UPPER.DAT", "a.dat.bak" and the
  // folder named "folder.dat" stay.
  for (const char* name : {"system.dat", "save001.dat", "config.dat", "notes.txt", "UPPER.DAT", "a.dat.bak"})
    save.write(name, "x");
  mkdir((save / "folder.dat").c_str(), 0755);
  ASSERT_TRUE(delete_data_files(save.path().c_str()));
  for (const char* gone : {"system.dat", "save001.dat", "config.dat"})
    EXPECT_NE(access((save / gone).c_str(), F_OK), 0) << gone;
  for (const char* kept : {"notes.txt", "UPPER.DAT", "a.dat.bak", "folder.dat"})
    EXPECT_EQ(access((save / kept).c_str(), F_OK), 0) << kept;
  // A folder that does not exist gives false.
  EXPECT_FALSE(delete_data_files((save / "absent").c_str()));
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempFolder dir, game;
  const std::string locks = dir.path();
  // All three share one lock folder and one game folder; only the caption differs between first
  // and other.
  InstanceLock first, second, other;
  ASSERT_TRUE(first.acquire("ゲーム", game.path().c_str(), locks.c_str()));
  // Same caption and folder as first, so it is refused while first holds the lock.
  EXPECT_FALSE(second.acquire("ゲーム", game.path().c_str(), locks.c_str()));
  EXPECT_TRUE(other.acquire("別のゲーム", game.path().c_str(), locks.c_str()));
  first.release();
  // After release the same object that was refused can take the lock.
  EXPECT_TRUE(second.acquire("ゲーム", game.path().c_str(), locks.c_str()));
}

// A copy of the process made by fork (the X message boxes show from one)
// does not hold the lock: once the game lets go, a new start gets it even
// while the copy lives on.
TEST(InstanceLockTest, ACopyMadeByForkDoesNotKeepTheLock) {
  TempFolder dir, save;
  const std::string locks = dir.path();
  InstanceLock first, next;
  ASSERT_TRUE(first.acquire("ゲーム", save.path().c_str(), locks.c_str()));
  int running[2];
  // The pipe lets the parent wait until the child is really running before the lock is released.
  ASSERT_EQ(pipe(running), 0);
  const pid_t copy = fork();
  if (copy == 0) {
    const char byte = 1;
    // The child signals that it runs, then stays alive for the rest of the test with whatever it
    // inherited from the parent.
    if (write(running[1], &byte, 1) == 1) sleep(10);
    _exit(0);
  }
  ASSERT_GT(copy, 0);
  char byte = 0;
  ASSERT_EQ(read(running[0], &byte, 1), 1);  // the copy runs
  close(running[0]);
  close(running[1]);
  first.release();
  // The lock is free again although the child copy is still alive.
  EXPECT_TRUE(next.acquire("ゲーム", save.path().c_str(), locks.c_str()));
  // The child is killed and reaped so it does not outlive the test.
  kill(copy, SIGKILL);
  waitpid(copy, nullptr, 0);
}

// The same save folder reached by another spelling is still the same game;
// another folder with the same caption is another game.
TEST(InstanceLockTest, TheGameIsItsCaptionAndItsFolder) {
  TempFolder dir, game, copy;
  const std::string locks = dir.path();
  InstanceLock first, again, elsewhere;
  ASSERT_TRUE(first.acquire("ゲーム", game.path().c_str(), locks.c_str()));
  // "/./" plus a trailing slash names the same folder, so this is the same game and is refused.
  EXPECT_FALSE(again.acquire("ゲーム", (game.path() + "/./").c_str(), locks.c_str()));
  EXPECT_TRUE(elsewhere.acquire("ゲーム", copy.path().c_str(), locks.c_str()));
}

}  // namespace
