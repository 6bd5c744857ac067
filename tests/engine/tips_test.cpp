// The tips dictionary's files: the CSV cut into fields four to a record
// whatever the lines, the kana row of a reading, the access flags' digits,
// and the script's commands over a list read through the archive search.
#include "text/tips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/text.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::utf8;

// Converts a UTF-8 literal to the game's narrow encoding with the assembler's own conversion,
// failing the test on an error.
std::string sjis(const char8_t* text) {
  std::string out, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(utf8(text), &out, &error)) << error;
  return out;
}

// tips_parse reads raw bytes, so the string is passed as bytes together with its size.
std::vector<rovel::TipsRecord> parse(const std::string& bytes) {
  return rovel::tips_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Each case lists its expected records as four columns. Fields are counted across line ends, and a
// last group of fewer than four fields is dropped.
TEST(TipsFile, FieldsGoFourToARecord) {
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::vector<std::string>> records;
  };
  const std::string hyou = sjis(u8"表");  // its trail byte is a backslash
  const Case cases[] = {
      {"two lines", "a,b,c,d\r\ne,f,g,h\r\n", {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}}},
      {"fields across lines", "a,b\r\nc,d\r\n", {{"a", "b", "c", "d"}}},
      {"a comment, then the byte after its line end", "// note\r\nab,c,d,e\r\n", {{"ab", "c", "d", "e"}}},
      {"spaces go until a quote or a double-byte character",
       " A b ,\" x y\"," + sjis(u8"ア イ") + ",z\r\n",
       {{"Ab", " x y", sjis(u8"ア イ"), "z"}}},
      {"a quote does not keep a comma", "\"a,b\",c,d\r\n", {{"a", "b", "c", "d"}}},
      {"a backslash trail byte", hyou + "," + hyou + "\\,c,d\r\n", {{hyou, hyou + "\\", "c", "d"}}},
      {"an empty line is an empty field", "a,b\r\n\r\nc\r\n", {{"a", "b", "", "c"}}},
      {"an incomplete last group", "a,b,c,d\r\ne,f\r\n", {{"a", "b", "c", "d"}}},
      {"the file ends inside a comment", "a,b,c,d\r\n// x", {{"a", "b", "c", "d"}}},
      {"the file ends on a lead byte", "a,b,c,\x88", {{"a", "b", "c", ""}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<rovel::TipsRecord> records = parse(c.csv);
    ASSERT_EQ(records.size(), c.records.size());
    for (size_t n = 0; n < records.size(); ++n) {
      // Each record's dictionary number is its place in the file.
      EXPECT_EQ(records[n].dictionary, static_cast<int32_t>(n));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(records[n].column[k], c.records[n][k]) << n << "," << k;
    }
  }
  std::string many;
  for (int n = 0; n < 4100; ++n) many += "a,b,c,d\r\n";
  // 4100 lines give only 4096 records.
  EXPECT_EQ(parse(many).size(), 4096u);
}

// Rows follow the kana order starting at 0: が is in the か row (1), ぱ in the は row (5), ゃ in the や
// row (7). Katakana map like hiragana, kanji, Latin letters and digits give -1, and an empty
// reading gives 0.
TEST(TipsFile, KanaRowOfTheReadingsFirstCharacter) {
  struct Case {
    const char8_t* reading;
    int32_t row;
  };
  const Case cases[] = {{u8"あめ", 0}, {u8"がく", 1}, {u8"ぱん", 5}, {u8"ん", 9},
                        {u8"ヴ", 0},   {u8"ゃ", 7},   {u8"ヲ", 9},   {u8"漢字", -1},
                        {u8"", 0},     {u8"Aカ", -1}, {u8"1", -1},   {u8"ソ", 2}};
  for (const Case& c : cases) EXPECT_EQ(rovel::tips_kana_row(sjis(c.reading)), c.row) << utf8(c.reading);
  // kana_row is taken from the second column, "ぱん".
  EXPECT_EQ(parse(sjis(u8"語,ぱん,x,y\r\n"))[0].kana_row, 5);
}

// Each record reads two ASCII digits in turn, and a record past the file's end gets 0.
TEST(TipsFile, AccessFlagsAreTwoDigitsPerRecord) {
  std::vector<rovel::TipsRecord> records = parse("a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\n");
  const std::string flags = "1203";
  rovel::tips_apply_access(records, reinterpret_cast<const uint8_t*>(flags.data()), flags.size());
  EXPECT_EQ(records[0].flag1, 1);
  EXPECT_EQ(records[0].flag2, 2);
  EXPECT_EQ(records[1].flag1, 0);
  EXPECT_EQ(records[1].flag2, 3);
  EXPECT_EQ(records[2].flag1, 0) << "past the file's end";
  records[2].flag2 = 0xFF;
  // Writing back adds '0' to each flag as a byte: 0xFF gives the low byte of 48 + 255 = 0x12F,
  // that is 0x2F.
  EXPECT_EQ(rovel::tips_access_bytes(records), std::string("12030") + static_cast<char>(0x2F));
}

}  // namespace
