/*
 * Encodes pictures into the game's GE and PGD image files, and into BMP and TGA. Each GE or PGD
 * writer first builds the raw bytes of its method: planes, chroma and luma planes, or row-filter
 * data from row_filter. It checks the raw size against kUnpackedLimit, packs the bytes with
 * lz_pack through LzWriter, and writes a header that states both the raw and the packed size. BMP
 * and TGA are written directly; when indices are needed, a palette is built from the colours in
 * the order they first appear. Every encoder validates its input first and reports the reason
 * through fail, assigning the output only on success.
 */
#include "format/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace rovel::format {
namespace {

// Appends the low 16 bits, least significant byte first; higher bits are dropped, so callers check
// 65535 limits before writing sides or positions.
void put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Byte c of an ARGB word: 0 blue, 1 green, 2 red, 3 alpha.
uint8_t channel(uint32_t pixel, int c) { return static_cast<uint8_t>(pixel >> (8 * c)); }

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Collects LZ items behind their flag bytes: each flag byte announces the
// next eight items, least significant bit first, 1 for a back-reference.
class LzWriter {
 public:
  // A literal's length is a single byte, so the bytes are split into runs of at most 255, each one
  // item behind its flag bit; a zero count writes nothing at all.
  void literal(const char* bytes, size_t count) {
    while (count > 0) {
      const size_t run = std::min<size_t>(count, 255);
      item(false);
      out_.push_back(static_cast<char>(run));
      out_.append(bytes, run);
      bytes += run;
      count -= run;
    }
  }
  // A copy of `length` bytes from `distance` back (1-4095). Distances below 4
  // take the short form only: the long form copies whole 4-byte units, which
  // would read bytes that are not there yet.
  void reference(uint32_t distance, uint32_t length) {
    while (length > 0) {
      // The long form reaches 2051 bytes (an 11-bit k plus 4) and is used only above 11, because
      // the short form covers lengths 4 to 11 in a single word.
      const uint32_t cap = distance >= 4 && length > 11 ? 2051 : 11;
      uint32_t part = std::min(length, cap);
      // A remainder of 1-3 bytes could not stand alone: leave it 4.
      if (length - part > 0 && length - part < 4) part = length - 4;
      item(true);
      if (part > 11) {
        const uint32_t k = part - 4;
        // Long form: the distance fills the top 12 bits, bit 3 stays clear, the low 3 bits hold
        // k's high bits, and a third byte holds k's low 8 bits. For distance 100 and length 20, k
        // is 16 and the bytes are 0x40, 0x06, 0x10.
        put16(&out_, (distance << 4) | (k >> 8));
        out_.push_back(static_cast<char>(k & 0xFF));
      } else {
        // Short form: bit 3 marks it and the low 3 bits hold the length minus 4, so lengths 4 to
        // 11 fit in two bytes.
        put16(&out_, (distance << 4) | 8 | (part - 4));
      }
      length -= part;
    }
  }
  std::string take() { return std::move(out_); }

 private:
  // Opens a fresh zero flag byte every eighth item; count_ starts at 8, so the first item opens
  // one. A reference sets its bit in the current flag byte, and a literal leaves its bit at 0.
  void item(bool reference) {
    if (count_ == 8) {
      flag_at_ = out_.size();
      out_.push_back(0);
      count_ = 0;
    }
    if (reference) out_[flag_at_] = static_cast<char>(out_[flag_at_] | (1 << count_));
    ++count_;
  }

  std::string out_;
  size_t flag_at_ = 0;
  int count_ = 8;
};

// The farthest back that a 12-bit distance field can point.
constexpr uint32_t kMaxDistance = 4095;
// The shortest length either reference form can express.
constexpr uint32_t kMinMatch = 4;
// 2^15 hash buckets; up to kChainDepth earlier positions are tried per position, which bounds the
// time spent per byte.
constexpr int kHashBits = 15;
constexpr int kChainDepth = 24;

// Multiplies the four bytes at p and keeps the top kHashBits bits; the caller ensures four bytes
// remain. The bytes are read in host order, which only changes the bucket that is chosen.
uint32_t hash4(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Greedy LZ: at each position it takes the longest match among earlier positions in the same hash
// bucket, or else moves one byte on as a literal. head holds each bucket's latest position, and
// prev links each position to the one before it in its bucket, so a chain runs from the nearest
// candidate to the farthest.
std::string pack_greedy(const std::string& raw) {
  const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  std::vector<int64_t> head(size_t{1} << kHashBits, -1);
  std::vector<int64_t> prev(n, -1);
  LzWriter writer;
  size_t literal_start = 0;
  size_t i = 0;
  // Positions with fewer than four bytes left are not hashed, so they never become candidates.
  const auto insert = [&](size_t at) {
    if (at + 4 > n) return;
    const uint32_t h = hash4(data + at);
    prev[at] = head[h];
    head[h] = static_cast<int64_t>(at);
  };
  while (i < n) {
    uint32_t best_length = 0, best_distance = 0;
    if (i + kMinMatch <= n) {
      int64_t candidate = head[hash4(data + i)];
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        const size_t distance = i - static_cast<size_t>(candidate);
        // Chains run backwards through the positions, so once one candidate is out of reach, every
        // later one is too.
        if (distance > kMaxDistance) break;
        // Short distances repeat a pattern; the writer splits them into
        // short forms, so there is no cap beyond the long form's own.
        const size_t limit = std::min<size_t>(n - i, 2051 * 8);
        size_t length = 0;
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        // Only a strictly longer match replaces the best, so among equal lengths the nearest
        // candidate wins.
        if (length > best_length) {
          best_length = static_cast<uint32_t>(length);
          best_distance = static_cast<uint32_t>(distance);
        }
        candidate = prev[static_cast<size_t>(candidate)];
      }
    }
    // Anything shorter stays in the pending literal run, which is flushed just before the next
    // reference.
    if (best_length >= kMinMatch) {
      writer.literal(raw.data() + literal_start, i - literal_start);
      writer.reference(best_distance, best_length);
      // Every position inside the match enters the hash chains, so later matches can start there.
      for (size_t k = 0; k < best_length; ++k) insert(i + k);
      i += best_length;
      literal_start = i;
    } else {
      insert(i);
      ++i;
    }
  }
  // Flushes the trailing literals: the whole input when no match was found, and nothing for an
  // empty input.
  writer.literal(raw.data() + literal_start, n - literal_start);
  return writer.take();
}

// Stores the reason only when the caller passed somewhere to put it, and returns false so that
// checks can return it directly.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool check_picture(const Picture& p, std::string* error) {
  if (p.width <= 0 || p.height <= 0) return fail(error, "the picture is empty");
  if (p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
    return fail(error, "the picture's pixels do not match its size");
  return true;
}

// True when every alpha byte is 0xFF; an empty pixel list counts as opaque.
bool all_opaque(const Picture& p) {
  return std::all_of(p.pixels.begin(), p.pixels.end(), [](uint32_t v) { return (v >> 24) == 0xFF; });
}

// Method 2: a U and a V per 2x2 block, a Y per pixel. The chroma of a block
// comes from its four pixels; each Y is then the one that comes closest.
std::string luma_chroma(const Picture& p) {
  const int w = p.width, h = p.height;
  // Each chroma plane takes w*h/4 bytes, rounded down, ahead of one Y byte per pixel: a 4x2
  // picture gives 2 + 2 + 8 = 12 bytes. Partial blocks on an odd side get no chroma of their own.
  const size_t quarter = static_cast<size_t>(w) * h / 4;
  std::string raw(2 * quarter + static_cast<size_t>(w) * h, '\0');
  const int bw = w / 2, bh = h / 2;
  std::vector<int> us(static_cast<size_t>(std::max(bw, 1)) * std::max(bh, 1), 0), vs(us.size(), 0);
  for (int k = 0; k < bh; ++k) {
    for (int j = 0; j < bw; ++j) {
      double su = 0, sv = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint32_t px = p.at(2 * j + dx, 2 * k + dy);
          const double r = channel(px, 2), g = channel(px, 1), b = channel(px, 0);
          // U and V are scaled so that the reader's factors of 226 and 179 over 128 undo them:
          // blue is about y + 226u/128, and red about y + 179v/128.
          const double y = 0.299 * r + 0.587 * g + 0.114 * b;
          su += (b - y) * 128.0 / 226.0;
          sv += (r - y) * 128.0 / 179.0;
        }
      }
      // The block's chroma is the rounded mean of its four pixels, clamped to a signed byte.
      const int u = std::clamp(static_cast<int>(std::lround(su / 4)), -128, 127);
      const int v = std::clamp(static_cast<int>(std::lround(sv / 4)), -128, 127);
      us[static_cast<size_t>(k) * bw + j] = u;
      vs[static_cast<size_t>(k) * bw + j] = v;
      // Stored as a signed byte, since the reader reinterprets these planes as int8_t.
      raw[static_cast<size_t>(k) * bw + j] = static_cast<char>(static_cast<int8_t>(u));
      raw[quarter + static_cast<size_t>(k) * bw + j] = static_cast<char>(static_cast<int8_t>(v));
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int u = 0, v = 0;
      if (bw > 0 && bh > 0) {
        // An odd last row or column takes the nearest whole block, as ge_decode does.
        const size_t block = static_cast<size_t>(std::min(y / 2, bh - 1)) * bw + std::min(x / 2, bw - 1);
        u = us[block];
        v = vs[block];
      }
      const uint32_t px = p.at(x, y);
      const int r = channel(px, 2), g = channel(px, 1), b = channel(px, 0);
      // The standard luma weights give a first guess. The three values on each side of it are then
      // tried through yuv_pixel, the reader's own conversion, because its shifts and clamping can
      // make another value closer.
      const int guess = clamp255(static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b)));
      int best = guess;
      long best_error = -1;
      for (int cand = std::max(0, guess - 3); cand <= std::min(255, guess + 3); ++cand) {
        const uint32_t q = yuv_pixel(cand, u, v);
        const long e = std::lround(std::pow(channel(q, 2) - r, 2) + std::pow(channel(q, 1) - g, 2) +
                                   std::pow(channel(q, 0) - b, 2));
        // Keeps the lowest squared RGB error; on a tie the smaller Y stays, since only a strictly
        // lower error replaces it.
        if (best_error < 0 || e < best_error) best_error = e, best = cand;
      }
      raw[2 * quarter + static_cast<size_t>(y) * w + x] = static_cast<char>(best);
    }
  }
  return raw;
}

// Method 1 data: four planes of n bytes each (alpha, red, green, blue), each in pixel order.
std::string planes(const Picture& p) {
  const size_t n = p.pixels.size();
  std::string raw(4 * n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const uint32_t px = p.pixels[i];
    raw[i] = static_cast<char>(channel(px, 3));
    raw[n + i] = static_cast<char>(channel(px, 2));
    raw[2 * n + i] = static_cast<char>(channel(px, 1));
    raw[3 * n + i] = static_cast<char>(channel(px, 0));
  }
  return raw;
}

}  // namespace

// Fixed point with 128 as one, alpha always opaque. For Y 100, U 10 and V 0: red 100, green (12800
// - 430) >> 7 = 96, blue (12800 + 2260) >> 7 = 117.
uint32_t yuv_pixel(int y, int u, int v) {
  const int r = clamp255((128 * y + 179 * v) >> 7);
  const int g = clamp255((128 * y - 43 * u - 89 * v) >> 7);
  const int b = clamp255((128 * y + 226 * u) >> 7);
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// kLiteral wraps the raw bytes in literal items only, one per 255 bytes: no searching, and a
// stream slightly larger than the input.
std::string lz_pack(const std::string& raw, LzMode mode) {
  if (mode == LzMode::kGreedy) return pack_greedy(raw);
  LzWriter writer;
  writer.literal(raw.data(), raw.size());
  return writer.take();
}

// The flags are checked and written first, then every channel byte becomes its predictor minus its
// value, modulo 256. With the left filter, values 10 and then 30 give deltas 10 and 236, and the
// reader recovers 10 - 236 = 30 modulo 256.
bool row_filter(const Picture& p, int bpp, const std::vector<uint8_t>& flags, std::string* out) {
  if (bpp != 24 && bpp != 32) return false;
  const int bytes = bpp / 8;
  const int w = p.width, h = p.height;
  std::string data;
  data.reserve(static_cast<size_t>(h) + static_cast<size_t>(w) * h * bytes);
  for (int y = 0; y < h; ++y) {
    // Rows past the end of a short flag list reuse its last flag.
    const uint8_t flag = flags.empty() ? 1 : flags[std::min<size_t>(y, flags.size() - 1)];
    if (flag != 1 && flag != 2 && flag != 4) return false;
    // The up and average filters need a row above, so the first row must use the left one.
    if (y == 0 && flag != 1) return false;
    data.push_back(static_cast<char>(flag));
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t flag = static_cast<uint8_t>(data[y]);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < bytes; ++c) {
        const int value = channel(p.at(x, y), c);
        int delta;
        if (flag == 1) {
          delta = x == 0 ? value : channel(p.at(x - 1, y), c) - value;
        } else if (flag == 2) {
          delta = channel(p.at(x, y - 1), c) - value;
        } else {
          // Average: the floor of the mean of left and above, matching the reader's computation;
          // the first pixel of a row is stored as it is.
          delta = x == 0 ? value : ((channel(p.at(x - 1, y), c) + channel(p.at(x, y - 1), c)) >> 1) - value;
        }
        data.push_back(static_cast<char>(delta & 0xFF));
      }
    }
  }
  *out = std::move(data);
  return true;
}

// Builds the method's raw data, packs it for methods 1 to 3, and writes the 32-byte header: "GE",
// the header size, position, size, cell size, method and a zero word. A block follows with the raw
// size, the payload size and the payload, which the reader finds at the stated header size. Any
// other method stores the pixel words as they lie in memory, unpacked, so both sizes are equal.
bool ge_encode(const Picture& p, const GeOptions& o, std::string* out, std::string* error) {
  if (!check_picture(p, error)) return false;
  std::string raw;
  bool packed = true;
  uint16_t method = static_cast<uint16_t>(o.method);
  switch (o.method) {
    case 1:
      raw = planes(p);
      break;
    case 2:
      raw = luma_chroma(p);
      break;
    case 3: {
      if (o.bpp != 24 && o.bpp != 32) return fail(error, "method 3 takes 24 or 32 bits");
      if (o.bpp == 24 && !all_opaque(p)) return fail(error, "a 24-bit image must be opaque");
      // The method's own inner header holds width and height in 16 bits.
      if (p.width > 0xFFFF || p.height > 0xFFFF)
        return fail(error, "method 3 holds at most 65535 pixels a side");
      std::string filtered;
      if (!row_filter(p, o.bpp, o.row_flags, &filtered)) return fail(error, "invalid row flags");
      // Method 3's raw data begins with an 8-byte header (a zero word, the bit depth, the width
      // and the height), which ge_decode checks against the file header.
      put16(&raw, 0);
      put16(&raw, static_cast<uint32_t>(o.bpp));
      put16(&raw, static_cast<uint32_t>(p.width));
      put16(&raw, static_cast<uint32_t>(p.height));
      raw += filtered;
      break;
    }
    default:
      packed = false;
      // Checked here because the method is written as a 16-bit field.
      if (o.method < 0 || o.method > 0xFFFF) return fail(error, "the method is a 16-bit number");
      raw.assign(reinterpret_cast<const char*>(p.pixels.data()), p.pixels.size() * 4);
      break;
  }
  // Only packed data is limited, because the reader unpacks methods 1 to 3 against kUnpackedLimit.
  if (packed && raw.size() > kUnpackedLimit) return fail(error, "the image unpacks to more than 16 MiB");
  const std::string payload = packed ? lz_pack(raw, o.lz) : raw;
  std::string file;
  file += "GE";
  put16(&file, kGeHeaderSize);
  put32(&file, static_cast<uint32_t>(o.x));
  put32(&file, static_cast<uint32_t>(o.y));
  put32(&file, static_cast<uint32_t>(p.width));
  put32(&file, static_cast<uint32_t>(p.height));
  // A zero cell size stands for the whole picture.
  put32(&file, o.cell_width ? o.cell_width : static_cast<uint32_t>(p.width));
  put32(&file, o.cell_height ? o.cell_height : static_cast<uint32_t>(p.height));
  put16(&file, method);
  put16(&file, 0);
  put32(&file, static_cast<uint32_t>(raw.size()));
  put32(&file, static_cast<uint32_t>(payload.size()));
  file += payload;
  *out = std::move(file);
  return true;
}

// The difference is base XOR changed within a rectangle, masked to the colour bits at 24 bits,
// then row-filtered and packed. Applying it XORs the same bits back into the base, so unchanged
// pixels give zero bytes that pack well.
bool pgd_encode(const Picture& base, const Picture& changed, const PgdOptions& o, std::string* out,
                std::string* error) {
  if (!check_picture(base, error) || !check_picture(changed, error)) return false;
  if (base.width != changed.width || base.height != changed.height)
    return fail(error, "the base and the changed picture differ in size");
  if (o.bpp != 24 && o.bpp != 32) return fail(error, "a difference image takes 24 or 32 bits");
  if (o.base_name.empty() || o.base_name.size() >= kPgdNameSize)
    return fail(error, "the base image name must have 1 to 33 bytes");
  // At 24 bits the alpha byte is left out of every comparison and of the stored difference.
  const uint32_t mask = o.bpp == 24 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  if (o.bpp == 24) {
    for (size_t i = 0; i < base.pixels.size(); ++i)
      if ((base.pixels[i] ^ changed.pixels[i]) >> 24)
        return fail(error, "the alpha channel changes: a 24-bit difference keeps the base's alpha");
  }
  int x0 = o.x, y0 = o.y, w = o.width, h = o.height;
  // A zero width or height asks for the bounding box of all changed pixels.
  if (w == 0 || h == 0) {
    int left = base.width, top = base.height, right = -1, bottom = -1;
    for (int y = 0; y < base.height; ++y)
      for (int x = 0; x < base.width; ++x)
        if ((base.at(x, y) ^ changed.at(x, y)) & mask) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0) left = top = right = bottom = 0;  // nothing changes: one pixel of no change
    x0 = left, y0 = top, w = right - left + 1, h = bottom - top + 1;
  } else {
    // An explicit area must lie inside the picture and contain every change, or applying it would
    // leave pixels unchanged.
    if (x0 < 0 || y0 < 0 || w < 0 || h < 0 || x0 + w > base.width || y0 + h > base.height)
      return fail(error, "the changed area lies outside the image");
    for (int y = 0; y < base.height; ++y)
      for (int x = 0; x < base.width; ++x)
        if (((base.at(x, y) ^ changed.at(x, y)) & mask) && (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h))
          return fail(error, "a pixel outside the changed area changes");
  }
  // The position and the size are 16-bit header fields.
  if (x0 > 0xFFFF || y0 > 0xFFFF || w > 0xFFFF || h > 0xFFFF)
    return fail(error, "the changed area does not fit 16-bit fields");
  Picture diff(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) diff.at(x, y) = (base.at(x0 + x, y0 + y) ^ changed.at(x0 + x, y0 + y)) & mask;
  std::string raw;
  if (!row_filter(diff, o.bpp, o.row_flags, &raw)) return fail(error, "invalid row flags");
  if (raw.size() > kUnpackedLimit) return fail(error, "the difference unpacks to more than 16 MiB");
  const std::string payload = lz_pack(raw, o.lz);
  // The header holds the magic, then x, y, width, height and bpp as 16-bit words, the zero-padded
  // base name, and then the raw and payload sizes.
  std::string file = o.pgd2 ? "PGD2" : "PGD3";
  put16(&file, static_cast<uint32_t>(x0));
  put16(&file, static_cast<uint32_t>(y0));
  put16(&file, static_cast<uint32_t>(w));
  put16(&file, static_cast<uint32_t>(h));
  put16(&file, static_cast<uint32_t>(o.bpp));
  std::string name = o.base_name;
  // The name is shorter than kPgdNameSize, so at least one zero byte ends it, which pgd_header
  // requires.
  name.resize(kPgdNameSize, '\0');
  file += name;
  put32(&file, static_cast<uint32_t>(raw.size()));
  put32(&file, static_cast<uint32_t>(payload.size()));
  file += payload;
  *out = std::move(file);
  return true;
}

// Writes a 14-byte file header and a 40-byte info header with no compression, then the colour
// table at 8 bits, then rows padded to 4 bytes, the bottom row first unless top_down.
bool bmp_encode(const Picture& p, int bpp, bool top_down, std::string* out, std::string* error) {
  if (!check_picture(p, error)) return false;
  if (bpp != 8 && bpp != 24 && bpp != 32) return fail(error, "BMP takes 8, 24 or 32 bits");
  if (bpp != 32 && !all_opaque(p)) return fail(error, "an 8- or 24-bit BMP must be opaque");
  std::map<uint32_t, int> index;
  std::vector<uint32_t> palette;
  if (bpp == 8) {
    // Palette indices follow the order in which colours first appear.
    for (uint32_t v : p.pixels) {
      if (index.count(v)) continue;
      if (palette.size() == 256) return fail(error, "an 8-bit BMP holds at most 256 colours");
      index[v] = static_cast<int>(palette.size());
      palette.push_back(v);
    }
  }
  // Rows round up to whole 4-byte words: a 3-pixel row at 24 bits has 9 bytes and a stride of 12.
  const size_t stride = ((static_cast<size_t>(p.width) * bpp + 31) / 32) * 4;
  const uint32_t table = bpp == 8 ? 256 * 4 : 0;
  const uint32_t offset = 14 + 40 + table;
  const size_t image = stride * p.height;
  std::string file = "BM";
  put32(&file, static_cast<uint32_t>(offset + image));
  put32(&file, 0);
  put32(&file, offset);
  put32(&file, 40);
  put32(&file, static_cast<uint32_t>(p.width));
  // A negative height marks top-down rows.
  put32(&file, static_cast<uint32_t>(top_down ? -p.height : p.height));
  put16(&file, 1);
  put16(&file, static_cast<uint32_t>(bpp));
  put32(&file, 0);
  put32(&file, static_cast<uint32_t>(image));
  put32(&file, 2835);
  put32(&file, 2835);
  // A colours-used count of 0 means a full table, and all 256 entries are written, unused ones as
  // zero.
  put32(&file, 0);
  put32(&file, 0);
  if (bpp == 8) {
    // Entries are blue, green, red and a zero byte; the alpha is dropped.
    for (uint32_t i = 0; i < 256; ++i) put32(&file, i < palette.size() ? (palette[i] & 0x00FFFFFF) : 0);
  }
  for (int row = 0; row < p.height; ++row) {
    const int y = top_down ? row : p.height - 1 - row;
    std::string line;
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.at(x, y);
      if (bpp == 8) {
        line.push_back(static_cast<char>(index[v]));
      } else {
        for (int c = 0; c < bpp / 8; ++c) line.push_back(static_cast<char>(channel(v, c)));
      }
    }
    // Pads the row with zeros up to the stride.
    line.resize(stride, '\0');
    file += line;
  }
  *out = std::move(file);
  return true;
}

// Writes the 18-byte header, the optional colour map and the pixels, the bottom row first unless
// top_left. Image type 1 is mapped, 2 true colour and 3 grey, plus 8 for run-length packets.
bool tga_encode(const Picture& p, const TgaOptions& o, std::string* out, std::string* error) {
  if (!check_picture(p, error)) return false;
  if (o.bpp != 8 && o.bpp != 24 && o.bpp != 32) return fail(error, "TGA takes 8, 24 or 32 bits");
  if (p.width > 0xFFFF || p.height > 0xFFFF) return fail(error, "TGA holds at most 65535 pixels a side");
  // Colour map entries take the bpp option's size, so it must be 24 or 32.
  if (o.colour_mapped && o.bpp == 8) return fail(error, "a colour map holds 24- or 32-bit entries");
  if (o.bpp != 32 && !all_opaque(p)) return fail(error, "an 8- or 24-bit TGA must be opaque");
  if (o.bpp == 8 && !o.colour_mapped) {
    for (uint32_t v : p.pixels)
      if (channel(v, 0) != channel(v, 1) || channel(v, 1) != channel(v, 2))
        return fail(error, "an 8-bit TGA is grey: red, green and blue must be equal");
  }
  std::map<uint32_t, int> index;
  std::vector<uint32_t> palette;
  if (o.colour_mapped) {
    for (uint32_t v : p.pixels) {
      if (index.count(v)) continue;
      if (palette.size() == 256) return fail(error, "a colour map holds at most 256 colours");
      index[v] = static_cast<int>(palette.size());
      palette.push_back(v);
    }
  }
  const int pixel_bytes = o.colour_mapped ? 1 : o.bpp / 8;
  const int type = (o.colour_mapped ? 1 : o.bpp == 8 ? 3 : 2) + (o.rle ? 8 : 0);
  std::string file;
  file.push_back(0);                        // no identification field
  file.push_back(o.colour_mapped ? 1 : 0);  // colour map type
  file.push_back(static_cast<char>(type));
  put16(&file, 0);  // first map entry
  put16(&file, o.colour_mapped ? static_cast<uint32_t>(palette.size()) : 0);
  file.push_back(static_cast<char>(o.colour_mapped ? o.bpp : 0));
  put16(&file, 0);
  put16(&file, 0);
  put16(&file, static_cast<uint32_t>(p.width));
  put16(&file, static_cast<uint32_t>(p.height));
  file.push_back(static_cast<char>(o.colour_mapped ? 8 : o.bpp));
  // Descriptor: 8 alpha bits at 32 bits, and bit 5 for top-down rows.
  file.push_back(static_cast<char>(((o.bpp == 32) ? 8 : 0) | (o.top_left ? 0x20 : 0)));
  for (uint32_t v : palette)
    for (int c = 0; c < o.bpp / 8; ++c) file.push_back(static_cast<char>(channel(v, c)));
  // One pixel's bytes: its map index, or its low bpp/8 channel bytes, blue first; an 8-bit grey
  // pixel takes its blue byte.
  const auto pixel_bytes_of = [&](uint32_t v) {
    std::string s;
    if (o.colour_mapped)
      s.push_back(static_cast<char>(index[v]));
    else
      for (int c = 0; c < pixel_bytes; ++c) s.push_back(static_cast<char>(channel(v, c)));
    return s;
  };
  for (int row = 0; row < p.height; ++row) {
    const int y = o.top_left ? row : p.height - 1 - row;
    if (!o.rle) {
      for (int x = 0; x < p.width; ++x) file += pixel_bytes_of(p.at(x, y));
      continue;
    }
    // Packets stay within a row: runs of equal pixels, raw stretches between.
    int x = 0;
    while (x < p.width) {
      // A run packet repeats one pixel up to 128 times, with the count less one in the low 7 bits
      // and the top bit set.
      int run = 1;
      while (x + run < p.width && run < 128 && p.at(x + run, y) == p.at(x, y)) ++run;
      if (run >= 2) {
        file.push_back(static_cast<char>(0x80 | (run - 1)));
        file += pixel_bytes_of(p.at(x, y));
        x += run;
        continue;
      }
      int raw = 1;
      // A raw stretch stops before any pair of equal pixels, so the pair can start a run. A row A
      // A B C C gives a run of two A, a raw packet with B, and a run of two C.
      while (x + raw < p.width && raw < 128 &&
             !(x + raw + 1 < p.width && p.at(x + raw, y) == p.at(x + raw + 1, y)))
        ++raw;
      file.push_back(static_cast<char>(raw - 1));
      for (int k = 0; k < raw; ++k) file += pixel_bytes_of(p.at(x + k, y));
      x += raw;
    }
  }
  *out = std::move(file);
  return true;
}

}  // namespace rovel::format
