// Image copy, mix and mask between sprites, thumbnails of the screen and of
// a caller's picture, and sprites saved to and read from picture files, on
// both render devices. Expected pixels come from the stated formulas,
// worked out here pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "files/files.h"
#include "format/image.h"
#include "kiv.h"
#include "render/picture_file.h"
#include "render/sprite.h"
#include "render/texture.h"
#include "render_support.h"
#include "support/temp_folder.h"

namespace {

using render_test::Kind;
using render_test::Scene;
using rovel::format::Picture;

// (x / 255) rounded to nearest.
uint32_t div255(uint32_t x) { return (2 * x + 255) / 510; }

// A pixel pattern with every channel varying, alpha included.
uint32_t pattern(int x, int y, uint32_t seed) {
  // The int sum is converted to uint32_t before the multiply, so the product wraps modulo 2^32
  // rather than overflowing a signed int. XOR with the seed lets two sprites of the same size hold
  // different pixels.
  return (static_cast<uint32_t>(x * 37 + y * 101) * 2654435761u) ^ seed;
}

// Each test gets its own Scene built for the device under test. SetUp stops the test at once when
// that scene failed to start, so no sprite call runs against a dead device.
class ImageOps : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { ASSERT_TRUE(scene_.ok()); }
  // Fills a new sprite with pattern() through a lock/unlock pair. It returns nullptr when creation
  // fails, and the first copy test asserts on that.
  KivSprite* make(int w, int h, uint32_t seed) {
    KivSprite* s = KivSpriteCreate(scene_.list(), w, h, 10);
    if (!s) return nullptr;
    int pitch = 0;
    // The pitch is the row stride in pixels and can exceed the width, as with the padded OpenGL
    // rows. So rows are indexed by y * pitch and not by y * w.
    uint32_t* p = KivSpriteLock(s, &pitch, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * pitch + x] = pattern(x, y, seed);
    KivSpriteUnlock(s);
    return s;
  }
  // The image part of a sprite, tightly packed.
  static Picture image(KivSprite* s) {
    // Copies only width x height pixels and drops any row padding. This lets pictures from both
    // devices be compared word for word with the reference models.
    Picture out(s->texture->width, s->texture->height);
    int pitch = 0;
    const uint32_t* p = KivSpriteLock(s, &pitch, nullptr);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) out.at(x, y) = p[y * pitch + x];
    KivSpriteUnlock(s);
    return out;
  }
  // Locks and unlocks once per pixel. It is meant for the few scattered writes in these tests, not
  // for filling whole images.
  static void set(KivSprite* s, int x, int y, uint32_t v) {
    int pitch = 0;
    KivSpriteLock(s, &pitch, nullptr)[y * pitch + x] = v;
    KivSpriteUnlock(s);
  }
  // Built from GetParam() as a member initialiser, which gtest allows because the parameter is set
  // before the fixture is constructed.
  Scene scene_{GetParam()};
};

// ---- copy and mix ----

struct RectCase {
  const char* what;
  // Destination start, source start and size, in the argument order of KivCopySpriteToSpriteRGB.
  // The field result is the return value that call must give.
  int dx, dy, sx, sy, w, h;
  int result;
};

// Each pixel of the rectangle that lies inside both images lands at its own
// place in the destination; nothing else changes.
Picture copied(const Picture& dest, const Picture& src, const RectCase& c) {
  // Reference model. Coordinates are held in int64_t so that starts near INT_MIN or INT_MAX plus
  // an index cannot overflow. For "negative source start" (dx 1, dy 1, sx -2, sy -1), index i=2,
  // j=1 is the first inside the source: source (0,0) lands at destination (3,2).
  Picture out = dest;
  // The 64 cap keeps the INT_MAX sizes from looping billions of times. Every case starts within a
  // few pixels of 0 or lies wholly outside, so no in-range pixel lies past index 64.
  for (int64_t j = 0; j < c.h && j < 64; ++j)
    for (int64_t i = 0; i < c.w && i < 64; ++i) {  // the images are smaller than 64
      const int64_t sx = c.sx + i, sy = c.sy + j, dx = c.dx + i, dy = c.dy + j;
      if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height && dx >= 0 && dy >= 0 && dx < dest.width &&
          dy < dest.height)
        out.at(static_cast<int>(dx), static_cast<int>(dy)) =
            src.at(static_cast<int>(sx), static_cast<int>(sy));
    }
  return out;
}

// The tests use a 10 x 8 destination and an 8 x 6 source. "past the destination's corner" copies a
// single pixel: source (0,0) to destination (9,7). "sizes that overflow" starts past the
// destination width, so nothing is copied even though dx + w overflows. "starts at the lowest int"
// ends at INT_MIN + INT_MAX = -1, before column 0. "huge size from the start" clips to the whole
// source.
const RectCase kRectCases[] = {
    {"inside both", 2, 3, 1, 1, 4, 3, 1},
    {"past the source's right edge", 0, 0, 6, 2, 10, 2, 1},
    {"negative source start", 1, 1, -2, -1, 5, 4, 1},
    {"negative destination start", -3, -2, 0, 0, 6, 6, 1},
    {"past the destination's corner", 9, 7, 0, 0, 8, 8, 1},
    {"zero width", 1, 1, 1, 1, 0, 4, 0},
    {"negative height", 1, 1, 1, 1, 4, -1, 0},
    {"source outside", 0, 0, 12, 0, 4, 4, 0},
    {"destination outside", 0, 12, 0, 0, 4, 4, 0},
    {"sizes that overflow", INT_MAX - 1, 0, 0, 0, INT_MAX, 4, 0},
    {"huge size from the start", 0, 0, 0, 0, INT_MAX, INT_MAX, 1},
    {"starts at the lowest int", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, 0},
};

// Fresh sprites for every case keep one case's writes out of the next. Each case checks three
// things: the return value, the destination against copied(), and that the source stays untouched.
TEST_P(ImageOps, CopyClipsToBothImagesAndMovesAllFourBytes) {
  for (const RectCase& c : kRectCases) {
    SCOPED_TRACE(c.what);
    KivSprite* dest = make(10, 8, 0x11111111);
    // pattern() varies the top byte, so the comparison also proves that alpha is copied along with
    // the colour.
    KivSprite* src = make(8, 6, 0x80808080);
    ASSERT_TRUE(dest && src);
    const Picture before = image(dest), from = image(src);
    EXPECT_EQ(KivCopySpriteToSpriteRGB(dest, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h), c.result);
    const Picture after = image(dest);
    EXPECT_EQ(after.pixels, copied(before, from, c).pixels);
    EXPECT_EQ(image(src).pixels, from.pixels);
    KivSpriteRelease(scene_.list(), dest);
    KivSpriteRelease(scene_.list(), src);
  }
}

// Source and destination overlap, shifted by one pixel. Each written pixel must hold the value
// from before the call. A copy that read pixels it had already written would spread (0,0) down the
// diagonal, putting it at (2,2) as well.
TEST_P(ImageOps, CopyWithinOneSpriteReadsTheOldPixels) {
  KivSprite* s = make(8, 8, 0x12345678);
  const Picture before = image(s);
  // Down and right by one: rows and columns overlap.
  ASSERT_EQ(KivCopySpriteToSpriteRGB(s, 1, 1, s, 0, 0, 7, 7), 1);
  const Picture after = image(s);
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 8; ++x) ASSERT_EQ(after.at(x, y), before.at(x - 1, y - 1)) << x << "," << y;
  // Column 0 lies outside the destination rectangle, which starts at x = 1, so its pixels stay
  // unchanged.
  EXPECT_EQ(after.at(0, 5), before.at(0, 5));
}

// The source is cut into 4 x 4 cells, and rect position (1,1) selects the cell starting at source
// pixel (4,4). The float position 3.9, 5.2 is expected to land at (3,5), so the fractions are
// dropped rather than rounded.
TEST_P(ImageOps, RectCopyPlacesTheSourceCellAtItsOwnPosition) {
  KivSprite* dest = make(16, 16, 0);
  KivSprite* src = make(12, 8, 0x5555AAAA);
  KivSpriteSetOffsetRect(src, 4, 4);  // cells of 4 x 4
  KivSpriteRectSetPos(src, 1, 1);     // the cell at (4, 4)
  KivSpriteSetPos(src, 3.9f, 5.2f, 0);
  const Picture before = image(dest), from = image(src);
  ASSERT_EQ(KivCopySpriteToSpriteRectRGB(dest, src), 1);
  EXPECT_EQ(image(dest).pixels, copied(before, from, {"", 3, 5, 4, 4, 4, 4, 1}).pixels);
  // A null sprite on either side returns 0 without copying anything.
  EXPECT_EQ(KivCopySpriteToSpriteRectRGB(nullptr, src), 0);
  EXPECT_EQ(KivCopySpriteToSpriteRectRGB(dest, nullptr), 0);
}

struct MixCase {
  const char* what;
  uint32_t dest, source, expected;
};

// colour = (s*a + d*(255 - a)) / 255 rounded; the destination keeps its alpha.
const MixCase kMixCases[] = {
    {"half red over opaque blue", 0xFF0000FF, 0x80FF0000, 0xFF80007F},
    {"opaque white stays white", 0x40123456, 0xFFFFFFFF, 0x40FFFFFF},
    {"opaque source copies its colour", 0xFF000000, 0xFF01FE7F, 0xFF01FE7F},
    {"transparent source changes nothing", 0xFF102030, 0x00FFFFFF, 0xFF102030},
    {"alpha 1", 0xFF000000, 0x01FF0000, 0xFF010000},
    {"alpha 254", 0x80FF00FF, 0xFE00FF00, 0x8001FE01},
    {"mid grey at half", 0xFF000000, 0x80C8C8C8, 0xFF646464},
    {"transparent destination keeps alpha 0", 0x00000000, 0xC0FFFFFF, 0x00C0C0C0},
};

TEST_P(ImageOps, MixBlendsWithTheSourceAlphaExactAtTheEnds) {
  const int n = static_cast<int>(std::size(kMixCases));
  // One row holds every case, so a single mix call covers them all at once. Each case can still be
  // checked by its own column.
  KivSprite* dest = KivSpriteCreate(scene_.list(), n, 1, 1);
  KivSprite* src = KivSpriteCreate(scene_.list(), n, 1, 1);
  for (int i = 0; i < n; ++i) {
    set(dest, i, 0, kMixCases[i].dest);
    set(src, i, 0, kMixCases[i].source);
  }
  ASSERT_EQ(KivMixSpriteToSprite(dest, 0, 0, n, 1, src, 0, 0), 1);
  const Picture out = image(dest);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out.at(i, 0), kMixCases[i].expected) << kMixCases[i].what;
  // The arithmetic itself, for every alpha against the formula.
  for (uint32_t a = 0; a < 256; ++a) {
    set(dest, 0, 0, 0xFF204060);
    set(src, 0, 0, a << 24 | 0xF08010);
    ASSERT_EQ(KivMixSpriteToSprite(dest, 0, 0, 1, 1, src, 0, 0), 1);
    const uint32_t want = a == 0 ? 0xFF204060
                                 : 0xFF000000 | div255(0xF0 * a + 0x20 * (255 - a)) << 16 |
                                       div255(0x80 * a + 0x40 * (255 - a)) << 8 |
                                       div255(0x10 * a + 0x60 * (255 - a));
    ASSERT_EQ(image(dest).at(0, 0), want) << "alpha " << a;
  }
}

// An opaque white source turns the mix into a colour copy. That way copied() can serve as the
// model for the clipping, and only the alpha needs adjusting afterwards.
TEST_P(ImageOps, MixClipsLikeTheCopy) {
  KivSprite* dest = make(10, 8, 0xFF000000);
  KivSprite* src = KivSpriteCreate(scene_.list(), 8, 6, 1);
  KivSpritePaint(src, nullptr, 0xFFFFFFFF);  // opaque: the mix is a colour copy
  for (const RectCase& c : kRectCases) {
    SCOPED_TRACE(c.what);
    // Repainted for every case so each one starts from the same picture.
    KivSpritePaint(dest, nullptr, 0x40000000);
    const Picture before = image(dest);
    // Mix takes the size before the source, unlike the copy, so the RectCase fields are passed in
    // a different order.
    EXPECT_EQ(KivMixSpriteToSprite(dest, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy), c.result);
    Picture want = copied(before, image(src), c);
    // Pixels outside the rectangle already have alpha 0x40 after the repaint. So forcing alpha on
    // every pixel only changes the ones copied from the white source.
    for (uint32_t& v : want.pixels) v = (v & 0x00FFFFFF) | 0x40000000;  // alpha stays the destination's
    EXPECT_EQ(image(dest).pixels, want.pixels);
  }
}

// ---- mask ----

TEST_P(ImageOps, MaskMultipliesAlphaByTheBlueByteAndKeepsTheColour) {
  struct Case {
    uint32_t pixel, mask, expected;
  };
  const Case cases[] = {
      {0xFF123456, 0xFFFFFFFF, 0xFF123456},  // opaque stays opaque
      {0xFF123456, 0x000000FF, 0xFF123456},  // only blue counts
      {0xFF123456, 0xFFFFFF00, 0x00123456},  // blue 0: transparent
      {0x80ABCDEF, 0x00000080, 0x40ABCDEF},  // 128 * 128 / 255 = 64.25
      {0x00ABCDEF, 0x000000FF, 0x00ABCDEF},  // 0 stays 0
      {0xC8000000, 0x00000001, 0x01000000},  // 200 / 255 rounds to 1
  };
  const int n = static_cast<int>(std::size(cases));
  KivSprite* s = KivSpriteCreate(scene_.list(), n, 1, 1);
  std::vector<uint32_t> mask(n);
  for (int i = 0; i < n; ++i) {
    set(s, i, 0, cases[i].pixel);
    mask[i] = cases[i].mask;
  }
  // The mask is row-major with its own width and height, and only its low byte is read. On success
  // the call returns the sprite it was given.
  const KivMaskImage m{n, 1, mask.data()};
  EXPECT_EQ(KivSpriteMaskAlpha(s, 0, 0, n, 1, &m, 0, 0), s);
  const Picture out = image(s);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out.at(i, 0), cases[i].expected) << i;
}

TEST_P(ImageOps, MaskRectangleIsKeptInsideBothImages) {
  KivSprite* s = make(10, 8, 0xFF000000);  // every alpha 0xFF ^ pattern bits
  // With every mask blue at 0, any masked pixel ends with alpha 0 and keeps its colour 0x336699.
  // This is why copying a 4 x 3 image of 0x00336699 gives the expected picture.
  std::vector<uint32_t> mask(4 * 3, 0);    // blue 0 everywhere
  const KivMaskImage m{4, 3, mask.data()};
  for (const RectCase& c : kRectCases) {
    // The mask's sizes are unsigned: a negative one is a huge one, clipped.
    if (c.w < 0 || c.h < 0) continue;
    SCOPED_TRACE(c.what);
    KivSpritePaint(s, nullptr, 0xFF336699);
    const Picture before = image(s);
    // The return value is compared rather than asserted. It must be the sprite exactly when some
    // pixel changed: "zero width" gives nullptr, and "past the destination's corner" masks only
    // (9,7) and returns s.
    const bool done = KivSpriteMaskAlpha(s, c.dx, c.dy, static_cast<unsigned>(c.w),
                                         static_cast<unsigned>(c.h), &m, c.sx, c.sy) == s;
    // Masked pixels become transparent: where the copy of a 4 x 3 image would land.
    Picture mask_picture(4, 3, 0x00336699);
    Picture want = copied(before, mask_picture, c);
    EXPECT_EQ(image(s).pixels, want.pixels);
    EXPECT_EQ(done, want.pixels != before.pixels);
  }
  // Bad masks are refused.
  EXPECT_EQ(KivSpriteMaskAlpha(s, 0, 0, 2, 2, nullptr, 0, 0), nullptr);
  const KivMaskImage no_pixels{4, 3, nullptr};
  EXPECT_EQ(KivSpriteMaskAlpha(s, 0, 0, 2, 2, &no_pixels, 0, 0), nullptr);
  const KivMaskImage negative{-4, 3, mask.data()};
  EXPECT_EQ(KivSpriteMaskAlpha(s, 0, 0, 2, 2, &negative, 0, 0), nullptr);
  EXPECT_EQ(KivSpriteMaskAlpha(nullptr, 0, 0, 2, 2, &m, 0, 0), nullptr);
  EXPECT_EQ(kiv::last_error(), kiv::kErrorInvalidHandle);
}

// A null sprite is refused by every image call, and a null file name by each call that takes one.
// Each of these returns 0.
TEST_P(ImageOps, NullSpritesAreRefusedWithTheInvalidHandleError) {
  KivSprite* s = make(4, 4, 0);
  // Clearing the error first proves the next call is what set kErrorInvalidHandle.
  kiv::set_last_error(0);
  EXPECT_EQ(KivCopySpriteToSpriteRGB(nullptr, 0, 0, s, 0, 0, 2, 2), 0);
  EXPECT_EQ(kiv::last_error(), kiv::kErrorInvalidHandle);
  EXPECT_EQ(KivCopySpriteToSpriteRGB(s, 0, 0, nullptr, 0, 0, 2, 2), 0);
  EXPECT_EQ(KivMixSpriteToSprite(nullptr, 0, 0, 2, 2, s, 0, 0), 0);
  EXPECT_EQ(KivMixSpriteToSprite(s, 0, 0, 2, 2, nullptr, 0, 0), 0);
  EXPECT_EQ(KivCopyFileToSpriteRGB(nullptr, 0, 0, "a.bmp", 0, 0, 2, 2), 0);
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(nullptr, "a.png"), 0);
  EXPECT_EQ(KivSpriteSaveTextureToFile(nullptr, "a.jpg"), 0);
  EXPECT_EQ(KivSpriteLoadTextureToFile(nullptr, "a.png"), 0);
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(s, nullptr), 0);
  EXPECT_EQ(KivSpriteLoadTextureToFile(s, nullptr), 0);
  EXPECT_EQ(KivCopyFileToSpriteRGB(s, 0, 0, nullptr, 0, 0, 2, 2), 0);
}

// ---- thumbnails ----

// A source whose every pixel differs.
std::vector<uint32_t> numbered(int w, int h) {
  // The size is computed in size_t so that w * h cannot overflow int.
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = pattern(x, y, 0x0F0F0F0F);
  return out;
}

// The rounded average of the source pixels in [x0, x1) x [y0, y1).
uint32_t average(const std::vector<uint32_t>& src, int sw, int x0, int x1, int y0, int y1) {
  // Each of the four bytes, shifted by 0, 8, 16 and 24, is averaged on its own, with adding count
  // / 2 rounding halves up. Every range the callers pass holds at least one pixel.
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    uint64_t sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++count) sum += (src[static_cast<size_t>(y) * sw + x] >> c) & 0xFF;
    out |= static_cast<uint32_t>((sum + count / 2) / count) << c;
  }
  return out;
}

// Block (i, j) of an n x m mosaic of a sw x sh source covers source columns
// [i*sw/n, (i+1)*sw/n) and shows on output columns [i*w/n ... ) alike.
void expect_mosaic(const std::vector<uint32_t>& out, int w, int h, const std::vector<uint32_t>& src, int sw,
                   int sh, int n, int m) {
  // For 160 x 90 output of a 1280 x 720 source in 26 x 15 blocks, block i = 1 averages source
  // columns 49..97. It shows on output columns 7..12, since 7*26/160 = 1 and 13*26/160 = 2.
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      const uint32_t want = average(src, sw, i * sw / n, (i + 1) * sw / n, j * sh / m, (j + 1) * sh / m);
      // Every output pixel that shows block (i, j).
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Maps each output pixel to its block with the same integer division that splits the
          // source. Every output pixel is therefore checked against exactly one block.
          if (x * n / w != i || y * m / h != j) continue;
          ASSERT_EQ(out[static_cast<size_t>(y) * w + x], want) << "block " << i << "," << j;
        }
    }
}

TEST_P(ImageOps, ThumbnailOfAPictureSamplesTheNearestPixel) {
  const std::vector<uint32_t> src = numbered(1280, 720);
  // The fill value marks pixels, so one the call never wrote would show up as a mismatch.
  std::vector<uint32_t> out(160 * 90, 0xDEADBEEF);
  ASSERT_EQ(KivThumbnailCreateEx(out.data(), 160, 90, src.data(), 1280, 720), 1);
  // Every 8th pixel of every 8th row.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(out[y * 160 + x], src[(8 * y) * 1280 + 8 * x]) << x << "," << y;
  // Enlarging repeats pixels and reaches the last column and row.
  const std::vector<uint32_t> small = numbered(3, 2);
  std::vector<uint32_t> big(6 * 4);
  // The source index is x * sw / w. So big[1] maps to 1*3/6 = 0, big[5] maps to 5*3/6 = 2, and row
  // 3 maps to source row 3*2/4 = 1, which gives small[5].
  ASSERT_EQ(KivThumbnailCreateEx(big.data(), 6, 4, small.data(), 3, 2), 1);
  EXPECT_EQ(big[0], small[0]);
  EXPECT_EQ(big[1], small[0]);
  EXPECT_EQ(big[5], small[2]);
  EXPECT_EQ(big[3 * 6 + 5], small[5]);
}

TEST_P(ImageOps, MosaicThumbnailEqualsTheBlockAverages) {
  // 160 x 90 with block 6: 26 x 15 blocks.
  const std::vector<uint32_t> src = numbered(1280, 720);
  std::vector<uint32_t> out(160 * 90);
  // The block count is the size divided by the block: 160/6 = 26 and 90/6 = 15, both truncated.
  ASSERT_EQ(KivThumbnailCreateMosaicEx(out.data(), 160, 90, src.data(), 1280, 720, 6), 1);
  expect_mosaic(out, 160, 90, src, 1280, 720, 26, 15);

  // Worked by hand: half black, half white opaque averages to 0x80 (127.5
  // rounds up); opaque stays opaque, transparent black stays 0.
  std::vector<uint32_t> two(4 * 2);
  for (int y = 0; y < 2; ++y) {
    two[y * 4 + 0] = 0xFF000000;
    two[y * 4 + 1] = 0xFFFFFFFF;
    two[y * 4 + 2] = 0;
    two[y * 4 + 3] = 0;
  }
  std::vector<uint32_t> mosaic(4 * 2);
  // Block 2 on a 4 x 2 picture gives two blocks of 2 x 2 pixels. The left block is black and white
  // opaque, and the right block is transparent black.
  ASSERT_EQ(KivThumbnailCreateMosaicEx(mosaic.data(), 4, 2, two.data(), 4, 2, 2), 1);
  EXPECT_EQ(mosaic, (std::vector<uint32_t>{0xFF808080, 0xFF808080, 0, 0, 0xFF808080, 0xFF808080, 0, 0}));
  // A block larger than the thumbnail makes one block of everything.
  ASSERT_EQ(KivThumbnailCreateMosaicEx(mosaic.data(), 4, 2, two.data(), 4, 2, 50), 1);
  EXPECT_EQ(mosaic, std::vector<uint32_t>(8, 0x80404040));
}

TEST_P(ImageOps, ScreenThumbnailsAreTakenFromTheLastFrame) {
  std::vector<uint32_t> out(160 * 90, 0x12345678);
  // No frame yet: nothing captured, the buffer stays as it was.
  EXPECT_EQ(KivThumbnailCreate(out.data(), 0, 160, 90), 0);
  EXPECT_EQ(KivThumbnailCreateMosaic(out.data(), 0, 160, 90, 6), 0);
  EXPECT_EQ(out, std::vector<uint32_t>(160 * 90, 0x12345678));

  scene_.block(400, 300, 0xFF20C040, 100, 50);
  scene_.block(333, 211, 0xFFE01020, 700, 401);
  // Thumbnails are compared against this captured 1280 x 720 frame. They must match it pixel for
  // pixel, both by nearest sampling and by block average.
  const std::vector<uint32_t> frame = scene_.frame();
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(KivThumbnailCreate(out.data(), 0, 160, 90), 1);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x)
      ASSERT_EQ(out[y * 160 + x], scene_.at(frame, 8 * x, 8 * y)) << x << "," << y;
  ASSERT_EQ(KivThumbnailCreateMosaic(out.data(), 0, 160, 90, 6), 1);
  expect_mosaic(out, 160, 90, frame, 1280, 720, 26, 15);
  // Every byte of the mosaic is an average, so alpha 0xFF in every pixel shows each screen pixel
  // it averaged was opaque.
  for (uint32_t v : out) ASSERT_EQ(v >> 24, 0xFFu);  // the screen has no alpha
}

// Covered here: null buffers, zero or negative sizes, a block of 0 or below, and INT_MAX sizes
// whose pixel count cannot fit. Every one returns 0.
TEST_P(ImageOps, ThumbnailsRefuseBadSizes) {
  const std::vector<uint32_t> src = numbered(8, 8);
  std::vector<uint32_t> out(16, 0xABABABAB);
  const auto untouched = [&] { return out == std::vector<uint32_t>(16, 0xABABABAB); };
  EXPECT_EQ(KivThumbnailCreateEx(nullptr, 4, 4, src.data(), 8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, 4, nullptr, 8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 0, 4, src.data(), 8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, -4, src.data(), 8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, 4, src.data(), -8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, 4, src.data(), 8, 0), 0);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, 4, src.data(), 8, INT_MAX), 0);
  EXPECT_EQ(KivThumbnailCreateMosaicEx(out.data(), 4, 4, src.data(), 8, 8, 0), 0);
  EXPECT_EQ(KivThumbnailCreateMosaicEx(out.data(), 4, 4, src.data(), 8, 8, -6), 0);
  EXPECT_EQ(KivThumbnailCreateMosaicEx(out.data(), INT_MAX, 1, src.data(), 8, 8, 6), 0);
  EXPECT_EQ(KivThumbnailCreate(nullptr, 0, 4, 4), 0);
  EXPECT_EQ(KivThumbnailCreate(out.data(), 0, 0, 4), 0);
  EXPECT_EQ(KivThumbnailCreateMosaic(out.data(), 0, 4, 4, 0), 0);
  // A single check at the end shows that no refused call wrote even one pixel.
  EXPECT_TRUE(untouched());
}

// Runs every ImageOps test once on the soft device and once on OpenGL. kind_name names each run.
INSTANTIATE_TEST_SUITE_P(Devices, ImageOps, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// A plain TEST has no Scene. So these calls run without a render system and must all fail without
// writing.
TEST(ImageThumbnails, NothingBeforeTheRenderSystemExists) {
  const std::vector<uint32_t> src = numbered(8, 8);
  std::vector<uint32_t> out(16, 7);
  EXPECT_EQ(KivThumbnailCreateEx(out.data(), 4, 4, src.data(), 8, 8), 0);
  EXPECT_EQ(KivThumbnailCreateMosaicEx(out.data(), 4, 4, src.data(), 8, 8, 2), 0);
  EXPECT_EQ(KivThumbnailCreate(out.data(), 0, 4, 4), 0);
  EXPECT_EQ(out, std::vector<uint32_t>(16, 7));
}

// ---- image files ----

class ImageFiles : public ImageOps {
 protected:
  // Order matters here. The scene is started first, then the files layer, and then the system path
  // is pointed at the temp folder. Bare names such as "pic.ge" in the tests are then found there.
  void SetUp() override {
    ImageOps::SetUp();
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
  }
  // Shuts down the files layer before the fixture members, the temp folder among them, are
  // destroyed.
  void TearDown() override { kiv::files_destroy(); }
  rovel_test::TempFolder folder_{"image_files"};
};

// Reads a PNG file with libpng as 32-bit ARGB words.
bool libpng_read(const std::string& path, std::vector<uint32_t>* out, int* w, int* h) {
  png_image image;
  // The simplified libpng API needs the struct zeroed and its version set before begin_read.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // BGRA byte order in memory reads back as 0xAARRGGBB words on a little-endian machine, matching
  // the sprite pixel layout.
  image.format = PNG_FORMAT_BGRA;
  out->assign(static_cast<size_t>(image.width) * image.height, 0);
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  // A row stride of 0 asks libpng for tightly packed rows, which is what out was sized for.
  return png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
}

TEST_P(ImageFiles, SavedPngDecodesToTheImagePixels) {
  // An odd size: on the OpenGL device the rows are padded to 32 pixels.
  KivSprite* s = make(30, 17, 0x00000000);
  set(s, 0, 0, 0x00000000);  // alpha 0 and 255 come back as they were
  set(s, 1, 0, 0xFFFFFFFF);
  const Picture want = image(s);
  std::filesystem::create_directory(folder_ / "Shots");
  // A Windows path: drive dropped, '\' between folders, any letter case.
  const std::string name = "C:" + folder_.path() + "\\shots\\Capture.png";
  ASSERT_EQ(KivSpriteSaveTextureToPngFile(s, name.c_str()), 1);
  std::vector<uint32_t> got;
  int w = 0, h = 0;
  ASSERT_TRUE(libpng_read(folder_ / "Shots/Capture.png", &got, &w, &h));
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 17);
  EXPECT_EQ(got, want.pixels);

  // Read back into a larger sprite: the picture lands at the top left.
  KivSprite* back = make(40, 20, 0x77777777);
  const Picture around = image(back);
  // Loading into a 40 x 20 sprite writes only the 30 x 17 picture area. Every other pixel must
  // keep its old value.
  ASSERT_EQ(KivSpriteLoadTextureToFile(back, name.c_str()), 1);
  const Picture loaded = image(back);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(loaded.at(x, y), x < 30 && y < 17 ? want.at(x, y) : around.at(x, y)) << x << "," << y;
}

TEST_P(ImageFiles, SavedJpegIsOpaqueAndCloseToTheImage) {
  KivSprite* s = KivSpriteCreate(scene_.list(), 48, 32, 1);
  // The left half has alpha 0x10. The expected pixels have alpha 0xFF because the JPEG drops alpha
  // and reads back opaque.
  KivSpritePaint(s, nullptr, 0x10C08040);
  const KivRect right{24, 0, 48, 32};
  KivSpritePaint(s, &right, 0xFF2060A0);
  const std::string path = folder_ / "photo.jpg";
  ASSERT_EQ(KivSpriteSaveTextureToFile(s, path.c_str()), 1);
  const std::string bytes = folder_.read("photo.jpg");
  ASSERT_GE(bytes.size(), 4u);
  // Every JPEG file begins with the bytes FF D8 FF.
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
  KivSprite* back = KivSpriteCreate(scene_.list(), 48, 32, 1);
  ASSERT_EQ(KivSpriteLoadTextureToFile(back, path.c_str()), 1);
  const Picture got = image(back);
  // Away from the edge between the halves; a JPEG has no alpha.
  EXPECT_TRUE(render_test::near(got.at(4, 4), 0xFFC08040, 4));
  EXPECT_TRUE(render_test::near(got.at(40, 20), 0xFF2060A0, 4));
}

TEST_P(ImageFiles, LoadRefusesWhatItCannotUseAndLeavesTheImage) {
  KivSprite* small = make(8, 8, 0x31313131);
  const Picture before = image(small);
  KivSprite* big = make(16, 8, 0x42424242);
  // A 16 x 8 PNG does not fit the 8 x 8 sprite, so loading it is refused.
  ASSERT_EQ(KivSpriteSaveTextureToPngFile(big, (folder_ / "big.png").c_str()), 1);
  std::string png = folder_.read("big.png");
  folder_.write("cut.png", png.substr(0, png.size() / 2));
  std::string huge = png;
  // Byte 16 is the first byte of the IHDR width: 8 signature bytes, then a 4-byte length and a
  // 4-byte type. The width 0x00000010 becomes 0x7F000010.
  huge[16] = 0x7F;  // IHDR width 0x7F000010: refused before anything is decoded
  folder_.write("huge.png", huge);
  folder_.write("text.png", "not a picture at all");
  folder_.write("empty.png", "");
  const char* names[] = {"big.png", "cut.png", "huge.png", "text.png", "empty.png", "missing.png"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Every failure must return 0 and leave the sprite exactly as before.
    EXPECT_EQ(KivSpriteLoadTextureToFile(small, (folder_ / name).c_str()), 0);
    EXPECT_EQ(image(small).pixels, before.pixels);
  }
  // A 24-bit BMP is read too, and comes out opaque.
  Picture p(5, 3);
  for (int i = 0; i < 15; ++i) p.pixels[i] = 0xFF000000 | pattern(i, 0, 0);
  std::string bmp, error;
  ASSERT_TRUE(rovel::format::bmp_encode(p, 24, false, &bmp, &error)) << error;
  folder_.write("Pic.BMP", bmp);
  // The name is looked up without regard to case: "pic.bmp" finds Pic.BMP.
  ASSERT_EQ(KivSpriteLoadTextureToFile(small, (folder_ / "pic.bmp").c_str()), 1);
  const Picture got = image(small);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(got.at(x, y), p.at(x, y));
  // (6,6) lies outside the 5 x 3 picture, so it keeps the old pixel.
  EXPECT_EQ(got.at(6, 6), before.at(6, 6));
}

TEST_P(ImageFiles, SaveToAPlaceThatCannotBeWrittenFails) {
  KivSprite* s = make(4, 4, 0);
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(s, (folder_ / "no/such/folder/a.png").c_str()), 0);
  EXPECT_EQ(KivSpriteSaveTextureToFile(s, (folder_ / "no/such/folder/a.jpg").c_str()), 0);
  std::filesystem::create_directory(folder_ / "taken.png");  // a folder in the way
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(s, (folder_ / "taken.png").c_str()), 0);
  // A save never creates missing folders, even when it fails.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "no"));
}

TEST_P(ImageFiles, SaveReplacesAFileWholeOrNotAtAll) {
  KivSprite* first = make(24, 24, 0x01010101);
  KivSprite* second = make(24, 24, 0x02020202);
  const std::string path = folder_ / "shot.png";
  ASSERT_EQ(KivSpriteSaveTextureToPngFile(first, path.c_str()), 1);
  // Permissions are set to something unusual so the later check can tell they were kept and not
  // reset on replace.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  const std::string old_bytes = folder_.read("shot.png");

  // Writes fail part-way (a file size limit, as on a full disk): the old
  // picture stays, and no temporary file is left behind.
  if (GetParam() == Kind::kSoft) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
      // child.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64, 64};
      setrlimit(RLIMIT_FSIZE, &limit);
      const int replaced = KivSpriteSaveTextureToPngFile(second, path.c_str());
      const int created = KivSpriteSaveTextureToPngFile(second, (folder_ / "new.png").c_str());
      // _exit skips the exit handlers and stdio buffers copied from the parent. The child reports
      // 0 only if both saves failed.
      _exit(replaced == 0 && created == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder_.read("shot.png"), old_bytes);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "new.png"));
  }

  // A save that succeeds replaces it and keeps its permissions.
  ASSERT_EQ(KivSpriteSaveTextureToPngFile(second, (folder_ / "SHOT.PNG").c_str()), 1);
  std::vector<uint32_t> got;
  int w = 0, h = 0;
  ASSERT_TRUE(libpng_read(path, &got, &w, &h));
  EXPECT_EQ(got, image(second).pixels);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // Exactly one regular file means the failed and successful saves left no temporary or duplicate
  // files behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_P(ImageFiles, FileMixTakesGeBmpAndTgaAndChecksTheSourceStart) {
  Picture p(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) p.at(x, y) = (x == 0 ? 0x80000000u : 0xFF000000u) | pattern(x, y, 0) >> 8;
  std::string ge, bmp32, bmp24, bmp8, tga32, error;
  rovel::format::GeOptions o;
  o.method = 1;
  ASSERT_TRUE(rovel::format::ge_encode(p, o, &ge, &error)) << error;
  ASSERT_TRUE(rovel::format::bmp_encode(p, 32, false, &bmp32, &error)) << error;
  Picture opaque = p;
  for (uint32_t& v : opaque.pixels) v |= 0xFF000000u;
  ASSERT_TRUE(rovel::format::bmp_encode(opaque, 24, false, &bmp24, &error)) << error;
  // An 8-bit BMP is written only to check that the file mix refuses it.
  ASSERT_TRUE(rovel::format::bmp_encode(opaque, 8, false, &bmp8, &error)) << error;
  rovel::format::TgaOptions t;
  ASSERT_TRUE(rovel::format::tga_encode(p, t, &tga32, &error)) << error;
  folder_.write("PIC.GE", ge);
  folder_.write("pic32.bmp", bmp32);
  folder_.write("pic24.bmp", bmp24);
  folder_.write("pic8.bmp", bmp8);
  folder_.write("pic.tga", tga32);

  struct Case {
    const char* file;
    const Picture* source;
  };
  // The file names differ in case from those written, and the lookup must still find them. The
  // 24-bit BMP case expects the opaque picture because that format holds no alpha.
  const Case cases[] = {{"pic.ge", &p}, {"pic32.bmp", &p}, {"PIC24.BMP", &opaque}, {"pic.tga", &p}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KivSprite* dest = make(8, 8, 0xFF000000);
    const Picture before = image(dest);
    // w and h of -1: the whole image from the start; the rectangle is then clipped.
    ASSERT_EQ(KivCopyFileToSpriteRGB(dest, 3, 5, c.file, 0, 1, -1, 100), 1);
    Picture want = before;
    for (int y = 1; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const int dx = 3 + x, dy = 5 + y - 1;
        if (dx >= 8 || dy >= 8) continue;
        // The same rounded mix as KivMixSpriteToSprite: source alpha weighs the colours, and the
        // destination keeps its alpha.
        want.at(dx, dy) = [](uint32_t d, uint32_t s) {
          const uint32_t a = s >> 24;
          uint32_t out = d & 0xFF000000u;
          for (int k = 0; k < 24; k += 8)
            out |= div255(((s >> k) & 0xFF) * a + ((d >> k) & 0xFF) * (255 - a)) << k;
          return out;
        }(before.at(dx, dy), c.source->at(x, y));
      }
    EXPECT_EQ(image(dest).pixels, want.pixels);
    // A source start outside the image fails and changes nothing.
    const Picture now = image(dest);
    // A start equal to the width (6) or height (4), or negative, lies outside the image and must
    // be refused.
    EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, c.file, 6, 0, 2, 2), 0);
    EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, c.file, 0, 4, 2, 2), 0);
    EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, c.file, -1, 0, 2, 2), 0);
    EXPECT_EQ(image(dest).pixels, now.pixels);
  }
  KivSprite* dest = make(8, 8, 0);
  const Picture before = image(dest);
  EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, "pic8.bmp", 0, 0, 2, 2), 0);  // 8 bits: not taken
  EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, "missing.bmp", 0, 0, 2, 2), 0);
  folder_.write("cut.ge", ge.substr(0, ge.size() - 5));
  // A GE file missing its last 5 bytes is refused rather than half-applied.
  EXPECT_EQ(KivCopyFileToSpriteRGB(dest, 0, 0, "cut.ge", 0, 0, 2, 2), 0);
  EXPECT_EQ(image(dest).pixels, before.pixels);
}

INSTANTIATE_TEST_SUITE_P(Devices, ImageFiles, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// The picture reader on its own: sizes are checked from the header.
TEST(PictureFile, DecodeChecksTheLimitsBeforeDecoding) {
  std::vector<uint32_t> src(7 * 5);
  for (size_t i = 0; i < src.size(); ++i) src[i] = pattern(static_cast<int>(i), 1, 0x5A5A5A5A);
  std::vector<uint8_t> png, jpeg;
  ASSERT_TRUE(kiv::png_encode(src.data(), 7, 5, 7, &png));
  ASSERT_TRUE(kiv::jpeg_encode(src.data(), 7, 5, 7, &jpeg));
  for (const std::vector<uint8_t>* file : {&png, &jpeg}) {
    // The sentinel values show whether a refused decode wrote anything to out.
    std::vector<uint32_t> out = {1, 2, 3};
    int w = 0, h = 0;
    // The limits sit one pixel under the 7 x 5 picture in width, then in height. The header check
    // alone refuses them.
    EXPECT_FALSE(kiv::picture_decode(file->data(), file->size(), 6, 5, &out, &w, &h));
    EXPECT_FALSE(kiv::picture_decode(file->data(), file->size(), 7, 4, &out, &w, &h));
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_TRUE(kiv::picture_decode(file->data(), file->size(), 7, 5, &out, &w, &h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(out.size(), 35u);
    // Cut anywhere before the end of the picture data (a PNG without its
    // closing chunk still holds the whole picture).
    for (size_t cut = 0; cut + 16 < file->size(); cut += 7)
      EXPECT_FALSE(kiv::picture_decode(file->data(), cut, 7, 5, &out, &w, &h)) << cut;
  }
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  ASSERT_TRUE(kiv::picture_decode(png.data(), png.size(), 7, 5, &out, &w, &h));
  // PNG is lossless, so the decoded pixels equal the source exactly, alpha included.
  EXPECT_EQ(out, src);
}

}  // namespace
