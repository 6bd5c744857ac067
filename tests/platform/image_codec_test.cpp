// The image decoders against the content tools' encoders, and against
// hand-written bytes taken from the format's description, so that one
// author's encoder and decoder cannot share a misreading.
#include "format/image_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/image.h"

namespace {

using rovel::format::LzMode;
using rovel::format::Picture;

// Copies the characters of a string into a byte vector, so the decoders, which take a pointer and
// a size, can read the std::string files the encoders write.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Gradients, blocks, a diagonal edge and a little noise: something like a
// picture, with runs an LZ matcher can find and detail it cannot.
Picture sample(int w, int h, bool opaque = false) {
  Picture p(w, h);
  // A fixed seed makes every call with the same arguments give the same picture; noise takes bits
  // 16 to 18 of each step, so it runs from 0 to 7.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const uint32_t noise = (seed >> 16) & 7;
      // Red climbs from 0 at the left edge to 255 at the right, with the noise XORed into its low
      // bits; max(1, w - 1) keeps a one-pixel-wide picture from dividing by zero (w = 1 gives 0 x
      // 255 / 1 = 0).
      const uint32_t r = (x * 255 / std::max(1, w - 1)) ^ noise;
      // Green alternates between 200 and 40 in bands of four rows.
      const uint32_t g = ((y / 4) % 2) ? 200 : 40;
      // Blue splits along the diagonal: 230 above it, 10 plus noise on and below it.
      const uint32_t b = x > y ? 230 : 10 + noise;
      // Unless opaque, every pixel where (x + y) % 5 == 0 is fully transparent and the rest run
      // from 128 to 255 with x; for example (3, 2) gets 0 and (1, 0) gets 129.
      const uint32_t a = opaque ? 255 : (x + y) % 5 == 0 ? 0 : 128 + (x % 128);
      p.at(x, y) = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return p;
}

// Decodes a GE file into a buffer seven pixels longer than the image, filled with 0xDEADBEEF, and
// fails if any of those seven changed, so a write past the last row shows as a refusal; out and
// header are left untouched on any failure.
bool decode_ge(const std::string& file, Picture* out, rovel::format::GeHeader* header = nullptr) {
  rovel::format::GeHeader h;
  const auto data = bytes(file);
  if (!rovel::format::ge_header(data.data(), data.size(), &h)) return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(h.width) * h.height + 7, 0xDEADBEEF);
  std::vector<uint8_t> scratch;
  // The row pitch given to the decoder equals the width, so the rows are packed with no gap.
  if (!rovel::format::ge_decode(data.data(), data.size(), h, pixels.data(), static_cast<int>(h.width), &scratch))
    return false;
  // Nothing is written past the image.
  for (size_t i = static_cast<size_t>(h.width) * h.height; i < pixels.size(); ++i)
    if (pixels[i] != 0xDEADBEEF) return false;
  // Drops the seven guard pixels once they have been checked.
  pixels.resize(static_cast<size_t>(h.width) * h.height);
  *out = Picture(static_cast<int>(h.width), static_cast<int>(h.height));
  out->pixels = pixels;
  if (header) *header = h;
  return true;
}

// The output is filled with 0x55 first, so any byte the decoder leaves unwritten shows in a
// comparison; n is the exact length the stream must produce.
std::string unpack(const std::string& stream, size_t n, bool* ok) {
  std::string out(n, '\x55');
  const auto in = bytes(stream);
  *ok = rovel::format::lz_unpack(in.data(), in.size(), reinterpret_cast<uint8_t*>(out.data()), n);
  return out;
}

// ---- LZ ----

TEST(ImageLz, HandWrittenStreamsFromTheFormatText) {
  struct Case {
    const char* what;
    std::string stream;
    std::string expected;
  };
  // Each stream is built with an explicit length because it holds zero bytes, which a string made
  // from a bare C string would stop at.
  const Case cases[] = {
      // flags 0000_0000: a run of 0 bytes consumes one item, then "abc"
      {"literal count 0",
       std::string("\x00\x00\x03"
                   "abc",
                   6),
       "abc"},
      // flags 0000_0010: "ABCD", then long form d=4 k=0: exactly 4 bytes
      {"long form k=0",
       std::string("\x02\x04"
                   "ABCD"
                   "\x40\x00\x00",
                   9),
       "ABCDABCD"},
      // long form d=4 k=4: 8 bytes, the last four twice
      {"d=4 length 8",
       std::string("\x02\x04"
                   "ABCD"
                   "\x40\x00\x04",
                   9),
       "ABCDABCDABCD"},
      // short form w = d<<4 | 8 | (length-4): d=1 length 5 repeats one byte
      {"short form overlap",
       std::string("\x02\x01"
                   "A"
                   "\x19\x00",
                   5),
       "AAAAAA"},
      // long form d=2 k=1: units of four read whole; bytes not yet produced read 0
      {"long form d<4",
       std::string("\x02\x02"
                   "AB"
                   "\x20\x00\x01",
                   7),
       std::string("ABAB\0\0\0", 7)},
  };
  // The output length is the expected text's length, so a stream that makes too little or too much
  // fails either the flag or the comparison.
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(unpack(c.stream, c.expected.size(), &ok), c.expected) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

TEST(ImageLz, CorruptStreamsAreRefused) {
  struct Case {
    const char* what;
    std::string stream;
    size_t n;
  };
  // n is the size of the buffer the stream must fill exactly; each stream either runs past it,
  // ends before it or holds a reference the decoder must reject.
  const Case cases[] = {
      {"distance 0",
       std::string("\x02\x01"
                   "A"
                   "\x08\x00",
                   5),
       5},
      {"distance before the start",
       std::string("\x02\x01"
                   "A"
                   "\x28\x00",
                   5),
       5},
      {"copy past the end",
       std::string("\x02\x01"
                   "A"
                   "\x1F\x00",
                   5),
       6},
      {"run past the end",
       std::string("\x00\x05"
                   "ABCDE",
                   7),
       4},
      {"input ends in a run",
       std::string("\x00\x05"
                   "AB",
                   4),
       5},
      {"input ends before a flag",
       std::string("\x00\x01"
                   "A",
                   3),
       2},
      {"input ends in a reference",
       std::string("\x02\x01"
                   "A"
                   "\x19",
                   4),
       6},
      {"long form lacks its byte",
       std::string("\x02\x04"
                   "ABCD"
                   "\x40\x00",
                   8),
       8},
      {"empty stream", std::string(), 1},
  };
  for (const Case& c : cases) {
    // ok starts true, so the expectation holds only when the decoder reports failure.
    bool ok = true;
    unpack(c.stream, c.n, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

TEST(ImageLz, EncodersRoundTripAndTheMatcherPacks) {
  std::string raw;
  // The pattern repeats every 1261 bytes (97 x 13); with 5000 bytes of 'z' and "tail" the input is
  // 25004 bytes long.
  for (int i = 0; i < 20000; ++i) raw.push_back(static_cast<char>((i % 97) * (i % 13 ? 1 : 7)));
  raw += std::string(5000, 'z') + "tail";
  for (LzMode mode : {LzMode::kLiteral, LzMode::kGreedy}) {
    const std::string packed = rovel::format::lz_pack(raw, mode);
    bool ok = false;
    EXPECT_EQ(unpack(packed, raw.size(), &ok), raw);
    EXPECT_TRUE(ok);
    if (mode == LzMode::kGreedy) {
      // Greedy matching must pack the input below 25004 / 4 = 6251 bytes; the literal mode is only
      // checked to round-trip.
      EXPECT_LT(packed.size(), raw.size() / 4);
    }
  }
}

// ---- GE ----

TEST(ImageGe, EveryMethodDecodesToTheEncodedPixels) {
  struct Case {
    int method;
    int bpp;
    LzMode lz;
    bool opaque;
  };
  // Methods 0, 1 and 3 are tried at 32 bits with both LZ modes where the options allow; the one
  // 24-bit case uses an opaque sample, so equality still covers an alpha of 255.
  const Case cases[] = {
      {0, 32, LzMode::kGreedy, false},  {1, 32, LzMode::kLiteral, false}, {1, 32, LzMode::kGreedy, false},
      {3, 32, LzMode::kLiteral, false}, {3, 32, LzMode::kGreedy, false},  {3, 24, LzMode::kGreedy, true},
  };
  // An odd size, a single pixel and a picture only two rows high.
  for (const auto& [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{64, 2}}) {
    for (const Case& c : cases) {
      const Picture p = sample(w, h, c.opaque);
      rovel::format::GeOptions o;
      o.method = c.method;
      o.bpp = c.bpp;
      o.lz = c.lz;
      // A negative x checks that the header keeps a signed position.
      o.x = -12;
      o.y = 34;
      o.cell_width = 5;
      o.cell_height = 6;
      std::string file, error;
      ASSERT_TRUE(rovel::format::ge_encode(p, o, &file, &error)) << error;
      Picture out;
      rovel::format::GeHeader header;
      ASSERT_TRUE(decode_ge(file, &out, &header)) << "method " << c.method << " " << w << "x" << h;
      EXPECT_EQ(out.pixels, p.pixels) << "method " << c.method << " bpp " << c.bpp;
      EXPECT_EQ(header.x, -12);
      EXPECT_EQ(header.y, 34);
      EXPECT_EQ(header.cell_width, 5u);
      EXPECT_EQ(header.cell_height, 6u);
    }
  }
}

TEST(ImageGe, RowFlagsUpAndAverageRebuildTheirRows) {
  const Picture p = sample(9, 5, false);
  rovel::format::GeOptions o;
  // One flag per row; the first row takes 1, the later ones mix 2 and 4 so each filter rebuilds
  // rows from those above.
  o.row_flags = {1, 2, 4, 2, 4};
  std::string file, error;
  ASSERT_TRUE(rovel::format::ge_encode(p, o, &file, &error)) << error;
  Picture out;
  ASSERT_TRUE(decode_ge(file, &out));
  EXPECT_EQ(out.pixels, p.pixels);

  // Hand-made row data: a row with flag 2 and zero deltas repeats the row
  // above; flag 4 averages left and above (9-bit sum) minus the delta.
  const uint8_t data[] = {
      1,   2,   4,                      // flags
      10,  20,  30,  0xF6, 0xF6, 0xF6,  // row 0: (10,20,30) then left - (-10) = (20,30,40)
      0,   0,   0,   0,    0,    0,     // row 1: as above
      250, 250, 250, 1,    1,    1,     // row 2: (250,...), ((250 + 20) >> 1) - 1 = 134
  };
  // Two pixels a row for three rows, matching the three flags and three rows of six bytes above.
  uint32_t pixels[6] = {};
  // Width 2, height 3, 24 bits, with 0xFF000000 supplying the alpha each pixel lacks, written at a
  // pitch of 2.
  ASSERT_TRUE(rovel::format::row_unfilter(data, sizeof(data), 2, 3, 24, 0xFF000000u, pixels, 2));
  // The first byte of each triple lands in the lowest channel: 10, 20, 30 give 0x0A, 0x14, 0x1E,
  // so 0xFF1E140A; the second pixel's 20, 30, 40 give 0xFF281E14.
  EXPECT_EQ(pixels[0], 0xFF1E140Au);
  EXPECT_EQ(pixels[1], 0xFF281E14u);
  EXPECT_EQ(pixels[2], pixels[0]);
  EXPECT_EQ(pixels[3], pixels[1]);
  EXPECT_EQ(pixels[4], 0xFFFAFAFAu);
  // Only the lowest channel of the last pixel is checked: left is 250 and above is 0x14 = 20, so
  // (270 >> 1) - 1 = 134; a sum cut to 8 bits (14) would give 6 instead.
  EXPECT_EQ(pixels[5] & 0xFF, ((250u + 0x14) >> 1) - 1);
}

// Row-filtered pictures far larger than the decoder's window of the LZ
// output: references reach across its slides, up to the farthest a
// reference can (rows of 4095 bytes repeated), and a scratch left by
// another picture changes nothing.
TEST(ImageGe, LargeRowFilteredPicturesDecodeThroughTheWindow) {
  struct Case {
    int width, height, bpp;
    LzMode lz;
    bool same_rows;  // every row alike, filtered from the left: each row's deltas repeat 4095 bytes back
  };
  // 1365 pixels at 3 bytes make the 4095-byte rows of the repeated case; 3 x 5000 is narrow and
  // tall, and 4096 x 3 at 32 bits has rows of 16384 bytes.
  const Case cases[] = {
      {400, 300, 32, LzMode::kGreedy, false}, {1365, 100, 24, LzMode::kGreedy, true},
      {1280, 6, 32, LzMode::kLiteral, false}, {3, 5000, 24, LzMode::kGreedy, false},
      {4096, 3, 32, LzMode::kGreedy, false},
  };
  // One scratch buffer, preset to 200000 bytes of 0xA5, is shared by all cases, so every decode
  // after the first starts with what the last one left in it.
  std::vector<uint8_t> scratch(200000, 0xA5);
  for (const Case& c : cases) {
    Picture p = sample(c.width, c.height, c.bpp == 24);
    // Makes every row a copy of row 0, so only the first row differs from the rest.
    if (c.same_rows)
      for (int y = 1; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) p.at(x, y) = p.at(x, 0);
    rovel::format::GeOptions o;
    o.bpp = c.bpp;
    o.lz = c.lz;
    if (!c.same_rows)
      for (int y = 0; y < c.height; ++y) o.row_flags.push_back(y == 0 ? 1 : static_cast<uint8_t>(1 << (y % 3)));
    std::string file, error;
    ASSERT_TRUE(rovel::format::ge_encode(p, o, &file, &error)) << error;
    const auto data = bytes(file);
    rovel::format::GeHeader h;
    ASSERT_TRUE(rovel::format::ge_header(data.data(), data.size(), &h));
    std::vector<uint32_t> pixels(p.pixels.size());
    ASSERT_TRUE(rovel::format::ge_decode(data.data(), data.size(), h, pixels.data(), c.width, &scratch))
        << c.width << "x" << c.height;
    EXPECT_EQ(pixels, p.pixels) << c.width << "x" << c.height;
    // The buffer must stay at or below its preset 200000 bytes whatever size the picture is.
    EXPECT_LT(scratch.size(), 200000u + 1) << "the window stays small";
  }
}

// The whole stream is checked, not only the part the rows need: a stream
// that ends before the size its header gives, or goes wrong after the
// rows, refuses the picture as it always did.
TEST(ImageGe, AStreamThatFailsAfterTheRowsRefusesThePicture) {
  const Picture p = sample(300, 40, false);
  // Writes v as four little-endian bytes at offset at; get32 below reads them back the same way.
  const auto put32 = [](std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
  };
  const auto get32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
  };
  rovel::format::GeOptions o;
  std::string ge, error;
  ASSERT_TRUE(rovel::format::ge_encode(p, o, &ge, &error)) << error;
  // Bytes 2 and 3, read as a little-endian 16-bit number, give the offset of the 32-bit size the
  // next lines change.
  const size_t block = static_cast<uint8_t>(ge[2]) | static_cast<uint8_t>(ge[3]) << 8;
  Picture out;
  ASSERT_TRUE(decode_ge(ge, &out));
  std::string longer = ge;
  put32(&longer, block, get32(ge, block) + 3);  // three bytes more than the stream makes
  EXPECT_FALSE(decode_ge(longer, &out));
  std::string tail = longer;
  tail += std::string("\x01\x00\x00", 3);  // ... and then a reference to before the start
  EXPECT_FALSE(decode_ge(tail, &out));

  // A difference image the same way.
  Picture changed = p;
  // Flipping the colour bits of row 20 gives the difference image something to carry.
  for (int x = 0; x < 300; ++x) changed.at(x, 20) ^= 0x00FFFFFFu;
  rovel::format::PgdOptions po;
  po.base_name = "BASE.PGD";
  std::string pgd;
  ASSERT_TRUE(rovel::format::pgd_encode(p, changed, po, &pgd, &error)) << error;
  // Leaving the field at offset 48 as written must still unpack; raising it by one must make
  // unpacking fail.
  for (const uint32_t extra : {0u, 1u}) {
    std::string f = pgd;
    put32(&f, 48, get32(pgd, 48) + extra);
    const auto data = bytes(f);
    rovel::format::PgdHeader h;
    ASSERT_TRUE(rovel::format::pgd_header(data.data(), data.size(), &h));
    std::vector<uint32_t> diff;
    EXPECT_EQ(rovel::format::pgd_unpack(data.data(), data.size(), h, &diff), extra == 0) << extra;
  }
}

TEST(ImageGe, LumaChromaIsExactForGreyAndCloseForColour) {
  // Y alone: 0 is opaque black, 255 opaque white.
  EXPECT_EQ(rovel::format::yuv_pixel(0, 0, 0), 0xFF000000u);
  EXPECT_EQ(rovel::format::yuv_pixel(255, 0, 0), 0xFFFFFFFFu);
  Picture grey(6, 4);
  for (int i = 0; i < 24; ++i) {
    // Grey levels from 0 to 253 in steps of 11.
    const uint32_t v = static_cast<uint32_t>(i * 11);
    grey.pixels[i] = 0xFF000000u | v << 16 | v << 8 | v;
  }
  Picture colour(7, 5);  // odd sides: the last row and column borrow the nearest block
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      colour.at(x, y) = (std::min(x / 2, 2) + std::min(y / 2, 1)) % 2 ? 0xFFC04020u : 0xFF3080E0u;
  for (const Picture* p : {&grey, &colour}) {
    rovel::format::GeOptions o;
    o.method = 2;
    std::string file, error;
    ASSERT_TRUE(rovel::format::ge_encode(*p, o, &file, &error)) << error;
    Picture out;
    ASSERT_TRUE(decode_ge(file, &out));
    // Grey must come back exactly and colour within 4 per channel; the inner loop checks all four
    // bytes, alpha included.
    const int tolerance = p == &grey ? 0 : 4;
    for (size_t i = 0; i < p->pixels.size(); ++i) {
      for (int c = 0; c < 32; c += 8) {
        const int a = (p->pixels[i] >> c) & 0xFF, b = (out.pixels[i] >> c) & 0xFF;
        EXPECT_LE(std::abs(a - b), tolerance) << "pixel " << i << " channel " << c / 8;
      }
    }
  }
}

// Headers whose sizes disagree with the data are refused.
TEST(ImageGe, InconsistentImagesAreRefused) {
  const Picture p = sample(8, 8, false);
  const auto encode = [&](int method) {
    rovel::format::GeOptions o;
    o.method = method;
    std::string file, error;
    EXPECT_TRUE(rovel::format::ge_encode(p, o, &file, &error)) << error;
    return file;
  };
  const auto put32 = [](std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
  };
  Picture out;
  {
    std::string f = encode(1);
    // A width of 9 for an 8 x 8 picture.
    put32(&f, 12, 9);  // wider than the planes hold
    EXPECT_FALSE(decode_ge(f, &out));
  }
  {
    std::string f = encode(3);
    put32(&f, 16, 7);  // the inner header still says 8 rows
    EXPECT_FALSE(decode_ge(f, &out));
  }
  {
    std::string f = encode(0);
    f.resize(f.size() - 1);  // raw rows cut short
    EXPECT_FALSE(decode_ge(f, &out));
  }
  {
    std::string f = encode(3);
    // 17 << 20 is 17825792 unpacked bytes.
    put32(&f, 32, 17u << 20);  // more unpacked bytes than the limit
    EXPECT_FALSE(decode_ge(f, &out));
  }
  {
    std::string f = encode(1);
    put32(&f, 12, 0);  // no pixels
    EXPECT_FALSE(decode_ge(f, &out));
    put32(&f, 12, 100000);  // larger than any texture
    EXPECT_FALSE(decode_ge(f, &out));
  }
  // An invalid flag on the first row (or any row) refuses the image.
  for (uint8_t flag : {0, 2, 4, 8}) {
    // A one-pixel image of 24 bits: the flag followed by its three channel bytes.
    const uint8_t data[] = {flag, 1, 2, 3};
    uint32_t pixel = 0;
    EXPECT_FALSE(rovel::format::row_unfilter(data, sizeof(data), 1, 1, 24, 0, &pixel, 1)) << int(flag);
  }
  // Every truncation of a packed image gives a refusal, never a crash.
  const std::string f = encode(3);
  // Every prefix of the file, the empty one included, must be refused.
  for (size_t n = 0; n < f.size(); ++n) EXPECT_FALSE(decode_ge(f.substr(0, n), &out)) << n;
}

// ---- PGD ----

struct PgdCase {
  int bpp;
  bool pgd2;
};

TEST(ImagePgd, DifferenceIsXoredOntoTheBase) {
  const Picture base = sample(20, 16, false);
  // 24 and 32 bits in the default form, and 32 bits with pgd2 set, whose header then reports pgd3
  // as false.
  for (const PgdCase c : {PgdCase{24, false}, PgdCase{32, false}, PgdCase{32, true}}) {
    Picture changed = base;
    for (int y = 5; y < 9; ++y)
      for (int x = 3; x < 11; ++x) {
        // Changes only columns 3 to 10 of rows 5 to 8, which is why the header must give an area
        // at (3, 5) of 8 x 4.
        uint32_t v = changed.at(x, y) ^ 0x00A5C3E1u;
        // Alpha changes only at 32 bits.
        if (c.bpp == 32) v ^= 0x7F000000u;
        changed.at(x, y) = v;
      }
    rovel::format::PgdOptions o;
    o.bpp = c.bpp;
    o.pgd2 = c.pgd2;
    o.base_name = "BASE.PGD";
    std::string file, error;
    ASSERT_TRUE(rovel::format::pgd_encode(base, changed, o, &file, &error)) << error;
    const auto data = bytes(file);
    rovel::format::PgdHeader h;
    ASSERT_TRUE(rovel::format::pgd_header(data.data(), data.size(), &h));
    EXPECT_EQ(std::string(h.base), "BASE.PGD");
    EXPECT_EQ(h.pgd3, !c.pgd2);
    EXPECT_EQ(h.x, 3);
    EXPECT_EQ(h.y, 5);
    EXPECT_EQ(h.width, 8);
    EXPECT_EQ(h.height, 4);
    std::vector<uint32_t> diff;
    ASSERT_TRUE(rovel::format::pgd_unpack(data.data(), data.size(), h, &diff));
    Picture out = base;
    // The difference is applied onto a copy of the base, with the base's width as the pitch.
    ASSERT_TRUE(rovel::format::pgd_apply(h, diff, out.pixels.data(), out.width, out.width, out.height));
    EXPECT_EQ(out.pixels, changed.pixels) << c.bpp;
  }
}

TEST(ImagePgd, TwentyFourBitsKeepTheBaseAlpha) {
  const Picture base = sample(4, 4, false);
  rovel::format::PgdOptions o;
  o.bpp = 24;
  o.base_name = "B";
  Picture changed = base;
  // Only the alpha of one pixel changes, which a 24-bit difference cannot carry, so the encoder
  // refuses.
  changed.at(1, 1) ^= 0xFF000000u;
  std::string file, error;
  EXPECT_FALSE(rovel::format::pgd_encode(base, changed, o, &file, &error));  // 24 bits cannot say that
  // A 24-bit difference with alpha bits set in its data still leaves alpha.
  rovel::format::PgdHeader h;
  // A hand-built 1 x 1 area at (1, 1), so the test needs no encoded file.
  h.x = 1, h.y = 1, h.width = 1, h.height = 1, h.bpp = 24;
  Picture out = base;
  // The difference has alpha bits set, but only its low 24 bits reach the pixel.
  ASSERT_TRUE(rovel::format::pgd_apply(h, {0xFF010203u}, out.pixels.data(), 4, 4, 4));
  EXPECT_EQ(out.at(1, 1), base.at(1, 1) ^ 0x00010203u);
}

TEST(ImagePgd, BadHeadersAndAreasAreRefused) {
  const Picture base = sample(6, 6, false);
  Picture changed = base;
  // The only change is at (5, 5), so the difference area reaches the last column of the 6 x 6
  // base.
  changed.at(5, 5) ^= 1;
  rovel::format::PgdOptions o;
  o.base_name = "BASE";
  std::string file, error;
  ASSERT_TRUE(rovel::format::pgd_encode(base, changed, o, &file, &error)) << error;
  auto data = bytes(file);
  rovel::format::PgdHeader h;
  ASSERT_TRUE(rovel::format::pgd_header(data.data(), data.size(), &h));
  std::vector<uint32_t> diff;
  ASSERT_TRUE(rovel::format::pgd_unpack(data.data(), data.size(), h, &diff));
  Picture small = sample(5, 6, false);
  EXPECT_FALSE(rovel::format::pgd_apply(h, diff, small.pixels.data(), 5, 5, 6));  // the area reaches column 5

  auto no_terminator = data;
  // Fills the whole name field with 'A', leaving it no terminating zero.
  std::memset(no_terminator.data() + rovel::format::kPgdNameOffset, 'A', rovel::format::kPgdNameSize);
  EXPECT_FALSE(rovel::format::pgd_header(no_terminator.data(), no_terminator.size(), &h));
  auto depth16 = data;
  // Byte 12 is set to a depth of 16 bits.
  depth16[12] = 16;
  EXPECT_FALSE(rovel::format::pgd_header(depth16.data(), depth16.size(), &h));
  // Reads the header again, since the refused calls above were given the same h to write into.
  ASSERT_TRUE(rovel::format::pgd_header(data.data(), data.size(), &h));
  // Every length from the header's size up to one byte short of the file must be refused.
  for (size_t n = rovel::format::kPgdHeaderSize; n < data.size(); ++n)
    EXPECT_FALSE(rovel::format::pgd_unpack(data.data(), n, h, &diff)) << n;
}

// ---- BMP and TGA ----

bool decode_dib(const std::string& file, rovel::format::DibReader reader, Picture* out,
                const char** message = nullptr) {
  const auto data = bytes(file);
  rovel::format::DibInfo info;
  const char* m = nullptr;
  // The picture is sized from the header info before decoding, and decoded at a pitch of its own
  // width; a message is passed back only when the caller asks for one.
  if (!rovel::format::dib_info(data.data(), data.size(), reader, &info, &m)) {
    if (message) *message = m;
    return false;
  }
  *out = Picture(info.width, info.height);
  return rovel::format::dib_decode(data.data(), data.size(), reader, out->pixels.data(), info.width, message);
}

TEST(ImageDib, BmpAndTgaDecodePixelExactOnBothReaders) {
  const Picture colour = sample(13, 7, false);
  const Picture opaque = sample(13, 7, true);
  Picture grey(5, 3);
  Picture few(9, 4);
  for (size_t i = 0; i < grey.pixels.size(); ++i) {
    const uint32_t v = static_cast<uint32_t>(i * 17);
    // Grey levels from 0 to 238 in steps of 17.
    grey.pixels[i] = 0xFF000000u | v << 16 | v << 8 | v;
  }
  // Two colours only, enough for an 8-bit picture.
  for (size_t i = 0; i < few.pixels.size(); ++i) few.pixels[i] = i % 3 ? 0xFF102030u : 0xFFFFEE00u;
  struct Case {
    const char* what;
    std::string file;
    const Picture* picture;
  };
  std::vector<Case> cases;
  const auto bmp = [&](const char* what, const Picture& p, int bpp, bool top_down) {
    std::string f, error;
    ASSERT_TRUE(rovel::format::bmp_encode(p, bpp, top_down, &f, &error)) << error;
    cases.push_back({what, f, &p});
  };
  const auto tga = [&](const char* what, const Picture& p, int bpp) {
    std::string f, error;
    rovel::format::TgaOptions o;
    o.bpp = bpp;
    ASSERT_TRUE(rovel::format::tga_encode(p, o, &f, &error)) << error;
    cases.push_back({what, f, &p});
  };
  // Each depth gets a picture it can hold: few colours at 8 bits, grey for the 8-bit TGA, an
  // opaque picture at 24 bits.
  bmp("bmp 8", few, 8, false);
  bmp("bmp 24", opaque, 24, false);
  bmp("bmp 32", colour, 32, false);
  bmp("bmp 32 top-down", colour, 32, true);
  tga("tga 8", grey, 8);
  tga("tga 24", opaque, 24);
  tga("tga 32", colour, 32);
  for (const Case& c : cases) {
    // Every file must decode the same on both readers.
    for (rovel::format::DibReader reader : {rovel::format::DibReader::kSoftware, rovel::format::DibReader::kExtended}) {
      Picture out;
      ASSERT_TRUE(decode_dib(c.file, reader, &out)) << c.what;
      EXPECT_EQ(out.pixels, c.picture->pixels) << c.what;
    }
  }
}

TEST(ImageDib, ExtendedReaderTakesMappedRunLengthAndTopLeftTga) {
  const Picture p = sample(11, 6, false);
  Picture few(7, 5);
  // Runs of four pixels alternate between a half-transparent and an opaque colour, giving the
  // run-length packets repeats and the colour map two entries.
  for (size_t i = 0; i < few.pixels.size(); ++i) few.pixels[i] = (i / 4) % 2 ? 0x80102030u : 0xFFFFEE00u;
  struct Case {
    const char* what;
    rovel::format::TgaOptions options;
    const Picture* picture;
  };
  // The option fields go in the order depth, run-length packets, top-left origin and colour map,
  // as the labels show.
  const Case cases[] = {
      {"rle", {32, true, false, false}, &few},       {"rle noise", {32, true, false, false}, &p},
      {"top-left", {32, false, true, false}, &p},    {"mapped", {32, false, false, true}, &few},
      {"mapped rle", {32, true, false, true}, &few},
  };
  for (const Case& c : cases) {
    std::string f, error;
    ASSERT_TRUE(rovel::format::tga_encode(*c.picture, c.options, &f, &error)) << error;
    Picture out;
    ASSERT_TRUE(decode_dib(f, rovel::format::DibReader::kExtended, &out)) << c.what;
    EXPECT_EQ(out.pixels, c.picture->pixels) << c.what;
    // The software reader takes none of them (rows as stored, no map, no packets).
    const char* message = nullptr;
    Picture soft;
    const bool soft_ok = decode_dib(f, rovel::format::DibReader::kSoftware, &soft, &message);
    // The software reader accepts the top-left file but keeps its rows as stored, so its first
    // pixel is the picture's bottom-left one.
    if (std::string(c.what) == "top-left") {
      ASSERT_TRUE(soft_ok);
      EXPECT_EQ(soft.at(0, 0), p.at(0, p.height - 1)) << "the software reader always reads rows bottom-up";
    } else {
      EXPECT_FALSE(soft_ok) << c.what;
    }
    // Both colour-mapped cases, with or without packets, must be refused with this message.
    if (c.options.colour_mapped) {
      EXPECT_STREQ(message, "err : match / tga index color");
    }
  }
}

TEST(ImageDib, UnsupportedDepthsAndShortFilesAreRefused) {
  const Picture p = sample(4, 4, true);
  std::string tga, bmp, error;
  ASSERT_TRUE(rovel::format::tga_encode(p, {24, false, false, false}, &tga, &error));
  ASSERT_TRUE(rovel::format::bmp_encode(p, 24, false, &bmp, &error));
  Picture out;
  const char* message = nullptr;
  std::string tga16 = tga;
  // Byte 16 of the TGA header is its pixel depth.
  tga16[16] = 16;
  EXPECT_FALSE(decode_dib(tga16, rovel::format::DibReader::kSoftware, &out, &message));
  EXPECT_STREQ(message, "err : load memory / bloken?");
  std::string bmp4 = bmp;
  // Byte 28 of the BMP is its bit count, set here to 4.
  bmp4[28] = 4;
  EXPECT_FALSE(decode_dib(bmp4, rovel::format::DibReader::kSoftware, &out, &message));
  EXPECT_STREQ(message, "err : load memory / bloken?");
  std::string rle = bmp;
  // Byte 30 is the BMP compression field.
  rle[30] = 1;  // compressed rows are not rows of pixels
  EXPECT_FALSE(decode_dib(rle, rovel::format::DibReader::kExtended, &out));
  // Every prefix of both files must be refused by both readers.
  for (const std::string* f : {&tga, &bmp})
    for (size_t n = 0; n < f->size(); ++n)
      for (rovel::format::DibReader r : {rovel::format::DibReader::kSoftware, rovel::format::DibReader::kExtended})
        EXPECT_FALSE(decode_dib(f->substr(0, n), r, &out)) << n;
}

TEST(ImageGeometry, HeadersGiveSizeCellAndPosition) {
  const Picture p = sample(30, 20, true);
  rovel::format::GeOptions o;
  o.x = 7;
  o.y = -3;
  o.cell_width = 10;
  o.cell_height = 5;
  std::string ge, bmp, tga, error;
  ASSERT_TRUE(rovel::format::ge_encode(p, o, &ge, &error));
  ASSERT_TRUE(rovel::format::bmp_encode(p, 24, true, &bmp, &error));
  ASSERT_TRUE(rovel::format::tga_encode(p, {24, false, false, false}, &tga, &error));
  struct Case {
    std::string file;
    rovel::format::ImageGeometry expected;
  };
  // BMP and TGA carry no position or cell, so they report (0, 0) and a cell equal to the whole
  // picture.
  const Case cases[] = {
      {ge, {7, -3, 30, 20, 10, 5}},
      {bmp, {0, 0, 30, 20, 30, 20}},
      {tga, {0, 0, 30, 20, 30, 20}},
  };
  for (const Case& c : cases) {
    // Only the first kGeometryReadSize bytes are given, as much as the geometry reader may need.
    const auto d = bytes(c.file.substr(0, rovel::format::kGeometryReadSize));
    rovel::format::ImageGeometry g;
    ASSERT_TRUE(rovel::format::image_geometry(d.data(), d.size(), &g));
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, c.expected.height);
    EXPECT_EQ(g.cell_width, c.expected.cell_width);
    EXPECT_EQ(g.cell_height, c.expected.cell_height);
  }
  // 27 bytes are too few for the GE header, so the reader must refuse.
  const auto short_ge = bytes(ge.substr(0, 27));
  rovel::format::ImageGeometry g;
  EXPECT_FALSE(rovel::format::image_geometry(short_ge.data(), short_ge.size(), &g));
}

}  // namespace
