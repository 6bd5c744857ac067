// rvtool run as a program on files made in the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/pac.h"
#include "format/tables.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace fmt = rovel::format;
namespace fs = std::filesystem;
using rovel_test::TempFolder;

namespace {

using Result = rovel_test::ToolResult;
using rovel_test::quoted;
using rovel_test::rvtool;

// Narrow literals are compiled to CP932; names on disk and the tool's text
// are UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// CP932 bytes of "日本語" and of "ソ", whose second byte is 0x5C ('\').
const std::string kNihongoSjis = "\x93\xfa\x96\x7b\x8c\xea";
// Its 0x5C byte must stay part of the name through create, list and extract, not act as a path
// separator.
const std::string kSoSjis = "\x83\x5c";

}  // namespace

// Packs a folder of Japanese, ASCII and binary members. The stored names are checked with the
// library's own parser, and the tool's list and extract output is checked against them.
TEST(PacTool, CreateListExtractRoundTripWithJapaneseNames) {
  TempFolder dir("rvtool");
  fs::create_directory(dir / "src");
  // A folder inside the source is skipped, so sub/hidden.txt must appear neither among the members
  // nor in the extracted files.
  fs::create_directory(dir / "src/sub");  // folders inside are not members
  std::string binary;
  // 600 bytes of i*7, wrapped to a byte. Because 7 is odd, the first 256 cover every byte value, 0
  // and 0x5C included.
  for (int i = 0; i < 600; ++i) binary += static_cast<char>(i * 7);
  dir.write("src/" + utf8(u8"日本語.txt"), utf8(u8"本文"));
  dir.write("src/" + utf8(u8"ソ.dat"), "so");
  dir.write("src/a.bin", binary);
  dir.write("src/sub/hidden.txt", "not packed");

  Result r = rvtool(dir, {"pac", "create", dir / "out.pac", dir / "src"});
  ASSERT_EQ(0, r.code) << r.err;

  // Member names are the game's Shift-JIS bytes.
  const std::string archive = dir.read("out.pac");
  std::vector<fmt::PacEntry> entries;
  std::string error;
  // The archive is read by the format library, not the tool, so the names checked are the bytes
  // stored in the file.
  ASSERT_TRUE(fmt::pac_entries(archive, &entries, &error)) << error;
  std::vector<std::string> names;
  for (const fmt::PacEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // Names are upper-cased and converted to CP932. std::string compares bytes as unsigned, so in
  // sorted order 'A' (0x41) comes before 0x83, which comes before 0x93.
  EXPECT_EQ((std::vector<std::string>{"A.BIN", kSoSjis + ".DAT", kNihongoSjis + ".TXT"}), names);

  r = rvtool(dir, {"pac", "list", dir / "out.pac"});
  ASSERT_EQ(0, r.code) << r.err;
  for (const fmt::PacEntry& e : entries) {
    // The listing shows each name back in UTF-8, and the entry's first byte tells which member it
    // is. Each line is name, size and offset, separated by tabs.
    std::string shown = e.name == "A.BIN"         ? "A.BIN"
                        : e.name[0] == kSoSjis[0] ? utf8(u8"ソ.DAT")
                                                  : utf8(u8"日本語.TXT");
    EXPECT_NE(std::string::npos,
              r.out.find(shown + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.offset) + "\n"))
        << r.out;
  }

  // Extraction writes the upper-cased names in UTF-8 into a folder x that the tool creates.
  r = rvtool(dir, {"pac", "extract", dir / "out.pac", dir / "x"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ(binary, dir.read("x/A.BIN"));
  EXPECT_EQ(utf8(u8"本文"), dir.read("x/" + utf8(u8"日本語.TXT")));
  EXPECT_EQ("so", dir.read("x/" + utf8(u8"ソ.DAT")));
  EXPECT_FALSE(fs::exists(dir / "x/HIDDEN.TXT"));
}

// verify counts the members it finds. Once a loose file shadows one of them, it exits with 1 and
// names only that member.
TEST(PacTool, VerifyFindsMembersAndReportsAShadowedOne) {
  TempFolder dir("rvtool");
  fs::create_directory(dir / "src");
  dir.write("src/a.bin", "first");
  dir.write("src/b.bin", "second");
  dir.write("src/" + utf8(u8"日本語.txt"), "third");
  ASSERT_EQ(0, rvtool(dir, {"pac", "create", dir / "bg.pac", dir / "src"}).code);

  Result r = rvtool(dir, {"pac", "verify", dir / "bg.pac"});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("3 members verified")) << r.out;

  // A loose file in the folder the archive is named after wins the lookup,
  // so the member no longer comes back from the archive.
  fs::create_directory(dir / "bg");
  // Upper-case like the member name, so it matches B.BIN.
  dir.write("bg/B.BIN", "loose");
  r = rvtool(dir, {"pac", "verify", dir / "bg.pac"});
  // Only B.BIN is reported; A.BIN and the third member still come from the archive.
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("B.BIN")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("A.BIN")) << r.err;
}

// An archive is built with a harmless name, then patched in place to a name that would leave the
// target folder.
TEST(PacTool, ExtractRefusesNamesThatLeaveTheFolder) {
  const struct {
    const char* stored;  // what the archive's entry holds
    const char* built;   // what the writer is given (it drops folders itself)
  } cases[] = {{"..", ".."}, {".", "."}, {"A/B", "A_B"}};
  for (const auto& c : cases) {
    TempFolder dir("rvtool");
    std::string archive, error;
    ASSERT_TRUE(fmt::pac_build({{"good.txt", "fine"}, {c.built, "escape"}}, &archive, &error)) << error;
    // Searching from the entries offset skips any match in the header before it.
    const size_t at = archive.find(c.built, fmt::kPacEntriesOffset);
    ASSERT_NE(std::string::npos, at);
    archive.replace(at, std::string(c.stored).size(), c.stored);
    dir.write("evil.pac", archive);

    // The target is nested inside out, so a name that climbs one level would land in out.
    const Result r = rvtool(dir, {"pac", "extract", dir / "evil.pac", dir / "out/inner"});
    EXPECT_EQ(1, r.code) << c.stored;
    EXPECT_NE(std::string::npos, r.err.find(c.stored)) << r.err;
    // good.txt is listed before the bad name, so its absence shows that nothing is extracted once
    // any name is refused.
    EXPECT_FALSE(fs::exists(dir / "out/inner/GOOD.TXT")) << "nothing is written when one name is refused";
    EXPECT_FALSE(fs::exists(dir / "out/B")) << c.stored;
  }
}

// Each table kind is written from text and then dumped, in a fresh folder per case. write's stdout
// must match exactly; the dump need only contain the expected lines.
TEST(TableTool, WriteThenDump) {
  const struct {
    const char* kind;
    const char* out_name;
    std::string input;
    std::string write_output;  // printed by "table write"
    std::string dump;          // expected within the dump
  } cases[] = {
      {"file", "File.dat", utf8(u8"bg01.png\r\n日本.png\n\nchara\n"), "",
       utf8(u8"tag FILE, version 1, count 4, scrambled\n0\t\n1\tBG01\n2\tCHARA\n3\t日本\n")},
      {"text", "Text.dat", utf8(u8"こんにちは\nabc\n"), "0\t16\n1\t31\n",
       utf8(u8"count 2, scrambled\n16\t0\tこんにちは\n31\t1\tabc\n")},
      {"mem", "Mem.dat", "1 0x10\n  -1\n", "", "0\t0x00000001\t1\n1\t0x00000010\t16\n2\t0xFFFFFFFF\t-1\n"},
      {"point", "Point.dat", "100\n0x200\n", "",
       "tag POINT, version 1, count 0, scrambled\n1\t100\n2\t512\n"},
      {"graphic", "graphic.dat", "bg01 x=5 y=-3 file=other\n", "",
       "BG01 flags=0x20000 file=other ani= mode=0 x=5 y=-3 scale=0 colour=0x00000000 cx=0 cy=0\n"},
      {"access", "access.dat", utf8(u8"FOO 3\n日本 1\n"), "", utf8(u8"access, 2 records\nFOO\t3\n日本\t1\n")},
  };
  // The file case reads CRLF and LF lines alike, drops extensions, upper-cases the names and lists
  // them in byte order, with the blank line as entry 0. The mem case reads decimal, hex and
  // negative words across lines, and -1 dumps as 0xFFFFFFFF. The graphic case shows x and y
  // setting flag 0x20000, with the keys not given dumped as zero.
  for (const auto& c : cases) {
    TempFolder dir("rvtool");
    dir.write("input.txt", c.input);
    Result r = rvtool(dir, {"table", "write", c.kind, dir / c.out_name, dir / "input.txt"});
    ASSERT_EQ(0, r.code) << c.kind << ": " << r.err;
    EXPECT_EQ(c.write_output, r.out) << c.kind;
    r = rvtool(dir, {"table", "dump", dir / c.out_name});
    ASSERT_EQ(0, r.code) << c.kind << ": " << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.dump)) << c.kind << ":\n" << r.out;
  }
}

// Each key sets its flag whether or not its value is the default. cx and cy share 0x8000, x and y
// share 0x20000, and file sets none.
TEST(TableTool, GraphicKeysSetTheirFlags) {
  const struct {
    const char* line;
    uint32_t flags;
  } cases[] = {
      {"M mode=1", 0x2000},
      {"A ani=wave", 0x4000},
      {"CX cx=1", 0x8000},
      {"CY cy=-1", 0x8000},
      {"X x=1", 0x20000},
      {"Y y=1", 0x20000},
      {"C colour=0xFF000000", 0x80000},
      {"S scale=50", 0x100000},
      {"F file=OTHER", 0},
      {"ALL mode=0 ani=a cx=0 cy=0 x=0 y=0 colour=0 scale=100", 0x1AE000},
  };
  // The ALL line's flags are the OR of all six: 0x2000 | 0x4000 | 0x8000 | 0x20000 | 0x80000 |
  // 0x100000 = 0x1AE000, set even though every value is zero or a default.
  TempFolder dir("rvtool");
  std::string input;
  for (const auto& c : cases) input += std::string(c.line) + "\n";
  dir.write("input.txt", input);
  // --plain writes the table unscrambled, and its first byte is then '-'.
  ASSERT_EQ(
      0, rvtool(dir, {"table", "write", "graphic", dir / "graphic.dat", "--plain", dir / "input.txt"}).code);

  const std::string table = dir.read("graphic.dat");
  EXPECT_EQ('-', table[0]);
  std::vector<fmt::GraphicPreset> presets;
  std::string error;
  ASSERT_TRUE(fmt::read_graphic_table(table, &presets, &error)) << error;
  // Every input line became exactly one preset, found below by the text before its first space.
  ASSERT_EQ(std::size(cases), presets.size());
  for (const auto& c : cases) {
    const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&](const fmt::GraphicPreset& p) { return p.name == name; });
    ASSERT_NE(presets.end(), it) << name;
    EXPECT_EQ(c.flags, it->flags) << c.line;
    if (name == "F") {
      EXPECT_EQ("OTHER", it->file);
    } else if (name == "CY") {
      EXPECT_EQ(-1, it->centre_y);
    } else if (name == "C") {
      EXPECT_EQ(0xFF000000u, it->colour);
    }
  }
}

// Scramble and descramble undo each other, both for a marked table and for the unmarked access
// file.
TEST(TableTool, ScrambleAndDescrambleAreInverse) {
  TempFolder dir("rvtool");
  dir.write("words.txt", "1 2 3 4 5 6 7\n");
  ASSERT_EQ(0, rvtool(dir, {"table", "write", "mem", dir / "plain.dat", "--plain", dir / "words.txt"}).code);
  const std::string plain = dir.read("plain.dat");
  ASSERT_EQ('-', plain[0]);

  ASSERT_EQ(0, rvtool(dir, {"table", "scramble", dir / "plain.dat", dir / "s.dat"}).code);
  const std::string scrambled = dir.read("s.dat");
  // '$' marks a scrambled table and '-' a plain one. The first 16 bytes stay as they were; only
  // what follows changes.
  EXPECT_EQ('$', scrambled[0]);
  EXPECT_EQ(plain.substr(1, 15), scrambled.substr(1, 15));
  EXPECT_NE(plain.substr(16), scrambled.substr(16));
  // An input that is already scrambled is refused with 1, and no output file is made.
  EXPECT_EQ(1, rvtool(dir, {"table", "scramble", dir / "s.dat", dir / "twice.dat"}).code);
  EXPECT_FALSE(fs::exists(dir / "twice.dat"));

  ASSERT_EQ(0, rvtool(dir, {"table", "descramble", dir / "s.dat", dir / "back.dat"}).code);
  EXPECT_EQ(plain, dir.read("back.dat"));

  // access.dat: whole file, no mark; the tool's scrambling is the writer's.
  dir.write("access.txt", "BG01 3\nBG02 1\n");
  ASSERT_EQ(
      0, rvtool(dir, {"table", "write", "access", dir / "plain_access", "--plain", dir / "access.txt"}).code);
  // Without --plain the writer scrambles the access file itself, and scramble --access must give
  // the same bytes.
  ASSERT_EQ(0, rvtool(dir, {"table", "write", "access", dir / "access.dat", dir / "access.txt"}).code);
  ASSERT_EQ(0, rvtool(dir, {"table", "scramble", "--access", dir / "plain_access", dir / "s_access"}).code);
  EXPECT_EQ(dir.read("access.dat"), dir.read("s_access"));
  ASSERT_EQ(0, rvtool(dir, {"table", "descramble", "--access", dir / "s_access", dir / "back_access"}).code);
  EXPECT_EQ(dir.read("plain_access"), dir.read("back_access"));

  // A scrambled access file under another name is dumped when asked for.
  const Result r = rvtool(dir, {"table", "dump", "--kind", "access", dir / "s_access"});
  EXPECT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("BG01\t3\nBG02\t1\n")) << r.out;
}

// a.png and A.bmp both become A once upper-cased and stripped of their extensions, so the write
// fails with an error about a name given twice.
TEST(TableTool, FailedWriteLeavesTheOldFile) {
  TempFolder dir("rvtool");
  dir.write("File.dat", "old");
  dir.write("names.txt", "a.png\nA.bmp\n");
  const Result r = rvtool(dir, {"table", "write", "file", dir / "File.dat", dir / "names.txt"});
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("twice")) << r.err;
  // The existing File.dat keeps its bytes, and no file with .tmp in its name is left in the
  // folder.
  EXPECT_EQ("old", dir.read("File.dat"));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
  }
}

// Code 2 is for a command line the tool cannot parse: no command, an unknown word, or a missing
// path or option value. Code 1 is for files it reads and refuses. Every failure must also write to
// stderr.
TEST(RvTool, ExitCodes) {
  TempFolder dir("rvtool");
  dir.write("dup.txt", "a\na\n");
  // The blank line makes writing the point table fail with 1.
  dir.write("points.txt", "1\n\n3\n");
  // size is not among the graphic keys, so the write fails with 1.
  dir.write("graphic.txt", "A size=3\n");
  // Starts with the scrambled mark and a tag, but ends after five bytes.
  dir.write("short.dat", "$FILE");
  // Sixteen bytes beginning with neither '-' nor '$'.
  dir.write("foreign.dat", std::string(16, 'x'));
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"help"}, 0},
      {{}, 2},
      {{"bogus"}, 2},
      {{"pac"}, 2},
      {{"pac", "list"}, 2},
      {{"pac", "verify", dir / "dup.txt"}, 2},
      {{"table", "write", "nope", dir / "o", dir / "dup.txt"}, 2},
      {{"table", "write", "file", dir / "o"}, 2},
      {{"table", "write", "file", dir / "o", "--fast", dir / "dup.txt"}, 2},
      {{"table", "dump", dir / "short.dat", "--kind"}, 2},
      {{"pac", "list", dir / "missing.pac"}, 1},
      {{"pac", "list", dir / "dup.txt"}, 1},
      {{"table", "write", "file", dir / "o", dir / "dup.txt"}, 1},
      {{"table", "write", "point", dir / "o", dir / "points.txt"}, 1},
      {{"table", "write", "graphic", dir / "o", dir / "graphic.txt"}, 1},
      {{"table", "dump", dir / "short.dat"}, 1},
      {{"table", "dump", dir / "foreign.dat"}, 1},
      {{"table", "descramble", dir / "foreign.dat", dir / "o"}, 1},
  };
  for (const auto& c : cases) {
    const Result r = rvtool(dir, c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(c.code, r.code) << shown << "\n" << r.err;
    if (c.code != 0) {
      EXPECT_FALSE(r.err.empty()) << shown;
    }
  }
  // Every case that names o as its output failed, so none of them created it.
  EXPECT_FALSE(fs::exists(dir / "o"));
}
