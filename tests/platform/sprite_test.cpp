// Sprites and render lists without looking at the screen: list order, the
// information record, pixel operations and their clipping, image options,
// hit tests, and loading images through the file lookup.
#include "render/sprite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "format/image.h"
#include "format/pac.h"
#include "render/sprite_internal.h"
#include "render/texture.h"
#include "render_support.h"
#include "support/temp_folder.h"

namespace {

using render_test::Kind;
using render_test::Scene;
using rovel::format::Picture;

// Starts at head.next because head is the list's own sentinel node, not an entry. Collects the
// keys in list order.
std::vector<int> keys(KivRenderList* list) {
  std::vector<int> out;
  for (KivRenderNode* n = list->head.next; n; n = n->next) out.push_back(n->key);
  return out;
}

// Collects each node's user pointer, which for a sprite node is the sprite itself (see the checks
// that compare against s).
std::vector<void*> order(KivRenderList* list) {
  std::vector<void*> out;
  for (KivRenderNode* n = list->head.next; n; n = n->next) out.push_back(n->user);
  return out;
}

class Sprites : public ::testing::Test {
 protected:
  // Every test needs the software scene and its render list, so a failed setup stops the test
  // here.
  void SetUp() override { ASSERT_TRUE(scene_.ok()); }
  Scene scene_{Kind::kSoft};
  KivRenderList* list() { return scene_.list(); }
  KivSprite* make(int w, int h, int priority = 10) { return KivSpriteCreate(list(), w, h, priority); }
  // The pitch from KivSpriteLock counts uint32_t pixels, not bytes, so the row index is y * pitch.
  // Each read is paired with an unlock.
  uint32_t pixel(KivSprite* s, int x, int y) {
    int pitch = 0;
    uint32_t* p = KivSpriteLock(s, &pitch, nullptr);
    const uint32_t v = p[y * pitch + x];
    KivSpriteUnlock(s);
    return v;
  }
  void set_pixel(KivSprite* s, int x, int y, uint32_t v) {
    int pitch = 0;
    KivSpriteLock(s, &pitch, nullptr)[y * pitch + x] = v;
    KivSpriteUnlock(s);
  }
};

TEST_F(Sprites, InsertionAndRepositioningKeepTheKeyOrder) {
  int a = 0, b = 0, c = 0, d = 0;
  auto proc = [](void*, void*) { return 1; };
  KivRenderInsert(list(), &a, proc, 5);
  KivRenderInsert(list(), &b, proc, 9);
  KivRenderInsert(list(), &c, proc, 5);  // behind the older 5
  KivRenderInsert(list(), &d, proc, 1);
  // Keys run from highest to lowest. A new node with an existing key goes after the older ones,
  // which puts c behind a.
  EXPECT_EQ(keys(list()), (std::vector<int>{9, 5, 5, 1}));
  EXPECT_EQ(order(list()), (std::vector<void*>{&b, &a, &c, &d}));

  KivSprite* s = make(4, 4, 7);
  EXPECT_EQ(keys(list()), (std::vector<int>{9, 7, 5, 5, 1}));
  KivSpriteChangePriority(s, 5);  // smaller: after the nodes that share 5
  EXPECT_EQ(order(list()), (std::vector<void*>{&b, &a, &c, s, &d}));
  KivSpriteChangePriority(s, 9);  // larger: before the node that has 9
  EXPECT_EQ(order(list()), (std::vector<void*>{s, &b, &a, &c, &d}));
  KivSpriteChangePriority(s, 0);  // the last node stays last
  KivSpriteChangePriority(s, -3);
  EXPECT_EQ(order(list()).back(), s);
  EXPECT_EQ(keys(list()).back(), -3);
  // z adds its integer part; a priority change drops it again.
  KivSpriteSetPos(s, 0, 0, 2.9f);
  EXPECT_EQ(s->node->key, -1);
  KivSpriteChangePriority(s, -3);
  EXPECT_EQ(s->node->key, -3);
  KivSpriteSetPos(s, 0, 0, 1e30f);  // saturates instead of overflowing
  // The key is the priority -3 added to a z value clamped to INT32_MAX.
  EXPECT_EQ(s->node->key, INT32_MAX - 3);
}

TEST_F(Sprites, ANodeWhoseProcedureAnswersZeroIsRemoved) {
  static int calls = 0;
  // A captureless lambda can only reach a static counter. It is reset because the static outlives
  // each run of the test.
  calls = 0;
  KivRenderInsert(
      list(), nullptr, [](void*, void*) { return ++calls, 0; }, 3);
  KivRenderInsert(
      list(), nullptr, [](void*, void*) { return ++calls, 1; }, 2);
  scene_.frame();
  scene_.frame();
  // The first node answers 0 on the first frame and is dropped, so it is called once. The second
  // is called on both frames: 1 + 2 = 3 calls.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(keys(list()), (std::vector<int>{2}));
}

TEST_F(Sprites, InfoRecordRoundTripsByteForByteAndNeverGrowsTheImage) {
  KivSprite* s = make(50, 40, 12);
  KivSpriteSetPos(s, 1.5f, -2.25f, 3.0f);
  KivSpriteSetOffsetPos(s, 4, -5);
  KivSpriteSetOffsetRect(s, 25, 20);
  KivSpriteSetCenterOffset(s, 6, -7);
  KivSpriteSetScale(s, 0.5f);
  KivSpriteSetRotateExFloat(s, 1, 2, 3.5f);
  KivSpriteSetRenderMode(s, 2);
  KivSpriteSetColor(s, 0x80112233u);
  KivSpriteViewCtrl(s, 1);
  KivSpriteInfo info;
  ASSERT_EQ(KivSpriteGetInfo(s, &info), 1);
  // The saved layout: 19 little-endian words in the documented order.
  uint8_t raw[76];
  // 76 bytes are the 19 four-byte words. Each word is read through memcpy so that float fields are
  // checked by their stored bits.
  std::memcpy(raw, &info, sizeof(raw));
  const auto word = [&](int i) {
    uint32_t v;
    std::memcpy(&v, raw + 4 * i, 4);
    return v;
  };
  const auto real = [&](int i) {
    float v;
    std::memcpy(&v, raw + 4 * i, 4);
    return v;
  };
  EXPECT_EQ(word(0), 1u);
  EXPECT_EQ(word(1), 0x80112233u);
  EXPECT_EQ(real(2), 1.5f);
  EXPECT_EQ(real(3), -2.25f);
  EXPECT_EQ(real(4), 3.0f);
  EXPECT_EQ(static_cast<int32_t>(word(6)), -5);
  EXPECT_EQ(word(7), 50u);
  EXPECT_EQ(word(8), 40u);
  EXPECT_EQ(word(9), 25u);
  EXPECT_EQ(word(10), 20u);
  // The center offset (6, -7) is stored as (-6, 7): both signs are flipped.
  EXPECT_EQ(static_cast<int32_t>(word(11)), -6);  // stored negated
  EXPECT_EQ(word(12), 7u);
  // Word 13 holds the priority 12 given to make, not the key.
  EXPECT_EQ(word(13), 12u);
  EXPECT_EQ(real(14), 0.5f);
  EXPECT_EQ(real(17), 3.5f);
  EXPECT_EQ(word(18), 2u);

  KivSprite* t = make(50, 40, 1);
  ASSERT_EQ(KivSpriteSetInfo(t, &info), 1);
  KivSpriteInfo back;
  KivSpriteGetInfo(t, &back);
  EXPECT_EQ(std::memcmp(&back, &info, sizeof(info)), 0);
  // The record carries priority 12, but t keeps its node key of 1 after SetInfo.
  EXPECT_EQ(t->node->key, 1) << "the key waits for the next priority or position change";

  // A record from a save file cannot resize the texture past its pixels.
  info.width = 100000;
  info.height = -4;
  ASSERT_EQ(KivSpriteSetInfo(t, &info), 1);
  EXPECT_EQ(t->texture->width, 50);
  // The width 100000 is cut to the texture's 50 columns and the height -4 is raised to 0.
  EXPECT_EQ(t->texture->height, 0);
  // The option, its undo and a frame are then run on the 50 by 0 image.
  KivSpriteSetOption(t, 3);  // filters see the clamped size
  EXPECT_EQ(KivSpriteSetOption(t, 0), 1);
  scene_.frame();
}

TEST_F(Sprites, PixelWritesAreClippedToTheImage) {
  KivSprite* s = make(8, 4);
  std::vector<uint32_t> block(20 * 10, 0xFF123456u);
  // A 20x10 block is written into an 8x4 image. Only the overlap is copied, and the call still
  // returns 1. A width of 0 returns 0.
  EXPECT_EQ(KivSpriteSetBuffer(s, block.data(), 20, 10), 1);
  EXPECT_EQ(pixel(s, 7, 3), 0xFF123456u);
  EXPECT_EQ(KivSpriteSetBuffer(s, block.data(), 0, 10), 0);
  const KivRect outside{-5, -5, 3, 2};
  // The rectangle is clipped to {0, 0, 3, 2}, so columns 0..2 of rows 0..1 change and column 3
  // keeps the buffer colour.
  EXPECT_EQ(KivSpritePaint(s, &outside, 0xFFABCDEFu), 1);
  EXPECT_EQ(pixel(s, 0, 0), 0xFFABCDEFu);
  EXPECT_EQ(pixel(s, 2, 1), 0xFFABCDEFu);
  EXPECT_EQ(pixel(s, 3, 1), 0xFF123456u);
  const KivRect empty{9, 0, 20, 4};
  // A left edge of 9 lies past the 8-pixel width, so nothing is painted and the call returns 0. A
  // rectangle whose left is past its right is refused in the same way.
  EXPECT_EQ(KivSpritePaint(s, &empty, 0), 0);
  const KivRect backwards{5, 3, 2, 1};
  EXPECT_EQ(KivSpritePaint(s, &backwards, 0), 0);
  int w = 0, h = 0;
  ASSERT_NE(KivSpriteLock(s, &w, &h), nullptr);
  EXPECT_EQ(w, 8);  // the software device's rows are the image's
  EXPECT_EQ(h, 4);
  KivSpriteUnlock(s);
}

TEST_F(Sprites, CellSelectionAndSourceRectangle) {
  KivSprite* s = make(40, 30);
  // A 10x10 cell on a 40x30 image gives a sheet of 4 columns and 3 rows.
  KivSpriteSetOffsetRect(s, 10, 10);
  KivRect r;
  KivSpriteRectSetPos(s, 5, 0);  // beyond a 4-cell sheet: the last cell
  KivSpriteGetRect(s, &r);
  // Column 5 is past the sheet, so the last column, 3, is used: left 30, right 40.
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{30, 0, 40, 10}));
  KivSpriteRectSetPos(s, 1, 2);
  KivSpriteGetRect(s, &r);
  // Column 1 and row 2 give left 10 and top 20.
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{10, 20, 20, 30}));
  KivSpriteSetRect(s, nullptr);
  KivSpriteGetRect(s, &r);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 40, 30}));
  // After SetRect(nullptr) the source rectangle is the whole image, but width and height still
  // report the 10x10 cell.
  EXPECT_EQ(KivSpriteGetWidth(s), 10);
  EXPECT_EQ(KivSpriteGetHeight(s), 10);
  EXPECT_EQ(KivSpriteGetRect(s, nullptr), 0);
}

TEST_F(Sprites, ImageOptionsAndTheirUndo) {
  KivSprite* s = make(4, 4);
  const struct {
    uint32_t option;
    uint32_t before;
    uint32_t after;
  } cases[] = {
      {2, 0xFFC86432u, 0xFF7D7D7Du},                                 // (50 + 600 + 600) / 10 = 125
      {4, 0x80123456u, 0xFFEDCBA9u}, {4, 0x00123456u, 0x00123456u},  // transparent pixels stay
      {1, 0xFF000000u, 0xFF0C0000u},                                 // sepia of black
      {1, 0x40FFFFFFu, 0x40FFFFFFu},                                 // sepia of white, alpha kept
  };
  for (const auto& c : cases) {
    // A null rectangle paints the whole 4x4 image before each option.
    KivSpritePaint(s, nullptr, c.before);
    ASSERT_EQ(KivSpriteSetOption(s, c.option), 1);
    EXPECT_EQ(pixel(s, 1, 1), c.after) << c.option;
    ASSERT_EQ(KivSpriteSetOption(s, 0), 1);
    EXPECT_EQ(pixel(s, 1, 1), c.before) << "undo of " << c.option;
  }
  // Options add up; undo restores the original bit for bit.
  std::vector<uint32_t> original(16);
  // Sixteen opaque pixels that differ from each other, so a restore that mixed up pixels would be
  // caught.
  for (int i = 0; i < 16; ++i) original[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F1E2D);
  KivSpriteSetBuffer(s, original.data(), 4, 4);
  KivSpriteSetOption(s, 1);
  const uint32_t sepia = pixel(s, 2, 2);
  KivSpriteSetOption(s, 2);
  // Option 2 is applied on top of the sepia result, so the expected grey is computed from the
  // sepia pixel, not the original.
  const uint32_t l = ((sepia & 0xFF) + 3 * ((sepia >> 16) & 0xFF) + 6 * ((sepia >> 8) & 0xFF)) / 10;
  EXPECT_EQ(pixel(s, 2, 2), 0xFF000000u | l << 16 | l << 8 | l);
  // 0x305 is the option 0x105 with 2 in its level byte, as the blur test builds levels. Stacked on
  // sepia and grey, one undo still restores the original bit for bit.
  KivSpriteSetOption(s, 0x305);
  KivSpriteSetOption(s, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixel(s, i % 4, i / 4), original[i]);
  // Undo frees the backup, so a further undo finds nothing and only returns 1.
  EXPECT_EQ(s->backup.pixels, nullptr);
  EXPECT_EQ(KivSpriteSetOption(s, 0), 1);  // nothing to undo
  EXPECT_EQ(pixel(s, 3, 3), original[15]);
}

TEST_F(Sprites, SepiaRampKeepsItsTellingRowsAndOrder) {
  const struct {
    int l;
    uint32_t rgb;
  } rows[] = {{0, 0x0C0000},   {1, 0x0E0100},   {8, 0x1C0A03},   {16, 0x2B1308},  {32, 0x442714},
              {64, 0x704D2F},  {96, 0x94714D},  {128, 0xB1926D}, {160, 0xC9B08F}, {192, 0xDDCCB4},
              {224, 0xEFE6DA}, {240, 0xF7F3ED}, {254, 0xFEFEFE}, {255, 0xFFFFFF}};
  // Fixed rows pin the ramp's exact values at both ends and in the middle. The loop then checks
  // every level: red >= green >= blue, and no channel drops as l rises.
  for (const auto& r : rows) EXPECT_EQ(kiv::sepia_colour(r.l), r.rgb) << r.l;
  for (int l = 0; l < 256; ++l) {
    const uint32_t v = kiv::sepia_colour(l);
    const uint32_t red = v >> 16, green = (v >> 8) & 0xFF, blue = v & 0xFF;
    EXPECT_GE(red, green);
    EXPECT_GE(green, blue);
    if (l > 0) {
      const uint32_t p = kiv::sepia_colour(l - 1);
      EXPECT_GE(red, p >> 16);
      EXPECT_GE(green, (p >> 8) & 0xFF);
      EXPECT_GE(blue, p & 0xFF);
    }
  }
}

TEST_F(Sprites, BlurKeepsFlatImagesAndLonelyEdgePixels) {
  for (int level = 0; level < 8; ++level) {
    std::vector<uint32_t> flat(40 * 40, 0xC0336699u);
    // 0x105 plus the level shifted by 8 selects blur levels 0 to 7. Every level must leave a flat
    // image unchanged, alpha included.
    kiv::apply_image_option(flat.data(), 40, 40, 40, 0x105 + (level << 8));
    for (uint32_t v : flat) ASSERT_EQ(v, 0xC0336699u) << "level " << level;
  }
  // Soften: the inner pixel takes (4c + four neighbours) / 8; the border
  // repeats the inner ring.
  std::vector<uint32_t> dot(5 * 5, 0xFF000000u);
  dot[2 * 5 + 2] = 0xFF808080u;
  kiv::apply_image_option(dot.data(), 5, 5, 5, 3);
  // The centre is (4 * 0x80 + 0) / 8 = 0x40. Its neighbour above is (4 * 0 + 0x80) / 8 = 0x10, and
  // row 0 copies row 1.
  EXPECT_EQ(dot[2 * 5 + 2], 0xFF404040u);
  EXPECT_EQ(dot[1 * 5 + 2], 0xFF101010u);
  EXPECT_EQ(dot[0 * 5 + 2], dot[1 * 5 + 2]);
  // Near the ends of a line, transparent neighbours lend no colour: an
  // opaque pixel among transparent ones keeps its colour, its alpha thins.
  std::vector<uint32_t> line(8 * 2, 0);
  line[0] = 0xFF204060u;  // becomes the only opaque pixel of the 4x1 half image
  kiv::apply_image_option(line.data(), 8, 2, 8, 0x105);
  EXPECT_EQ(line[0] & 0x00FFFFFFu, 0x204060u);
  EXPECT_EQ(line[0] >> 24, 0xFFu);  // level 0 at x=0 uses taps at x-1 (outside) and x
}

TEST_F(Sprites, BilinearScalerFollowsItsFixedPointFormula) {
  const uint32_t src[2] = {0xFF000000u, 0xFF800000u};
  uint32_t dst[4] = {};
  // Scales 2x1 to 4x1 with a factor of 2. The arguments are source pointer, width, height and row
  // pitch, then the same for the destination, then the two factors.
  kiv::bilinear_scale(src, 2, 1, 2, dst, 4, 1, 4, 2.0f, 2.0f);
  // Step 64: positions 0, 0.5, 1 (last column: itself), 1.5.
  EXPECT_EQ(dst[0], 0xFF000000u);
  // Position 0.5 is halfway between red 0x00 and 0x80, giving 0x40.
  EXPECT_EQ(dst[1], 0xFF400000u);
  EXPECT_EQ(dst[2], 0xFF800000u);
  EXPECT_EQ(dst[3], 0xFF800000u);
  uint32_t big[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
  // A factor of 1 with matching pitches copies the six pixels unchanged.
  kiv::bilinear_scale(big, 3, 2, 3, out, 3, 2, 3, 1.0f, 1.0f);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 6), std::vector<uint32_t>(big, big + 6));
  // The output never exceeds the destination.
  uint32_t guard[8] = {};
  kiv::bilinear_scale(src, 2, 1, 2, guard, 3, 1, 8, 4.0f, 1.0f);
  // Only 3 columns of the 8-pixel row may be written, so guard[3] stays 0 even at a factor of 4.
  EXPECT_EQ(guard[3], 0u);
}

TEST_F(Sprites, CopyAndStretchScaleTheImage) {
  KivSprite* s = make(4, 2);
  KivSpriteSetOffsetRect(s, 2, 2);
  KivSpriteSetPos(s, 7, 8, 0);
  const KivRect left{0, 0, 2, 2};
  KivSpritePaint(s, nullptr, 0xFF0000FFu);
  // The left 2x2 half is red (0xFFFF0000) and the right half stays blue.
  KivSpritePaint(s, &left, 0xFFFF0000u);
  const KivRect from{0, 0, 4, 2}, to{0, 0, 8, 4};
  KivSprite* c = KivSpriteCopy(list(), s, &from, &to, 3);
  ASSERT_NE(c, nullptr);
  // Copying the 4x2 image onto an 8x4 target doubles it. The 2-pixel cell becomes 4, and the
  // position 7 is carried over.
  EXPECT_EQ(c->width, 8);
  EXPECT_EQ(c->cell_width, 4);
  EXPECT_EQ(c->x, 7);
  EXPECT_EQ(pixel(c, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(c, 7, 3), 0xFF0000FFu);
  const KivRect outside{10, 0, 20, 2};
  // A source rectangle wholly past the image, or a missing target rectangle, gives no copy.
  EXPECT_EQ(KivSpriteCopy(list(), s, &outside, &to, 3), nullptr);
  EXPECT_EQ(KivSpriteCopy(list(), s, &from, nullptr, 3), nullptr);
  KivSprite* d = make(2, 1);
  // Stretching the 4x2 image into 2x1 keeps red on the left and blue on the right.
  EXPECT_EQ(StretchImage(d, s), 1);
  EXPECT_EQ(pixel(d, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(d, 1, 0), 0xFF0000FFu);
}

TEST_F(Sprites, HitTestUsesTheUnscaledCellAndTheAlphaTest) {
  KivSprite* s = make(20, 20);
  KivSpritePaint(s, nullptr, 0xFF000000u);
  // (3,4) has alpha 0 and (5,4) has alpha 1, to find the alpha test's threshold.
  set_pixel(s, 3, 4, 0x00FFFFFFu);
  set_pixel(s, 5, 4, 0x01000000u);
  KivSpriteSetPos(s, 100.9f, 50, 0);
  KivSpriteSetOffsetPos(s, 1, 2);
  // A new sprite is hidden and never hits until KivSpriteViewCtrl shows it.
  EXPECT_EQ(KivSpriteHit(s, 103, 54, 1), 0) << "hidden";
  KivSpriteViewCtrl(s, 1);
  // x 100.9 truncates to 100, and the offset 1 puts the left column at 101; y is 50 + 2 = 52. So
  // 101 hits and 100 misses.
  EXPECT_EQ(KivSpriteHit(s, 101, 52, 1), 1);
  EXPECT_EQ(KivSpriteHit(s, 100, 52, 1), 0);
  EXPECT_EQ(KivSpriteHit(s, 101 + 3, 52 + 4, 1), 0);  // alpha 0
  EXPECT_EQ(KivSpriteHit(s, 101 + 3, 52 + 4, 0), 1);  // no alpha test
  EXPECT_EQ(KivSpriteHit(s, 101 + 5, 52 + 4, 1), 1);  // alpha 1
  KivSpriteSetScale(s, 2.0f);
  // At scale 2 the hit area stays the unscaled 20-pixel cell: 101 + 19 hits and 101 + 20 misses.
  EXPECT_EQ(KivSpriteHit(s, 101 + 19, 52 + 19, 1), 1);
  EXPECT_EQ(KivSpriteHit(s, 101 + 20, 52 + 19, 1), 0);
  // A source rectangle past the image: the pixel cannot be read, so it hits.
  const KivRect wide{0, 0, 40, 20};
  KivSpriteSetRect(s, &wide);
  // Column 30 of a 40-wide rectangle lies past the 20-pixel image.
  EXPECT_EQ(KivSpriteHit(s, 101 + 30, 52, 1), 1);
  // Transitions and caller procedures are not sprites for the search.
  KivRenderInsert(
      list(), nullptr, [](void*, void*) { return 1; }, -100);
  // The procedure node without a sprite is skipped. The search finds s at an opaque pixel and
  // nothing at its alpha-0 pixel.
  EXPECT_EQ(KivSpriteGetForeground(101 + 5, 52 + 4, 1), s);
  EXPECT_EQ(KivSpriteGetForeground(101 + 3, 52 + 4, 1), nullptr);
}

TEST_F(Sprites, ReleaseFreesEverythingAndNullHandlesAreRefused) {
  const int textures = kiv::texture_live_count();
  KivSprite* a = make(4, 4);
  KivSprite* b = make(4, 4);
  KivSprite* array[3] = {a, nullptr, b};
  // The return is 1 when an entry is null and 0 when all are set (see the pair below). Released
  // entries are cleared to null.
  EXPECT_EQ(KivSpriteReleaseArray(list(), array, 3), 1);  // one entry was null
  EXPECT_EQ(array[0], nullptr);
  EXPECT_EQ(array[2], nullptr);
  // Releasing a and b returns their textures, so the live count is back where it started.
  EXPECT_EQ(kiv::texture_live_count(), textures);
  EXPECT_TRUE(keys(list()).empty());
  KivSprite* c = make(4, 4);
  KivSprite* pair[2] = {c, make(2, 2)};
  EXPECT_EQ(KivSpriteReleaseArray(list(), pair, 2), 0);

  // Released through another list, the sprite's node still leaves its own.
  KivRenderList* other = KivRenderInit();
  KivSprite* d = make(4, 4);
  KivSpriteViewCtrl(d, 1);
  // d is released through other, but its node is still removed from list(), and the next frame
  // runs without it.
  EXPECT_EQ(KivSpriteRelease(other, d), 1);
  EXPECT_TRUE(keys(list()).empty());
  scene_.frame();
  KivRenderUninit(other);

  // The error is cleared first so that kErrorInvalidHandle can only come from the null-handle
  // call.
  kiv::set_last_error(0);
  EXPECT_EQ(KivSpriteSetPos(nullptr, 1, 2, 3), 0);
  EXPECT_EQ(kiv::last_error(), kiv::kErrorInvalidHandle);
  EXPECT_EQ(KivSpriteCreate(nullptr, 4, 4, 0), nullptr);
  EXPECT_EQ(KivSpriteGetWidth(nullptr), 0);
  EXPECT_EQ(KivSpriteViewIs(nullptr), 0);
  EXPECT_EQ(KivSpriteLock(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(KivSpriteRelease(list(), nullptr), 0);
  EXPECT_EQ(KivSpriteCreate(list(), 0, 4, 0), nullptr);
  EXPECT_EQ(KivSpriteCreate(list(), 9000, 4, 0), nullptr);  // beyond the software device's 8192
  EXPECT_EQ(KivRenderInsert(nullptr, nullptr, nullptr, 0), nullptr);
}

TEST_F(Sprites, TheTextureTableRefusesWhenFull) {
  std::vector<KivSprite*> made;
  while (KivSprite* s = make(1, 1)) made.push_back(s);
  // The software device holds 256 textures, so the 257th 1x1 sprite is refused.
  EXPECT_EQ(made.size(), 256u);
  EXPECT_EQ(KivSpriteReleaseArray(list(), made.data(), static_cast<int>(made.size())), 0);
  // Releasing the whole array frees table entries for new sprites.
  EXPECT_NE(make(1, 1), nullptr);
}

// ---- images through the file lookup ----

class SpriteFiles : public Sprites {
 protected:
  void SetUp() override {
    Sprites::SetUp();
    // File lookup is created before the system path is set, and destroyed in TearDown.
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
  }
  void TearDown() override { kiv::files_destroy(); }
  // Encodes p with a 16x8 cell and the given position in its header, which the loaders read back
  // as x, y and cell size.
  std::string ge(const Picture& p, int32_t x = 0, int32_t y = 0) {
    rovel::format::GeOptions o;
    o.x = x;
    o.y = y;
    o.cell_width = 16;
    o.cell_height = 8;
    std::string file, error;
    EXPECT_TRUE(rovel::format::ge_encode(p, o, &file, &error)) << error;
    return file;
  }
  rovel_test::TempFolder folder_{"sprites"};
};

Picture picture(int w, int h, uint32_t seed) {
  Picture p(w, h);
  // Each pixel is its index times 2654435761 xor seed. Neighbouring pixels differ in all four
  // bytes, alpha included, so any shifted or swapped pixel is caught.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint32_t>(i * 2654435761u) ^ seed;
  return p;
}

TEST_F(SpriteFiles, GeFromAnArchiveTakesPositionAndCell) {
  const Picture p = picture(32, 24, 0x5A5A5A5A);
  std::string pac, error;
  ASSERT_TRUE(rovel::format::pac_build({{"BG01.PGD", ge(p, 40, -8)}}, &pac, &error)) << error;
  folder_.write("data.pac", pac);
  // The system path points at folder/data, so the lookup finds data.pac beside it. The member is
  // stored as BG01.PGD but asked for as bg\bg01.pgd.
  ASSERT_EQ(KivSystemPathSet((folder_ / "data").c_str()), 1);
  KivSprite* s = KivSpriteLoad(list(), "bg\\bg01.pgd", 7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->x, 40);
  EXPECT_EQ(s->y, -8);
  EXPECT_EQ(s->width, 32);
  // The image is 32 wide, but the width getter reports the 16x8 cell from the header.
  EXPECT_EQ(KivSpriteGetWidth(s), 16);
  EXPECT_EQ(KivSpriteGetHeight(s), 8);
  EXPECT_EQ(std::string(s->texture->name), "bg\\bg01.pgd");
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(pixel(s, x, y), p.at(x, y));
  EXPECT_EQ(KivSpriteLoad(list(), "missing.pgd", 7), nullptr);
  // The texture's name is a label of at most 31 bytes.
  const std::string file = ge(p);
  const std::string long_name(200, 'n');
  KivSprite* named =
      KivSpriteLoadMemory(list(), long_name.c_str(), file.data(), static_cast<int>(file.size()), 1);
  ASSERT_NE(named, nullptr);
  // The 200-byte name is cut to its first 31 bytes.
  EXPECT_EQ(std::string(named->texture->name), long_name.substr(0, 31));
}

TEST_F(SpriteFiles, DifferenceImageChangesItsBase) {
  const Picture base = picture(30, 20, 0x11111111);
  Picture changed = base;
  for (int y = 2; y < 6; ++y)
    for (int x = 4; x < 9; ++x) changed.at(x, y) ^= 0x00FF00FFu;
  folder_.write("BASE.PGD", ge(base, 3, 4));
  for (bool pgd2 : {false, true}) {
    rovel::format::PgdOptions o;
    o.bpp = 24;
    o.pgd2 = pgd2;
    // The difference file names its base in lower case, while the base is stored as BASE.PGD.
    o.base_name = "base.pgd";
    std::string diff, error;
    ASSERT_TRUE(rovel::format::pgd_encode(base, changed, o, &diff, &error)) << error;
    folder_.write("EV.PGD", diff);
    KivSprite* s = KivSpriteLoad(list(), "ev.pgd", 1);
    ASSERT_NE(s, nullptr) << pgd2;
    // Position 3 and cell 16 come from the base's header, not from the difference file.
    EXPECT_EQ(s->x, 3);
    EXPECT_EQ(s->cell_width, 16);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(pixel(s, x, y), changed.at(x, y)) << x << "," << y;
    // Header-only geometry is the base's, for PGD2 as for PGD3.
    KivSprite* info = KivSpriteInfoCreate("ev.pgd", 0, 0, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, 30);
    EXPECT_EQ(info->cell_height, 8);
    EXPECT_EQ(info->x, 3);
    EXPECT_EQ(info->texture, nullptr);
    EXPECT_EQ(KivSpriteRelease(list(), info), 1);
  }
  // A base that is missing, or too small for the area, gives nothing.
  folder_.write("BASE.PGD", ge(picture(6, 6, 1)));
  EXPECT_EQ(KivSpriteLoad(list(), "ev.pgd", 1), nullptr);
  std::remove((folder_ / "BASE.PGD").c_str());
  EXPECT_EQ(KivSpriteLoad(list(), "ev.pgd", 1), nullptr);
}

TEST_F(SpriteFiles, GeometryWithoutLoadingAndCorruptFiles) {
  std::string bmp, tga, error;
  const Picture p = picture(9, 7, 0);
  Picture opaque = p;
  // 24-bit BMP and TGA carry no alpha, so the expected pixels are forced to alpha 0xFF.
  for (uint32_t& v : opaque.pixels) v |= 0xFF000000u;
  ASSERT_TRUE(rovel::format::bmp_encode(opaque, 24, false, &bmp, &error));
  ASSERT_TRUE(rovel::format::tga_encode(opaque, {24, false, false, false}, &tga, &error));
  folder_.write("A.BMP", bmp);
  folder_.write("A.TGA", tga);
  folder_.write("SHORT.PGD", ge(p).substr(0, 20));
  std::string corrupt = ge(p);
  // CUT.PGD lacks its last 3 bytes, and SHORT.PGD keeps only 20.
  corrupt.resize(corrupt.size() - 3);
  folder_.write("CUT.PGD", corrupt);
  for (const char* name : {"a.bmp", "a.tga"}) {
    KivSprite* info = KivSpriteInfoCreate(name, 0, 0, 0);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->width, 9);
    EXPECT_EQ(info->cell_height, 7);
    KivSpriteRelease(nullptr, info);
    KivSprite* s = KivSpriteLoad(list(), name, 0);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(pixel(s, 8, 6), opaque.at(8, 6));
  }
  EXPECT_EQ(KivSpriteInfoCreate("short.pgd", 0, 0, 0), nullptr);
  EXPECT_EQ(KivSpriteInfoCreate("none.pgd", 0, 0, 0), nullptr);
  // With no file name, the geometry comes from the arguments: 64x48, giving a 64x48 rectangle.
  KivSprite* given = KivSpriteInfoCreate(nullptr, 64, 48, 3);
  ASSERT_NE(given, nullptr);
  KivRect r;
  KivSpriteGetRect(given, &r);
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 48);
  KivSpriteRelease(nullptr, given);
  const int textures = kiv::texture_live_count();
  // The texture count is read before the truncated load, which must return null and leave the
  // count unchanged.
  EXPECT_EQ(KivSpriteLoad(list(), "cut.pgd", 0), nullptr);
  EXPECT_EQ(kiv::texture_live_count(), textures) << "a refused image leaves no texture behind";
  // A two-byte buffer is too short for any image and is refused.
  EXPECT_EQ(KivSpriteLoadMemory(list(), "x", "GE", 2, 0), nullptr);
}

}  // namespace
