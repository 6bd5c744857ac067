/*
 * Tests the ini reader and writer against files kept in a fresh temporary folder. Each test writes
 * raw bytes with put(), then calls ini_read_string, ini_read_int or ini_write_string on path_. It
 * checks the return value, the output buffer, or the file's bytes as read back by contents().
 * Cases cover case-insensitive names, trimming, quotes, comments, line endings, cut buffers,
 * missing files and refused writes.
 */
#include "common/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace rovel {
namespace {

namespace fs = std::filesystem;

class IniTest : public ::testing::Test {
 protected:
  // An empty root_ would turn path_ into "/game.ini" at the filesystem root, so the test stops
  // before touching it.
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    path_ = root_ + "/game.ini";
  }

  // Binary mode keeps "\r\n" bytes unchanged; the temporary stream flushes and closes at the end
  // of this statement, before any read.
  void put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // folder_ is declared before root_, and members are built in declaration order, so root_ can
  // read the folder's path.
  rovel_test::TempFolder folder_{"rovel_ini"};
  std::string root_ = folder_.path();
  std::string path_;
};

// One file for the read tests: spaces around '=', a quoted value, comment lines, a line without
// '=', a padded section name, and sections with multi-byte names.
const char kGameIni[] =
    "\xEF\xBB\xBF[Version]\r\n"
    "Name = Rovel \r\n"
    "Quoted=\"  spaced  \"\r\n"
    ";Hidden=1\r\n"
    "  ; Indented=1\r\n"
    "NoValue\r\n"
    "\r\n"
    "[ INSTALL ]\r\n"
    "SaveFold=/home/p/save\r\n"
    "[DebugWindow]\r\n"
    "History=0\r\n"
    "SE = -3\r\n"
    "BGM=12abc\r\n"
    "Output=abc\r\n"
    "Empty=\r\n"
    "[設定]\r\n"
    "表示=はい\r\n"
    "[ヂ]\r\n"
    "k=1\r\n"
    "[ゾ]\r\n"
    "k=2\r\n";

TEST_F(IniTest, ReadsStringsWhateverTheCase) {
  put(kGameIni);
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  };
  // A miss returns false and still fills out with "def". For example, SaveFold only exists under
  // INSTALL, so asking for it under Version misses.
  const Case cases[] = {
      {"Version", "Name", true, "Rovel"},
      {"VERSION", "name", true, "Rovel"},
      {"Version", "Quoted", true, "  spaced  "},
      {"install", "SAVEFOLD", true, "/home/p/save"},
      {"DebugWindow", "Empty", true, ""},
      {"設定", "表示", true, "はい"},
      {"Version", "Hidden", false, "def"},
      {"Version", "Indented", false, "def"},
      {"Version", "NoValue", false, "def"},
      {"Version", "SaveFold", false, "def"},
      {"Missing", "Name", false, "def"},
      // "ア" is "ヂ" with its trail byte upper-cased: a different name.
      {"ア", "k", false, "def"},
      {"ヂ", "K", true, "1"},
      // The trail byte of "ゾ" is ']'.
      {"ゾ", "k", true, "2"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(ini_read_string(path_.c_str(), c.section, c.key, "def", out, sizeof out), c.found)
        << c.section << "/" << c.key;
    EXPECT_STREQ(out, c.value) << c.section << "/" << c.key;
  }
}

TEST_F(IniTest, ReadsLfFilesAndLastLineWithoutTerminator) {
  put("[a]\nx=1\ny=two");
  char out[16];
  EXPECT_TRUE(ini_read_string(path_.c_str(), "a", "y", "", out, sizeof out));
  EXPECT_STREQ(out, "two");
  EXPECT_EQ(ini_read_int(path_.c_str(), "a", "x", 9), 1);
}

// A size of 3 holds "Ro" plus its terminator. out[3] keeps '#', so nothing is written past the
// size given.
TEST_F(IniTest, ValueAndDefaultAreCutToBuffer) {
  put(kGameIni);
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_TRUE(ini_read_string(path_.c_str(), "Version", "Name", "", out, 3));
  EXPECT_STREQ(out, "Ro");
  EXPECT_EQ(out[3], '#');

  // The default is cut the same way: size 4 turns "default" into "def". A null default gives an
  // empty string.
  EXPECT_FALSE(ini_read_string(path_.c_str(), "Version", "None", "default", out, 4));
  EXPECT_STREQ(out, "def");

  EXPECT_FALSE(ini_read_string(path_.c_str(), "Version", "None", nullptr, out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(IniTest, MissingFileGivesDefaults) {
  char out[8];
  EXPECT_FALSE(ini_read_string((root_ + "/none.ini").c_str(), "INSTALL", "SaveFold", "", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ini_read_int((root_ + "/none.ini").c_str(), "DebugWindow", "History", 1), 1);
  // A folder in place of the file reads as missing too.
  EXPECT_EQ(ini_read_int(root_.c_str(), "DebugWindow", "History", 1), 1);
}

// Only leading digits count: "12abc" reads 12 and "abc" reads 0. An empty value falls back to the
// default, 7, just as a missing key does.
TEST_F(IniTest, ReadsIntegers) {
  put(kGameIni);
  struct Case {
    const char* key;
    int value;
  };
  const Case cases[] = {
      {"History", 0}, {"SE", -3}, {"BGM", 12}, {"Output", 0}, {"Empty", 7}, {"Missing", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini_read_int(path_.c_str(), "debugwindow", c.key, 7), c.value) << c.key;
  }
}

TEST_F(IniTest, WriteCreatesFile) {
  ASSERT_TRUE(ini_write_string(path_.c_str(), "INSTALL", "SaveFold", "/home/p/save"));
  EXPECT_EQ(contents(), "[INSTALL]\r\nSaveFold=/home/p/save\r\n");
  char out[32];
  EXPECT_TRUE(ini_read_string(path_.c_str(), "install", "savefold", "", out, sizeof out));
  EXPECT_STREQ(out, "/home/p/save");
}

// The key keeps its original case and loses the spaces around '='. Every other line, including the
// comment and the blank line, comes back byte for byte.
TEST_F(IniTest, WriteUpdatesKeyAndKeepsOtherLines) {
  const std::string before =
      "; head\r\n"
      "[A]\r\n"
      "x=1\r\n"
      "Key = old\r\n"
      "y=2\r\n"
      "\r\n"
      "[B]\r\n"
      "Key=b\r\n";
  put(before);
  ASSERT_TRUE(ini_write_string(path_.c_str(), "a", "KEY", "new value"));
  EXPECT_EQ(contents(),
            "; head\r\n"
            "[A]\r\n"
            "x=1\r\n"
            "Key=new value\r\n"
            "y=2\r\n"
            "\r\n"
            "[B]\r\n"
            "Key=b\r\n");

  // A new key goes at the end of its section, before the blank line.
  ASSERT_TRUE(ini_write_string(path_.c_str(), "A", "z", "3"));
  EXPECT_EQ(ini_read_int(path_.c_str(), "A", "z", 0), 3);
  EXPECT_EQ(contents(),
            "; head\r\n"
            "[A]\r\n"
            "x=1\r\n"
            "Key=new value\r\n"
            "y=2\r\n"
            "z=3\r\n"
            "\r\n"
            "[B]\r\n"
            "Key=b\r\n");

  // Nothing but the file itself is left in the folder.
  int entries = 0;
  // The folder holds exactly one entry after both writes, so the write leaves no extra file beside
  // the ini.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().string(), path_);
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// This file uses "\n" and has no final terminator. The writer follows that style, ends the last
// line before appending, and puts a blank line before a new section.
TEST_F(IniTest, WriteAddsSectionInFileLineStyle) {
  put("\xEF\xBB\xBF[A]\nx=1");
  ASSERT_TRUE(ini_write_string(path_.c_str(), "C", "k", "v"));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF[A]\nx=1\n\n[C]\nk=v\n");
  ASSERT_TRUE(ini_write_string(path_.c_str(), "A", "y", "2"));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF[A]\nx=1\ny=2\n\n[C]\nk=v\n");
}

// Writes are refused for a value with a line break, a key with '=', a section with ']', an empty
// section, a path into a missing folder, and a folder path.
TEST_F(IniTest, WriteRefusesWithoutTouchingFile) {
  const std::string before = "[A]\r\nx=1\r\n";
  put(before);
  EXPECT_FALSE(ini_write_string(path_.c_str(), "A", "x", "two\r\nlines"));
  EXPECT_FALSE(ini_write_string(path_.c_str(), "A", "a=b", "1"));
  EXPECT_FALSE(ini_write_string(path_.c_str(), "A]", "x", "1"));
  EXPECT_FALSE(ini_write_string(path_.c_str(), "", "x", "1"));
  EXPECT_EQ(contents(), before);

  EXPECT_FALSE(ini_write_string((root_ + "/no/such/folder.ini").c_str(), "A", "x", "1"));
  EXPECT_FALSE(ini_write_string(root_.c_str(), "A", "x", "1"));
  EXPECT_TRUE(fs::is_directory(root_));
}

}  // namespace
}  // namespace rovel
