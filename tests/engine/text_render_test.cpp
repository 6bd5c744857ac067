// The message window with real sprites, in-process: the library's objects
// are linked into this program and drawn by the software device on a memory
// window. Covers the reveal mask's arithmetic on pixels and the window's
// save block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/text.h"
#include "format/bitmap_font.h"
#include "host/engine.h"
#include "support/render_world.h"
#include "support/temp_folder.h"
#include "text/save.h"

namespace {

class TextWorld : public rovel_test::RenderWorld {
 protected:
  std::string save() {
    rovel::ByteWriter out;
    rovel::text_save(*ctx_, out);
    return out.data();
  }
  bool load(const std::string& bytes) {
    rovel::ByteReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return rovel::text_load(*ctx_, in);
  }
};

uint32_t alpha_at(KivSprite* s, int x, int y) {
  int w = 0, h = 0;
  uint32_t* p = KivSpriteLock(s, &w, &h);
  const uint32_t a = p && x < w && y < h ? p[y * w + x] >> 24 : 0xFFFFFFFF;
  KivSpriteUnlock(s);
  return a;
}

TEST_F(TextWorld, RevealOrderKeepsCountingPastSixteenBits) {
  // 2048-pixel lines of one row each: row 63 starts at order 129024, which
  // a 16-bit order would wrap to 63488.
  KivSprite* s = KivSpriteCreate(list_, 2048, 64, 0x1303);
  ASSERT_NE(s, nullptr);
  KivSpritePaint(s, nullptr, 0xFFFFFFFFu);
  rovel::RevealMask m{};
  ASSERT_TRUE(rovel::mask_allocate(m, 2048, 64, 1));
  rovel::mask_prepare(m, s);
  EXPECT_EQ(alpha_at(s, 0, 0), 0u);
  const int64_t threshold = 63 * 2048 + 10;
  rovel::mask_reveal(m, s, threshold);
  EXPECT_EQ(alpha_at(s, 1000, 62), 255u);                 // behind the wipe
  EXPECT_EQ(alpha_at(s, 2047, 62), 255u * 11 * 4 / 256);  // 11 before the front
  EXPECT_EQ(alpha_at(s, 0, 63), 255u * 10 * 4 / 256);     // in its 64-pixel ramp
  EXPECT_EQ(alpha_at(s, 20, 63), 0u);                     // not reached
  EXPECT_EQ(alpha_at(s, 0, 32), 255u);
  // Preparing again (as the preview does after a pause) starts from the
  // saved alpha, not from the hidden pixels.
  rovel::mask_prepare(m, s);
  rovel::mask_reveal_all(m, s);
  EXPECT_EQ(alpha_at(s, 20, 63), 255u);
  rovel::mask_free(m);
  KivSpriteRelease(list_, s);
}

TEST_F(TextWorld, SaveBlockRebuildsTheWindowAndRefusesDamage) {
  run(R"(
.entry main
main:   text_init 24, 100, 500, 1000, 150, 100, 460, 12
        text_init_visualnovelmode 40, 30, 1200, 660
        set_text_mode 1
        text_set_icon_mode 1
        text_set_btn 3
        end
)");
  rovel::TextRegion& t = ctx_->text;
  ASSERT_EQ(t.initialised, 1);
  ASSERT_NE(t.message, nullptr);
  std::strcpy(t.page.text, "page<br>");
  ctx_->layers.slots[rovel::kSlotMessage].position[1] = 333;
  const std::string block = save();
  // 12 words, the page record, three placements, four absent images.
  EXPECT_EQ(block.size(), 4u * 12 + 2084 + 3 * 116 + 4 * 4);

  // Damaged: cut short, or an impossible font size. Nothing changes.
  EXPECT_FALSE(load(block.substr(0, block.size() - 3)));
  std::string bad = block;
  bad[4 * 3] = 0;  // font size 0
  bad[4 * 3 + 1] = 0;
  EXPECT_FALSE(load(bad));
  EXPECT_EQ(t.font_size, 24);
  EXPECT_EQ(t.page.x, 40);

  rovel::text_reset(*ctx_);
  ASSERT_EQ(t.initialised, 0);
  ASSERT_TRUE(load(block));
  EXPECT_EQ(t.initialised, 1);
  EXPECT_EQ(t.mode, 1);
  EXPECT_EQ(t.icon_mode, 1);
  EXPECT_EQ(t.font_size, 24);
  EXPECT_EQ(t.ruby_size, 12);
  EXPECT_EQ(t.width, 1000);
  EXPECT_EQ(t.button_group, 3);
  EXPECT_EQ(t.page.width, 1200);
  EXPECT_STREQ(t.page.text, "page<br>");
  EXPECT_NE(t.page_sprite, nullptr);
  EXPECT_EQ(ctx_->layers.slots[rovel::kSlotMessage].position[1], 333);
  EXPECT_EQ(save(), block);

  // An unterminated page text is cut at its last byte.
  std::string open = block;
  std::memset(&open[4 * 12 + 36], 'x', 2048);
  ASSERT_TRUE(load(open));
  EXPECT_EQ(std::strlen(t.page.text), 2047u);
}

// Releasing the engine at shutdown releases the message window with the
// rest: its sprites, its icon animations and its reveal mask.
TEST_F(TextWorld, EngineReleaseReleasesTheMessageWindow) {
  run(R"(
.entry main
main:   text_init 24, 100, 500, 1000, 150, 100, 460, 12
        text_set_icon_mode 1
        end
)");
  rovel::TextRegion& t = ctx_->text;
  ASSERT_EQ(t.initialised, 1);
  ASSERT_NE(t.message, nullptr);
  ASSERT_NE(t.mask.alpha, nullptr);
  rovel::engine_release(*ctx_);
  list_ = nullptr;  // the engine released its render list
  EXPECT_EQ(t.initialised, 0);
  EXPECT_EQ(t.message, nullptr);
  EXPECT_EQ(t.base, nullptr);
  EXPECT_EQ(t.mask.alpha, nullptr);
  EXPECT_EQ(t.mask.order, nullptr);
  for (KivTask* icon : t.icon_animation) EXPECT_EQ(icon, nullptr);
}

// draw_text lays the text into the layer's picture with the window's
// measures, worked out here from first principles with the pattern bitmap
// font (every glyph pixel known): nothing is drawn where the window's
// measures are missing, the layer is empty or the pen is far outside.
class DrawTextWorld : public TextWorld {
 protected:
  void SetUp() override {
    TextWorld::SetUp();
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
  }
  void TearDown() override {
    TextWorld::TearDown();
    kiv::files_destroy();
  }
  rovel_test::TempFolder folder_{"draw_text"};
};

// The Shift-JIS code of one character of UTF-8 source text.
uint16_t game_code(const char8_t* character) {
  const std::u8string s(character);
  std::string sjis, error;
  EXPECT_TRUE(rovel::assembler::literal_to_game(std::string(s.begin(), s.end()), &sjis, &error)) << error;
  if (sjis.size() == 1) return static_cast<uint8_t>(sjis[0]);
  EXPECT_EQ(sjis.size(), 2u) << error;
  return sjis.size() == 2
             ? static_cast<uint16_t>(static_cast<uint8_t>(sjis[0]) << 8 | static_cast<uint8_t>(sjis[1]))
             : 0;
}

TEST_F(DrawTextWorld, DrawTextLaysMarkedUpTextIntoALayersPicture) {
  // The pattern font at height 24, ascent 20: full-width glyphs are 22 x 20
  // and advance 24, the size the window's font 24 asks for, so no scaling.
  constexpr int kHeight = 24, kAscent = 20, kWide = kHeight - 2;
  const char8_t* const characters[] = {u8"桜", u8"咲", u8"く", u8"季", u8"節", u8"次", u8"の", u8"行", u8"A"};
  std::vector<uint16_t> codes;
  for (const char8_t* c : characters) codes.push_back(game_code(c));
  rovel::format::FontTextMetrics metrics;
  metrics.height = kHeight;
  metrics.ascent = kAscent;
  std::string font, error;
  ASSERT_TRUE(rovel::format::bitmap_font_encode(rovel::format::pattern_font_glyphs(codes, kHeight, kAscent),
                                                metrics, &font, &error))
      << error;
  folder_.write("PAT.DAT", font);

  const std::u8string source = u8"桜<c#FF0000>咲く</c>季節<br>次の行";
  const std::string text(source.begin(), source.end());
  run(R"(
.entry main
main:   load_font @PAT
        set_font_type 4
        set_font_effect 0
        draw_text 0, ")" +
      text + R"(", 10, 20, 0
        sp_create 0, @"#FF000080", 0, 0, 400, 120
        draw_text 0, ")" +
      text + R"(", 10, 20, 0
        text_init 24, 100, 500, 300, 150, 100, 460, 12
        draw_text 0, ")" +
      text + R"(", 10, 20, 0
        draw_text 1, "A", 0, 0, 0
        draw_text 0, "A", -100000, 2000000, 0
        end
)");
  KivSprite* sprite = ctx_->layers.slots[rovel::kLayerSlotBase + 0].sprite;
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(ctx_->layers.slots[rovel::kLayerSlotBase + 1].sprite, nullptr);

  // Ruby size 12 reserves a band of 13 rows above the text and makes lines
  // 24 + 12 + 3 = 39 high. The first line starts at the pen (10, 20), the
  // <br> line at the picture's left edge, 39 lower. A glyph's top-left is
  // its pen + (1, 1) for the pattern's origin column and the plain effect's
  // offset, + 1 more across; its top row touches the line's top under the
  // band. The window's own colour before any message is black; the tag
  // makes two characters red.
  struct Placed {
    int character, pen_x, pen_y;
    uint32_t colour;
  } const placed[] = {
      {0, 10, 20, 0x000000},      {1, 10 + 24, 20, 0xFF0000}, {2, 10 + 48, 20, 0xFF0000},
      {3, 10 + 72, 20, 0x000000}, {4, 10 + 96, 20, 0x000000}, {5, 0, 20 + 39, 0x000000},
      {6, 24, 20 + 39, 0x000000}, {7, 48, 20 + 39, 0x000000},
  };
  constexpr uint32_t kBack = 0xFF000080u;
  std::vector<uint32_t> expected(400 * 120, kBack);
  for (const Placed& g : placed) {
    const int left = g.pen_x + 2, top = g.pen_y + 13 + 1;
    for (int y = 0; y < kAscent; ++y)
      for (int x = 0; x < kWide; ++x) {
        // Coverage 1-64 is alpha 4 x level - 1; a partial alpha blends over
        // the opaque picture and leaves it at alpha 254.
        const uint32_t a =
            4u * rovel::format::pattern_font_level(codes[g.character], x, y, kWide, kAscent) - 1;
        uint32_t p = g.colour | 0xFF000000u;
        if (a != 255) {
          p = (255u * (255 - a) + 255u * a) >> 8 << 24;
          for (int c = 0; c < 24; c += 8)
            p |= ((kBack >> c & 0xFF) * (255 - a) + (g.colour >> c & 0xFF) * a) >> 8 << c;
        }
        expected[(top + y) * 400 + left + x] = p;
      }
  }

  int w = 0, h = 0;
  const uint32_t* px = KivSpriteLock(sprite, &w, &h);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 120);
  const std::vector<uint32_t> got(px, px + w * h);
  KivSpriteUnlock(sprite);
  int wrong = 0, first = -1;
  for (int i = 0; i < w * h; ++i)
    if (got[i] != expected[i] && wrong++ == 0) first = i;
  EXPECT_EQ(wrong, 0) << "first at (" << first % w << ", " << first / w << "): " << std::hex
                      << (first >= 0 ? got[first] : 0) << " for " << (first >= 0 ? expected[first] : 0);
}

}  // namespace
