// The message layout measured without drawing: pen positions, reveal units,
// line-start rules, ruby, sizes, centring and dictionary words, and the
// expansion of values and the bounded copies into fixed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/vm_harness.h"
#include "text/text.h"

namespace {

using rovel::LayoutInput;
using rovel::LayoutResult;
using rovel_test::VmHarness;

// Each test measures through rovel::text_layout with the same window, so every expected number
// below is in the pixels of a 192 by 150 box and a 24-pixel font.
class TextLayout : public ::testing::Test {
 protected:
  // A failed bind stops each test here, before any layout call runs.
  void SetUp() override { ASSERT_TRUE(VmHarness::bind()); }

  // Wrap width 192 (eight full-width characters at 24 px), height 150.
  static LayoutResult measure(const std::string& text, int ruby = 0, rovel::TipTable* tips = nullptr,
                              rovel::RevealMask* mask = nullptr) {
    // The four values between ruby and mask (0, 0, 0xFFFFFF, 0) are the same for every case; mask
    // and tips stay null unless a test passes its own to look at afterwards.
    LayoutInput in{192, 150, 24, ruby, 0, 0, 0xFFFFFF, 0, mask, tips};
    return rovel::text_layout(text.c_str(), in, nullptr, 0, 0);
  }
};

TEST_F(TextLayout, PenAndRevealUnitsFollowTheMarkup) {
  struct Case {
    const char* name;
    const char* text;  // Shift-JIS (the tests' narrow literals are)
    int ruby;
    int end_x, end_y, advance;
  };
  // Line height is 26 with no ruby, 39 with ruby 12 and 38 under <s36>. Most expected advances are
  // 192 for each line left behind, plus end_x, plus 64: "あ<br><br>い" gives 2 × 192 + 24 + 64 =
  // 472. Centring two characters puts the pen at (192 − 48) / 2 + 48 = 120 and the line at (150 −
  // 24) / 2 = 63.
  const Case cases[] = {
      {"one full line", "あいうえおかきく", 0, 192, 0, 256},
      {"a full line wraps the next character", "あいうえおかきくけ", 0, 24, 26, 280},
      {"。 hangs past the edge", "あいうえおかきく。け", 0, 24, 26, 304},
      {"a wide space that would start a line is dropped", "あいうえおかきく。　け", 0, 24, 26, 304},
      {"<br> counts the rest of the line", "あ<br>い", 0, 24, 26, 280},
      {"<br><br> starts the third line", "あ<br><br>い", 0, 24, 52, 472},
      {"lines past the height are cut", "あ<br>あ<br>あ<br>あ<br>あ<br>あ<br>あ", 0, 0, 130, 1024},
      {"ruby makes the line taller", "あ<br>い", 12, 24, 39, 280},
      {"ruby that does not fit breaks the line first", "あいうえおかき<rかんじ>漢字</r>", 12, 48, 39, 328},
      {"a ruby group without its end is drawn as text", "あ<rるび>かん", 0, 72, 0, 136},
      {"a larger size grows the line", "<s36>あ</s><br>い", 0, 24, 38, 280},
      {"a smaller size is narrower", "<s12>あい</s>う", 0, 48, 0, 112},
      {"unknown tags take no room", "あ<zz>い<reset>う", 0, 72, 0, 136},
      {"a colour tag takes no room", "<c#FF0000#000000>あ</c>い", 0, 48, 0, 112},
      {"centring", "<center>あい", 0, 120, 63, 184},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutResult r = measure(c.text, c.ruby);
    EXPECT_EQ(r.end_x, c.end_x);
    EXPECT_EQ(r.end_y, c.end_y);
    EXPECT_EQ(r.advance, c.advance);
  }
}

// The preset line_height of 26 shows that layout overwrites it: centred text reveals the whole
// 150-pixel height at once, while a 36-pixel size gives 36 + 2 = 38.
TEST_F(TextLayout, CentringRevealsTheLineAsOne) {
  rovel::RevealMask mask{};
  mask.line_height = 26;
  measure("<center>あい", 0, nullptr, &mask);
  EXPECT_EQ(mask.line_height, 150);
  mask.line_height = 26;
  measure("<s36>あ", 0, nullptr, &mask);
  EXPECT_EQ(mask.line_height, 38);
}

// Tip words land in tips.words at tips.cursor. "漢字" after one character starts at x 24 and ends at
// 24 + 48 = 72, on a line whose bottom is 26.
TEST_F(TextLayout, DictionaryWordsRecordTheirPlaceAndWrap) {
  rovel::TipTable tips{};
  measure("あ<d7>漢字</d>です", 0, &tips);
  ASSERT_EQ(tips.cursor, 1);
  const rovel::TipWord& w = tips.words[0];
  EXPECT_EQ(w.number, 7);
  EXPECT_STREQ(w.word, "漢字");
  EXPECT_EQ(w.start_x, 24);
  EXPECT_EQ(w.end_x, 72);
  EXPECT_EQ(w.bottom, 26);
  EXPECT_EQ(w.wrapped, 0);

  // With seven characters on the line only 漢 fits (168 + 24 = 192), so 字 goes to the second line,
  // rows 26 to 52, and the word is kept as two halves. A word with no number records -1.
  measure("あいうえおかき<d>漢字</d>", 0, &tips);
  ASSERT_EQ(tips.cursor, 2);
  const rovel::TipWord& v = tips.words[1];
  EXPECT_EQ(v.number, -1);
  EXPECT_EQ(v.wrapped, 1);
  EXPECT_STREQ(v.first, "漢");
  EXPECT_STREQ(v.second, "字");
  EXPECT_EQ(v.end_x, 192);
  EXPECT_EQ(v.bottom, 26);
  EXPECT_EQ(v.second_top, 26);
  EXPECT_EQ(v.second_end_x, 24);
  EXPECT_EQ(v.second_bottom, 52);

  // The cursor wraps after 31 words.
  tips.cursor = 31;
  // Slot 0 takes the word and the cursor moves on to 1.
  measure("<d1>あ</d>", 0, &tips);
  EXPECT_EQ(tips.cursor, 1);
  EXPECT_STREQ(tips.words[0].word, "あ");
}

// &f[n] reads ctx.system_memory[n] and writes it in full-width digits, with a full-width minus for
// -12. An index outside the memory, high or negative, expands to nothing, and the high one is
// logged.
TEST_F(TextLayout, ValuesExpandToFullWidthDigitsAndBadIndexesToNothing) {
  VmHarness h;
  rovel::EngineContext& ctx = h.ctx();
  ctx.system_memory[3] = -12;
  ctx.system_memory[4] = 2024;
  char out[rovel::kTextMessageSize];
  rovel::text_expand(ctx, "&f[3]", out, sizeof(out));
  EXPECT_STREQ(out, "－１２");
  rovel::text_expand(ctx, "A&f[4]B<c#&f[3]>", out, sizeof(out));
  EXPECT_STREQ(out, "A２０２４B<c#&f[3]>");  // tags are copied as they are
  rovel::text_expand(ctx, "x&f[99999]y&f[-1]z", out, sizeof(out));
  EXPECT_STREQ(out, "xyz");
  EXPECT_GE(h.count("text : &f[99999] out of range"), 1);
}

// "あ" is two bytes, so a 4-byte buffer fits only one with its terminator, and a 5-byte buffer fits
// "ああ" and drops the 'a'. A full buffer makes text_append return false and leave the text as it
// was, and text_expand cuts 2000 bytes to kTextMessageSize − 1.
TEST_F(TextLayout, BoundedCopiesNeverSplitACharacter) {
  char four[4];
  rovel::text_copy(four, sizeof(four), "ああ");
  EXPECT_STREQ(four, "あ");
  char five[5];
  rovel::text_copy(five, sizeof(five), "ああa");
  EXPECT_STREQ(five, "ああ");
  EXPECT_FALSE(rovel::text_append(five, sizeof(five), "a"));
  EXPECT_STREQ(five, "ああ");
  char big[rovel::kTextMessageSize];
  const std::string long_text(2000, 'x');
  char out[rovel::kTextMessageSize];
  VmHarness h;
  rovel::text_expand(h.ctx(), long_text.c_str(), out, sizeof(out));
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(rovel::kTextMessageSize - 1));
  rovel::text_copy(big, sizeof(big), "");
  EXPECT_STREQ(big, "");
}

}  // namespace
