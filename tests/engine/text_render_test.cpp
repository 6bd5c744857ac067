// The message window with real sprites, in-process: the library's objects
// are linked into this program and drawn by the software device on a memory
// window. Covers the reveal mask's arithmetic on pixels and the window's
// save block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/text.h"
#include "host/engine.h"
#include "support/render_world.h"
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

// The text lands in the picture exactly as the window's own layout draws it
// from that pen, and nothing is drawn where the window's measures are missing
// or the layer is empty.
TEST_F(TextWorld, DrawTextLaysMarkedUpTextIntoALayersPicture) {
  const std::u8string source = u8"桜<c#FF0000>咲く</c>季節<br>次の行";
  const std::string text(source.begin(), source.end());
  run(R"(
.entry main
main:   draw_text 0, ")" +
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
  rovel::EngineContext& c = *ctx_;
  KivSprite* sprite = c.layers.slots[rovel::kLayerSlotBase + 0].sprite;
  ASSERT_NE(sprite, nullptr);

  // The same layout into a plain copy of the picture, once: the call before
  // the message window existed drew nothing.
  std::vector<uint32_t> expected(400 * 120, 0xFF000080u);
  std::string sjis, error;
  ASSERT_TRUE(rovel::assembler::literal_to_game(text, &sjis, &error)) << error;
  const rovel::TextRegion& t = c.text;
  const rovel::LayoutInput in{t.width, t.height, t.font_size,         t.ruby_size,
                              10,      20,       t.default_colour[0], t.default_colour[1],
                              nullptr, nullptr};
  rovel::text_layout(sjis.c_str(), in, expected.data(), 400, 120);

  int w = 0, h = 0;
  const uint32_t* px = KivSpriteLock(sprite, &w, &h);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 120);
  const std::vector<uint32_t> got(px, px + w * h);
  KivSpriteUnlock(sprite);
  int changed = 0, red = 0, second_line = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = got[y * w + x];
      ASSERT_EQ(p, expected[y * w + x]) << x << "," << y;
      if (p == 0xFF000080u) continue;
      ++changed;
      EXPECT_GE(y, 20) << "above the pen";
      if (y < 20 + 24 && x < 10) ADD_FAILURE() << "left of the pen on the first line: " << x << "," << y;
      if ((p & 0x00FFFFFF) == 0x00FF0000) ++red;
      if (y >= 20 + 30) ++second_line;
    }
  EXPECT_GT(changed, 500);
  EXPECT_GT(red, 50) << "the colour tag";
  EXPECT_GT(second_line, 100) << "the <br>";
}

}  // namespace
