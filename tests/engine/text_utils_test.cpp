/*
 * Tests the Shift-JIS aware string helpers and the path helpers of common/text_utils. Each string
 * case runs its function over a fixed buffer, often prefilled with kGuard so that a byte written
 * past the allowed size shows up. Each case then checks both the return value and the text.
 * Double-byte characters whose trail byte equals a separator, a quote or a lowercase letter show
 * that pairs are skipped whole. The path tests work inside a TempFolder, making files and folders
 * and reading back path_exists's codes.
 */
#include "common/text_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace rovel {
namespace {

namespace fs = std::filesystem;

// Narrow literals are Shift-JIS: "表" is 95 5C, "ソ" 83 5C, "ヂ" 83 61 and
// "Ｂ" 82 61, so their trail bytes look like '\\' or 'a'.
static_assert(sizeof("表") == 3 && "表"[1] == '\\');
static_assert("ヂ"[1] == 'a' && "Ｂ"[1] == 'a');

// A byte the functions never write; finding it after a call proves nothing was written at that
// place.
constexpr char kGuard = '#';

// One text_field call: the text, the field index n, the separator, the expected return and the
// expected field.
struct FieldCase {
  const char* text;
  int n;
  char sep;
  int result;
  const char* out;
};

// text_field returns the field's length plus one when field n exists, and 0 when the text has
// fewer fields: "bb" gives 3, and index 3 of "a,bb,ccc" gives 0. An empty text still has one empty
// field, so index 0 gives 1.
TEST(TextField, SplitsBySeparator) {
  // In "ソ表" both trail bytes are 0x5C, so there is no separator at all and field 1 does not exist.
  const FieldCase cases[] = {
      {"a,bb,ccc", 0, ',', 2, "a"},
      {"a,bb,ccc", 1, ',', 3, "bb"},
      {"a,bb,ccc", 2, ',', 4, "ccc"},
      {"a,bb,ccc", 3, ',', 0, ""},
      {"a,,c", 1, ',', 1, ""},
      {"a,b,", 2, ',', 1, ""},
      {"", 0, ',', 1, ""},
      {"", 1, ',', 0, ""},
      {"x|y", 1, '|', 2, "y"},
      // The trail byte of "表" is not a separator.
      {"表\\x", 0, '\\', 3, "表"},
      {"表\\x", 1, '\\', 2, "x"},
      {"ソ表", 1, '\\', 0, ""},
  };
  for (const FieldCase& c : cases) {
    char out[32];
    std::memset(out, kGuard, sizeof out);
    EXPECT_EQ(text_field(out, c.text, c.n, sizeof out, c.sep), c.result) << c.text << " n=" << c.n;
    EXPECT_STREQ(out, c.out) << c.text << " n=" << c.n;
  }
}

// The size argument counts the terminator. With 4, "abcdef" becomes "abc", the return still
// reports 4, and out[4] keeps the guard.
TEST(TextField, LongFieldIsCutToBuffer) {
  char out[8];
  std::memset(out, kGuard, sizeof out);
  EXPECT_EQ(text_field(out, "x,abcdef,y", 1, 4, ','), 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], kGuard);

  // A double-byte character that does not fit whole is left out.
  std::memset(out, kGuard, sizeof out);
  // "a表" with size 3 keeps only "a" and returns 2, because 'a', the two bytes of 表 and a
  // terminator would need 4.
  EXPECT_EQ(text_field(out, "a表", 0, 3, ','), 2);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(out[3], kGuard);

  std::memset(out, kGuard, sizeof out);
  // Size 0 writes nothing at all, not even a terminator.
  text_field(out, "abc", 0, 0, ',');
  EXPECT_EQ(out[0], kGuard);
}

// text_strip removes every byte found in the set, wherever it stands, and returns the new length.
TEST(TextStrip, RemovesEveryOccurrence) {
  struct Case {
    const char* text;
    const char* set;
    const char* out;
  };
  const Case cases[] = {
      {"  a b\tc \r\n", " \t\r\n", "abc"},
      {"a,b,,c,", ",", "abc"},
      {"abc", "xyz", "abc"},
      {"   ", " ", ""},
      {"", " ", ""},
      // A trail byte equal to a stripped byte stays with its lead byte.
      {"\\表\\ソ\\", "\\", "表ソ"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.text);
    EXPECT_EQ(text_strip(buf, sizeof buf, c.set), static_cast<int>(std::strlen(c.out))) << c.text;
    EXPECT_STREQ(buf, c.out) << c.text;
  }
}

// The size bounds the scan even without a terminator: only the first five bytes are read, and the
// terminator is written inside them.
TEST(TextStrip, StaysInsideBufferWithoutTerminator) {
  char buf[6] = {'a', ' ', 'b', 'c', 'd', kGuard};
  EXPECT_EQ(text_strip(buf, 5, " "), 4);
  EXPECT_STREQ(buf, "abcd");

  char full[6] = {'a', 'b', 'c', 'd', 'e', kGuard};
  // Five bytes with no room left lose the last one to the terminator, and byte 5 is never touched.
  EXPECT_EQ(text_strip(full, 5, " "), 4);
  EXPECT_STREQ(full, "abcd");
  EXPECT_EQ(full[5], kGuard);
}

// text_upper changes only ASCII lowercase and returns 1. Any byte with the high bit set is taken
// with the next byte as a pair, so trail bytes equal to 'a' stay lowercase.
TEST(TextUpper, LeavesDoubleByteCharactersAlone) {
  struct Case {
    const char* text;
    const char* out;
  };
  const Case cases[] = {
      {"abcXYZ019_z", "ABCXYZ019_Z"},
      {"ヂa", "ヂA"},
      {"Ｂb表c", "ＢB表C"},
      {"a表\\", "A表\\"},
      // Any byte with the high bit set starts a pair, half-width kana included.
      {"\xB1"
       "ab",
       "\xB1"
       "aB"},
      // A lead byte at the very end has no trail byte to skip.
      {"a\x83", "A\x83"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.text);
    EXPECT_EQ(text_upper(buf), 1);
    EXPECT_STREQ(buf, c.out) << c.text;
  }
}

// text_hex_value accepts an optional 0x or 0X, stops at the first byte that is not a hex digit,
// and count reports the bytes used. In "12x34" the digits after the x make the value, 0x34, over
// five bytes; a null count pointer is allowed.
TEST(TextHexValue, ReadsDigitsBackToX) {
  struct Case {
    const char* text;
    int value;
    int count;
  };
  const Case cases[] = {
      {"0x1F", 31, 4}, {"1f", 31, 2},
      {"0X10", 16, 4}, {"ff00FF", 0xFF00FF, 6},
      {"1g", 1, 1},    {"12x34", 0x34, 5},
      {"x", 0, 1},     {"", 0, 0},
      {"zz", 0, 0},    {"7fffffff", INT_MAX, 8},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(text_hex_value(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  EXPECT_EQ(text_hex_value("a0", nullptr), 160);
}

// text_decimal_value takes one leading sign but counts only digits: "-45" gives 2. A leading space
// or a bare sign gives 0 with count 0, and both ends of the int range parse.
TEST(TextDecimalValue, SignAndDigitCount) {
  struct Case {
    const char* text;
    int value;
    int count;
  };
  const Case cases[] = {
      {"123", 123, 3}, {"-45", -45, 2},
      {"+7", 7, 1},    {"12ab", 12, 2},
      {"007", 7, 3},   {"abc", 0, 0},
      {"-", 0, 0},     {"", 0, 0},
      {" 5", 0, 0},    {"-2147483648", INT_MIN, 10},
      {"1,2", 1, 1},   {"2147483647", INT_MAX, 10},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(text_decimal_value(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// The length runs up to and including the line end. \r\n counts as one end of two bytes, while a
// \r followed by another \r, or a \n followed by \r, ends the line after one byte.
TEST(TextLineLength, CountsTerminator) {
  struct Case {
    const char* text;
    int length;
  };
  const Case cases[] = {
      {"abc\ndef", 4}, {"abc\rdef", 4}, {"abc\r\ndef", 5}, {"abc", 3},    {"", 0},
      {"\n", 1},       {"\r\n", 2},     {"\n\r", 1},       {"\r\r\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(text_line_length(c.text), c.length) << c.text;
}

// text_token copies at most limit bytes and returns how many it consumed, the delimiter included
// when it is reached: "abc," with limit 3 consumes 4, "abcdef" only 3. A double-byte character
// that would pass the limit stops the copy before it, so "a表" with limit 2 gives "a".
TEST(TextToken, CopiesUpToDelimiter) {
  struct Case {
    const char* text;
    const char* delims;
    int limit;
    int consumed;
    const char* out;
  };
  const Case cases[] = {
      {"abc,def", ",", 10, 4, "abc"}, {"abc", ",", 10, 3, "abc"},  {",x", ",", 10, 1, ""},
      {"a b;c", " ;", 10, 2, "a"},    {"a;b c", " ;", 10, 2, "a"}, {"", ",", 10, 0, ""},
      {"abcdef", ",", 3, 3, "abc"},   {"abc,", ",", 3, 4, "abc"},  {"abc", ",", 0, 0, ""},
      {"表\\x", "\\", 10, 3, "表"},   {"a表", ",", 2, 1, "a"},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, kGuard, sizeof out);
    EXPECT_EQ(text_token(out, c.text, c.delims, c.limit), c.consumed) << c.text << " limit=" << c.limit;
    EXPECT_STREQ(out, c.out) << c.text;
    // Nothing lands past out[limit], so limit + 1 bytes is the most ever written.
    EXPECT_EQ(out[c.limit + 1], kGuard) << c.text;
  }
}

// text_quoted copies the text after the first quote up to the next one and returns the length
// copied. With no closing quote it runs to the end; with no quote at all, or an empty pair, it
// gives an empty string and 0.
TEST(TextQuoted, CopiesBetweenQuotes) {
  struct Case {
    const char* text;
    char quote;
    int size;
    int count;
    const char* out;
  };
  const Case cases[] = {
      {"say \"hi\" now", '"', 16, 2, "hi"},
      {"no quotes", '"', 16, 0, ""},
      {"\"\"", '"', 16, 0, ""},
      {"\"open", '"', 16, 4, "open"},
      {"a 'b c' 'd'", '\'', 16, 3, "b c"},
      {"\"abcdef\"", '"', 4, 3, "abc"},
      {"\\表\\", '\\', 16, 2, "表"},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, kGuard, sizeof out);
    EXPECT_EQ(text_quoted(out, c.text, c.size, c.quote), c.count) << c.text;
    EXPECT_STREQ(out, c.out) << c.text;
    // A short size leaves out[size] as the guard: size 4 fits "abc" and its terminator.
    if (c.size < 16) {
      EXPECT_EQ(out[c.size], kGuard) << c.text;
    }
  }
}

// Each path test gets its own temporary folder, and root_ is its path.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.empty()); }

  rovel_test::TempFolder folder_{"rovel_path"};
  std::string root_ = folder_.path();
};

// path_exists answers 1 for a file, 2 for a folder and 0 for anything else, the empty path
// included.
TEST_F(PathTest, ExistsTellsFileFromFolder) {
  std::string file = root_ + "/file.dat";
  std::ofstream(file) << "x";
  EXPECT_EQ(path_exists(file.c_str()), 1);
  EXPECT_EQ(path_exists(root_.c_str()), 2);
  EXPECT_EQ(path_exists((root_ + "/missing").c_str()), 0);
  EXPECT_EQ(path_exists(""), 0);
}

// path_make_folder makes every missing level in one call and returns 1.
TEST_F(PathTest, MakeFolderCreatesEveryLevel) {
  std::string deep = root_ + "/a/b/c";
  EXPECT_EQ(path_make_folder(deep.c_str()), 1);
  EXPECT_EQ(path_exists((root_ + "/a/b").c_str()), 2);
  EXPECT_EQ(path_exists(deep.c_str()), 2);
  // Existing levels, a trailing and a doubled separator are all fine.
  EXPECT_EQ(path_make_folder(deep.c_str()), 1);
  EXPECT_EQ(path_make_folder((root_ + "//a/b/d/").c_str()), 1);
  EXPECT_EQ(path_exists((root_ + "/a/b/d").c_str()), 2);
}

// A file on the way or at the end, a relative path and an empty path all return 0.
TEST_F(PathTest, MakeFolderRefusals) {
  std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  EXPECT_EQ(path_make_folder((file + "/sub").c_str()), 0);
  EXPECT_EQ(path_make_folder(file.c_str()), 0);
  EXPECT_EQ(path_make_folder("relative/folder"), 0);
  EXPECT_EQ(path_make_folder(""), 0);

  // 260 bytes is the longest path accepted.
  std::string longest = root_ + "/";
  // The name is padded with 'd' so that the whole path is exactly 260 bytes.
  longest += std::string(260 - longest.size(), 'd');
  ASSERT_EQ(longest.size(), 260u);
  // One byte more is refused, and nothing is created.
  EXPECT_EQ(path_make_folder((longest + "e").c_str()), 0);
  EXPECT_EQ(path_exists((longest + "e").c_str()), 0);
  EXPECT_EQ(path_make_folder(longest.c_str()), 1);
  EXPECT_EQ(path_exists(longest.c_str()), 2);
}

// path_program_folder cuts the last name and the separators before it, either '/' or '\\', and
// returns 0 with an empty result when there is no separator. A 表 whose trail byte is 0x5C is not
// taken as a separator.
TEST(PathProgramFolder, FolderWithoutTrailingSeparator) {
  struct Case {
    const char* path;
    int result;
    const char* out;
  };
  const Case cases[] = {
      {"/usr/games/rovel/Rovel", 1, "/usr/games/rovel"},
      {"/Rovel", 1, ""},
      {"/a//Rovel", 1, "/a"},
      {"/a/b/", 1, "/a/b"},
      {"C:\\Games\\Rovel.exe", 1, "C:\\Games"},
      {"/g/表/Rovel", 1, "/g/表"},
      {"/g/表", 1, "/g"},
      {"Rovel", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(path_program_folder(out, c.path, sizeof out), c.result) << c.path;
    EXPECT_STREQ(out, c.out) << c.path;
  }
}

TEST(PathProgramFolder, RefusesWhatDoesNotFit) {
  char out[8];
  std::memset(out, kGuard, sizeof out);
  // "/abcd" needs six bytes with its terminator, so size 5 refuses and writes only an empty
  // string, leaving out[1] as it was.
  EXPECT_EQ(path_program_folder(out, "/abcd/x", 5), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], kGuard);
  EXPECT_EQ(path_program_folder(out, "/abcd/x", 6), 1);
  EXPECT_STREQ(out, "/abcd");
}

}  // namespace
}  // namespace rovel
