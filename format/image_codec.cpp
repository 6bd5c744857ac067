/*
 * Decodes the formats that image.cpp writes, and BMP and TGA; unless the reader is kExtended, BMP
 * and TGA are read more strictly. lz_run unpacks LZ items with resumable state. lz_unpack runs it
 * over one whole output buffer, while LzReader runs it inside a sliding window, so method-3 GE
 * data and PGD data flow through RowFilter straight into pixel rows. GE methods 1 and 2 are
 * unpacked whole into the caller's scratch buffer, and the pixels are rebuilt from the planes.
 * Callers read a header first (ge_header, pgd_header, dib_info or image_geometry) and pass it,
 * with the same bytes, to the matching decode; a PGD difference is unpacked and then XORed onto a
 * base by pgd_apply.
 */
#include "format/image_codec.h"

#include <algorithm>
#include <cstring>

namespace rovel::format {
namespace {

// Little-endian field readers; i32 reinterprets the same bits as signed.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

// Builds an ARGB word from its channel bytes, blue lowest.
uint32_t pixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Each side must be from 1 to kImageSideLimit; the 64-bit parameter lets negative and oversized
// header values be refused before they are narrowed.
bool side_ok(int64_t v) { return v >= 1 && v <= kImageSideLimit; }

// Forward copy within the output; overlapping copies repeat the pattern.
void copy_back(uint8_t* out, size_t at, size_t distance, size_t length) {
  uint8_t* dst = out + at;
  const uint8_t* src = dst - distance;
  // Overlapping copies go one byte at a time, so each byte can be read again once it is written:
  // distance 1 with length 5 repeats the last byte five times.
  if (distance >= length) {
    std::memcpy(dst, src, length);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

void set_message(const char** message, const char* text) {
  if (message) *message = text;
}

// These texts come back through `message` for specific rejections only; every other failure leaves
// the message null.
constexpr const char kMessageIndexColour[] = "err : match / tga index color";
constexpr const char kMessageBroken[] = "err : load memory / bloken?";

// ---- BMP ----

struct BmpLayout {
  int width = 0;
  int height = 0;  // rows, positive
  bool top_down = false;
  int bpp = 0;
  // Byte offset of the pixel rows.
  size_t data = 0;
  // Bytes that one stored row takes, padded to 4.
  size_t stride = 0;
  // Offset of the colour table, right after the info header.
  size_t palette = 0;
  // Table entries: 256 when the header says 0.
  uint32_t colours = 0;
};

// Reads the fixed 54 header bytes at their standard offsets and checks that the rows, and at 8
// bits the colour table, lie within the data. The message is set only for an unsupported bit
// depth.
bool bmp_layout(const uint8_t* d, size_t size, DibReader reader, BmpLayout* out, const char** message) {
  if (size < 54) return false;
  const uint32_t header = u32(d + 14);
  const int32_t width = i32(d + 18);
  const int32_t height = i32(d + 22);
  const int bpp = u16(d + 28);
  const uint32_t compression = u32(d + 30);
  // The info header must be at least the 40-byte form and end within the file.
  if (header < 40 || header > size - 14) return false;
  // INT32_MIN is refused before it is negated, since its magnitude does not fit an int32_t.
  if (!side_ok(width) || height == INT32_MIN || !side_ok(height < 0 ? -int64_t{height} : height))
    return false;
  const bool extended = reader == DibReader::kExtended;
  // 16 bits (5 bits per channel) is accepted only by the extended reader.
  if (!(bpp == 8 || bpp == 24 || bpp == 32 || (extended && bpp == 16))) {
    set_message(message, kMessageBroken);
    return false;
  }
  if (compression != 0) return false;  // run-length or bit-field data is not rows of pixels
  out->width = width;
  out->height = height < 0 ? -height : height;
  out->top_down = height < 0;
  out->bpp = bpp;
  out->data = u32(d + 10);
  out->stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  // Ordered so nothing overflows: the data offset is checked first, then the rows against what
  // remains after it.
  if (out->data > size || out->stride * out->height > size - out->data) return false;
  if (bpp == 8) {
    out->palette = 14 + header;
    const uint32_t used = u32(d + 46);
    out->colours = used == 0 ? 256 : used;
    if (out->colours > 256 || out->colours * size_t{4} > size - out->palette) return false;
  }
  return true;
}

bool bmp_decode(const uint8_t* d, size_t size, DibReader reader, uint32_t* pixels, int pitch,
                const char** message) {
  BmpLayout l;
  if (!bmp_layout(d, size, reader, &l, message)) return false;
  uint32_t palette[256];
  // Entries past the table, or all of them at other depths, stay opaque black, so every index byte
  // yields a defined colour.
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i] = 0xFF000000u;
    if (l.bpp != 8 || i >= l.colours) continue;
    const uint8_t* e = d + l.palette + 4 * i;
    // Table entries are blue, green, red and a reserved byte, which is ignored; the colour is made
    // opaque.
    palette[i] = pixel(e[0], e[1], e[2], 255);
  }
  for (int row = 0; row < l.height; ++row) {
    const uint8_t* src = d + l.data + l.stride * row;
    // Stored rows run bottom-up unless the height was negative.
    const int y = l.top_down ? row : l.height - 1 - row;
    uint32_t* dst = pixels + static_cast<size_t>(y) * pitch;
    switch (l.bpp) {
      case 8:
        for (int x = 0; x < l.width; ++x) dst[x] = palette[src[x]];
        break;
      case 16:
        for (int x = 0; x < l.width; ++x) {
          const uint16_t v = u16(src + 2 * x);
          const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // Widens the 5-bit channels by repeating their top bits: 31 becomes 255, and 16 becomes
          // 132.
          dst[x] = pixel(b << 3 | b >> 2, g << 3 | g >> 2, r << 3 | r >> 2, 255);
        }
        break;
      case 24:
        for (int x = 0; x < l.width; ++x) dst[x] = pixel(src[3 * x], src[3 * x + 1], src[3 * x + 2], 255);
        break;
      default:
        // At 32 bits the word is taken whole, alpha included.
        for (int x = 0; x < l.width; ++x) dst[x] = u32(src + 4 * x);
        break;
    }
  }
  return true;
}

// ---- TGA ----

struct TgaLayout {
  int width = 0;
  int height = 0;
  int type = 0;  // 1 mapped, 2 true colour, 3 grey
  bool rle = false;
  bool top_down = false;
  int bpp = 0;
  // Low 4 bits of the descriptor.
  int alpha_bits = 0;
  // Offset of the colour map.
  size_t map = 0;
  int map_first = 0;
  int map_length = 0;
  int map_bits = 0;
  // Offset of the pixel data.
  size_t data = 0;
};

// The software reader takes only uncompressed true-colour or grey data at 8, 24 or 32 bits, always
// bottom-up. The extended reader also takes colour maps, run-length types 9 to 11 and 15- or
// 16-bit colour, and honours the top-down bit.
bool tga_layout(const uint8_t* d, size_t size, DibReader reader, TgaLayout* out, const char** message) {
  if (size < 18) return false;
  const bool extended = reader == DibReader::kExtended;
  const int map_type = d[1];
  const int image_type = d[2];
  // A colour map in the software reader gets its own message.
  if (map_type == 1 && !extended) {
    set_message(message, kMessageIndexColour);
    return false;
  }
  if (map_type > 1) return false;
  out->width = u16(d + 12);
  out->height = u16(d + 14);
  out->bpp = d[16];
  out->alpha_bits = d[17] & 0x0F;
  // Types 9 to 11 are the run-length forms of 1 to 3; the low 3 bits give the base type.
  out->rle = image_type >= 9;
  out->type = image_type & 7;
  out->top_down = extended && (d[17] & 0x20);
  if (!side_ok(out->width) || !side_ok(out->height)) return false;
  if (!extended) {
    // The software reader takes uncompressed true-colour or grey rows only.
    if (!(out->bpp == 8 || out->bpp == 24 || out->bpp == 32)) {
      set_message(message, kMessageBroken);
      return false;
    }
    if (image_type != 2 && image_type != 3) return false;
  } else {
    if (image_type != 1 && image_type != 2 && image_type != 3 && image_type != 9 && image_type != 10 &&
        image_type != 11)
      return false;
    // Type 1 and a colour map must come together.
    if ((out->type == 1) != (map_type == 1)) return false;
    // Mapped indices are 8 or 16 bits, and grey is 8 bits.
    const bool depth_ok = out->type == 1 ? (out->bpp == 8 || out->bpp == 16)
                          : out->type == 3
                              ? out->bpp == 8
                              : (out->bpp == 15 || out->bpp == 16 || out->bpp == 24 || out->bpp == 32);
    if (!depth_ok) {
      set_message(message, kMessageBroken);
      return false;
    }
  }
  // The pixels follow the header, an identification field of d[0] bytes and the colour map.
  size_t at = 18 + static_cast<size_t>(d[0]);
  if (map_type == 1) {
    out->map_first = u16(d + 3);
    out->map_length = u16(d + 5);
    out->map_bits = d[7];
    if (out->map_bits != 15 && out->map_bits != 16 && out->map_bits != 24 && out->map_bits != 32)
      return false;
    out->map = at;
    // Map entries take whole bytes, so a 15-bit entry uses 2.
    at += static_cast<size_t>(out->map_length) * ((out->map_bits + 7) / 8);
  }
  if (at > size) return false;
  out->data = at;
  // Uncompressed data is size-checked here; run-length data is checked packet by packet in
  // tga_decode.
  if (!out->rle) {
    const size_t bytes = static_cast<size_t>(out->width) * out->height * ((out->bpp + 7) / 8);
    if (bytes > size - at) return false;
  }
  return true;
}

// At 16 bits with alpha bits declared, the top bit is all-or-nothing alpha; at 15 bits, or with
// none declared, the colour is opaque.
uint32_t tga_colour(const uint8_t* p, int bits, int alpha_bits) {
  switch (bits) {
    case 8:
      return pixel(p[0], p[0], p[0], 255);
    case 15:
    case 16: {
      const uint16_t v = u16(p);
      const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      const uint32_t a = bits == 16 && alpha_bits > 0 ? ((v & 0x8000) ? 255 : 0) : 255;
      return pixel(b << 3 | b >> 2, g << 3 | g >> 2, r << 3 | r >> 2, a);
    }
    case 24:
      return pixel(p[0], p[1], p[2], 255);
    default:
      return u32(p);
  }
}

bool tga_decode(const uint8_t* d, size_t size, DibReader reader, uint32_t* pixels, int pitch,
                const char** message) {
  TgaLayout l;
  if (!tga_layout(d, size, reader, &l, message)) return false;
  const int bytes = (l.bpp + 7) / 8;
  std::vector<uint32_t> map;
  // Entries sit at their index from map_first on; indices below map_first or past the end decode
  // as opaque black.
  if (l.type == 1) {
    const int entry = (l.map_bits + 7) / 8;
    map.resize(static_cast<size_t>(l.map_first) + l.map_length, 0xFF000000u);
    // Passes 1 as alpha_bits, so 16-bit map entries use their top bit as alpha.
    for (int i = 0; i < l.map_length; ++i)
      map[l.map_first + i] = tga_colour(d + l.map + static_cast<size_t>(i) * entry, l.map_bits, 1);
  }
  const auto colour = [&](const uint8_t* p) -> uint32_t {
    if (l.type != 1) return tga_colour(p, l.bpp, l.alpha_bits);
    // 16-bit mapped images read two-byte indices.
    const uint32_t index = bytes == 1 ? p[0] : u16(p);
    return index < map.size() ? map[index] : 0xFF000000u;
  };
  const auto row_of = [&](int row) {
    const int y = l.top_down ? row : l.height - 1 - row;
    return pixels + static_cast<size_t>(y) * pitch;
  };
  const uint8_t* src = d + l.data;
  const uint8_t* end = d + size;
  if (!l.rle) {
    for (int row = 0; row < l.height; ++row) {
      uint32_t* dst = row_of(row);
      for (int x = 0; x < l.width; ++x, src += bytes) dst[x] = colour(src);
    }
    return true;
  }
  // Packets may run on from one row into the next.
  const size_t total = static_cast<size_t>(l.width) * l.height;
  size_t done = 0;
  while (done < total) {
    if (src >= end) return false;
    const int head = *src++;
    const size_t count = static_cast<size_t>(head & 0x7F) + 1;
    // A packet that would run past the last pixel is refused.
    if (count > total - done) return false;
    const bool run = head & 0x80;
    // A run packet holds one pixel value and a raw packet holds count of them, and all those bytes
    // must be present.
    if (static_cast<size_t>(end - src) < (run ? 1 : count) * bytes) return false;
    const uint32_t value = run ? colour(src) : 0;
    for (size_t k = 0; k < count; ++k, ++done) {
      // The position is kept as a flat count, so a packet that crosses a row's end continues on
      // the next row.
      const int row = static_cast<int>(done / l.width);
      const int x = static_cast<int>(done % l.width);
      row_of(row)[x] = run ? value : colour(src + k * bytes);
    }
    src += (run ? 1 : count) * bytes;
  }
  return true;
}

// ---- LZ and the row filter ----

// Where an LZ stream stands: input read, flag bits left, bytes made.
struct LzState {
  size_t ip = 0;
  // Bits left in the current flag byte, the next item's bit lowest.
  unsigned flags = 0;
  int left = 0;
  size_t op = 0;
};

constexpr size_t kLzReach = 4095;    // the farthest a reference looks back
constexpr size_t kLzItemMax = 2051;  // the most one item makes
// The spare room the window keeps beyond what is needed, so that slides are rare.
constexpr size_t kLzSlideEvery = 64 * 1024;

// Unpacks items (runs of plain bytes and references) of the `n` bytes the
// stream makes until `until` bytes are made, or until the next item might
// not fit below `room_end`. `out` holds the output from position `base` on,
// and at least kLzReach bytes before the first item's start (or all of it).
bool lz_run(const uint8_t* in, size_t in_size, uint8_t* out, size_t base, size_t n, size_t until,
            size_t room_end, LzState& state) {
  // Works on local copies and writes them back even on failure, so that after a stop for room a
  // caller can resume where it stood.
  size_t ip = state.ip, op = state.op;
  unsigned flags = state.flags;
  int left = state.left;
  bool ok = true;
  // Stops before any item that might not fit, since one item makes at most kLzItemMax bytes.
  // Returning true with op below until means more room is needed, not that the stream ended.
  while (op < until && op + kLzItemMax <= room_end) {
    if (left == 0) {
      if (ip >= in_size) {
        ok = false;
        break;
      }
      flags = in[ip++];
      left = 8;
    }
    const bool reference = flags & 1;
    flags >>= 1;
    --left;
    if (!reference) {
      if (ip >= in_size) {
        ok = false;
        break;
      }
      const size_t count = in[ip++];
      // A literal run must lie within the input and within the n output bytes.
      if (count > in_size - ip || count > n - op) {
        ok = false;
        break;
      }
      std::memcpy(out + (op - base), in + ip, count);
      ip += count;
      op += count;
      continue;
    }
    if (in_size - ip < 2) {
      ok = false;
      break;
    }
    const unsigned word = u16(in + ip);
    ip += 2;
    const size_t distance = word >> 4;
    // A distance of 0, or one reaching before the first output byte, is refused.
    if (distance == 0 || distance > op) {
      ok = false;
      break;
    }
    if (word & 8) {
      // Short form: lengths 4 to 11.
      const size_t length = (word & 7) + 4;
      if (length > n - op) {
        ok = false;
        break;
      }
      copy_back(out, op - base, distance, length);
      op += length;
      continue;
    }
    if (ip >= in_size) {
      ok = false;
      break;
    }
    // Long form: an 11-bit k from the word's low 3 bits and the next byte, with length k + 4, up
    // to 2051.
    const unsigned k = ((word & 7) << 8) | in[ip++];
    const size_t length = k + 4;
    if (length > n - op) {
      ok = false;
      break;
    }
    if (distance >= 4) {
      // Whole units from at least 4 back read only finished bytes: a plain
      // forward copy gives the same.
      copy_back(out, op - base, distance, length);
      op += length;
      continue;
    }
    // With a distance of 1 to 3 the copy goes in 4-byte units, each built from the bytes finished
    // before it; bytes of the unit itself read as 0, so distance 2 after x y gives x y 0 0. (k >>
    // 2) + 1 units and k mod 4 single bytes make up the k + 4 bytes.
    for (unsigned unit = 0; unit <= (k >> 2); ++unit) {
      uint8_t four[4];
      for (size_t b = 0; b < 4; ++b) {
        const size_t from = op - distance + b;
        four[b] = from < op ? out[from - base] : 0;
      }
      std::memcpy(out + (op - base), four, 4);
      op += 4;
    }
    for (unsigned b = 0; b < (k & 3); ++b, ++op) out[op - base] = out[op - base - distance];
  }
  state.ip = ip;
  state.op = op;
  state.flags = flags;
  state.left = left;
  return ok;
}

// An LZ stream read a piece at a time: only a window of the output is kept
// (the part not read yet and the reach of a reference), so an image is
// unpacked straight into its pixels without a buffer of the whole output.
class LzReader {
 public:
  LzReader(const uint8_t* in, size_t in_size, size_t total, std::vector<uint8_t>* window)
      : in_(in), in_size_(in_size), total_(total), window_(*window) {}

  // The next `n` bytes of the output; null when the stream is damaged or
  // ends before them. Valid until the next call.
  const uint8_t* next(size_t n) {
    // A request past the stated output size fails at once.
    if (n > total_ - read_) return nullptr;
    reserve(n);
    // Runs items until n unread bytes are ready; lz_run may stop early for room, and the next run
    // then slides the window.
    while (s_.op - read_ < n)
      if (!run(read_ + n)) return nullptr;
    // Points into window_, which the next slide moves, hence valid only until the next call.
    const uint8_t* bytes = window_.data() + (read_ - base_);
    read_ += n;
    return bytes;
  }

  // Unpacks the rest of the output and drops it: true when the whole
  // stream is sound.
  bool finish() {
    // Marks everything as read, so a slide keeps only the reach of a reference.
    read_ = total_;
    reserve(0);
    while (s_.op < total_)
      if (!run(total_)) return false;
    return true;
  }

 private:
  void reserve(size_t n) {
    // Beyond what the request needs, room enough that the window slides
    // (a copy of up to its reach and the request) once in tens of KiB.
    const size_t room = kLzReach + 1 + n + 2 * kLzItemMax + kLzSlideEvery;
    if (window_.size() < room) window_.resize(room);
  }
  bool run(size_t until) {
    // Slides only when the longest item might not fit after op.
    if (s_.op - base_ + kLzItemMax > window_.size()) {
      // Slide: keep what is not read yet and what a reference may reach.
      const size_t keep = std::min(read_, s_.op - std::min(s_.op, kLzReach));
      std::memmove(window_.data(), window_.data() + (keep - base_), s_.op - keep);
      base_ = keep;
    }
    // room_end is the output position just past the window's end.
    return lz_run(in_, in_size_, window_.data(), base_, total_, until, base_ + window_.size(), s_);
  }

  const uint8_t* in_;
  size_t in_size_, total_;
  // The caller's vector, held by reference; it must outlive the reader.
  std::vector<uint8_t>& window_;
  LzState s_;
  size_t base_ = 0;  // the output position of window_[0]
  size_t read_ = 0;  // output handed out by next()
};

// Row-filter data: a flag byte a row, then the rows' delta bytes.
bool filtered_size_ok(size_t size, int width, int height, int bpp) {
  if ((bpp != 24 && bpp != 32) || width <= 0 || height <= 0) return false;
  const uint64_t row_bytes = static_cast<uint64_t>(width) * (bpp / 8);
  // One flag byte per row plus width * bpp/8 bytes per row, computed in 64 bits; a 2x2 picture at
  // 24 bits needs 2 + 2 * 6 = 14 bytes, and extra bytes are allowed.
  return static_cast<uint64_t>(height) + row_bytes * height <= size;
}

// Undoes the filter a row at a time; each row's filter works against the
// row above.
class RowFilter {
 public:
  // rows_ holds two rows. above_ and row_ point into it and swap after every row, so the row just
  // made becomes the row above without a copy.
  RowFilter(int width, int bpp, uint32_t alpha_24)
      : width_(width),
        bytes_(static_cast<size_t>(bpp) / 8),
        row_bytes_(static_cast<size_t>(width) * bytes_),
        alpha_24_(alpha_24),
        rows_(2 * row_bytes_),
        above_(rows_.data()),
        row_(rows_.data() + row_bytes_) {}

  bool undo(uint8_t flag, const uint8_t* delta, int y, uint32_t* dst) {
    uint8_t* row = row_;
    const uint8_t* above = above_;
    // Any odd flag takes the left filter; otherwise bit 2 takes up and exactly 4 takes average,
    // and the first row allows left only. Each byte is the predictor minus the delta modulo 256,
    // the inverse of the writer's row_filter.
    if (flag & 1) {
      for (size_t i = 0; i < bytes_; ++i) row[i] = delta[i];
      for (size_t i = bytes_; i < row_bytes_; ++i) row[i] = static_cast<uint8_t>(row[i - bytes_] - delta[i]);
    } else if ((flag & 2) && y > 0) {
      for (size_t i = 0; i < row_bytes_; ++i) row[i] = static_cast<uint8_t>(above[i] - delta[i]);
    } else if (flag == 4 && y > 0) {
      for (size_t i = 0; i < bytes_; ++i) row[i] = delta[i];
      for (size_t i = bytes_; i < row_bytes_; ++i)
        row[i] = static_cast<uint8_t>(((row[i - bytes_] + above[i]) >> 1) - delta[i]);
    } else {
      return false;  // no filter, or one that needs a row above the first
    }
    if (bytes_ == 4) {
      std::memcpy(dst, row, row_bytes_);
    } else {
      // 24-bit rows carry no alpha, so alpha_24 supplies it: opaque for GE, and 0 for a PGD
      // difference so that the base's alpha is kept.
      for (int x = 0; x < width_; ++x) dst[x] = pixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], 0) | alpha_24_;
    }
    std::swap(above_, row_);
    return true;
  }

 private:
  int width_;
  size_t bytes_, row_bytes_;
  uint32_t alpha_24_;
  std::vector<uint8_t> rows_;
  uint8_t* above_;
  uint8_t* row_;
};

// Row-filter data of `size` bytes read from an LZ stream into rows of pixels.
bool unfilter_stream(LzReader& lz, size_t size, int width, int height, int bpp, uint32_t alpha_24,
                     uint32_t* pixels, int pitch) {
  if (!filtered_size_ok(size, width, height, bpp)) return false;
  // The flag bytes come first in the stream and are copied out, because the next call to next
  // invalidates the pointer it returned.
  const uint8_t* flag_bytes = lz.next(static_cast<size_t>(height));
  if (!flag_bytes) return false;
  const std::vector<uint8_t> flags(flag_bytes, flag_bytes + height);
  const size_t row_bytes = static_cast<size_t>(width) * (bpp / 8);
  RowFilter filter(width, bpp, alpha_24);
  for (int y = 0; y < height; ++y) {
    const uint8_t* delta = lz.next(row_bytes);
    if (!delta || !filter.undo(flags[y], delta, y, pixels + static_cast<size_t>(y) * pitch)) return false;
  }
  return true;
}

}  // namespace

// out must hold n bytes. room_end is set as high as it can go without overflow, so the window test
// never stops the loop; the call fails if the input ends or breaks before n bytes, and input after
// them is ignored.
bool lz_unpack(const uint8_t* in, size_t in_size, uint8_t* out, size_t n) {
  LzState s;
  return lz_run(in, in_size, out, 0, n, n, SIZE_MAX - kLzItemMax, s);
}

// Unfilters data already in memory: height flag bytes, then the row deltas, written to rows pitch
// words apart.
bool row_unfilter(const uint8_t* data, size_t size, int width, int height, int bpp, uint32_t alpha_24,
                  uint32_t* pixels, int pitch) {
  if (!filtered_size_ok(size, width, height, bpp)) return false;
  const size_t row_bytes = static_cast<size_t>(width) * (bpp / 8);
  const uint8_t* flags = data;
  const uint8_t* delta = data + height;
  RowFilter filter(width, bpp, alpha_24);
  for (int y = 0; y < height; ++y, delta += row_bytes)
    if (!filter.undo(flags[y], delta, y, pixels + static_cast<size_t>(y) * pitch)) return false;
  return true;
}

bool is_ge(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'G' && data[1] == 'E'; }

// Reads the fixed geometry; a file too short to hold the method field reads as method 0, the raw
// pixel form.
bool ge_header(const uint8_t* d, size_t size, GeHeader* out) {
  if (size < kGeGeometrySize || !is_ge(d, size)) return false;
  GeHeader h;
  h.data_offset = u16(d + 2);
  h.x = i32(d + 4);
  h.y = i32(d + 8);
  h.width = u32(d + 12);
  h.height = u32(d + 16);
  h.cell_width = u32(d + 20);
  h.cell_height = u32(d + 24);
  h.method = size >= kGeHeaderWithMethod ? u16(d + 28) : 0;
  if (!side_ok(h.width) || !side_ok(h.height)) return false;
  *out = h;
  return true;
}

bool ge_decode(const uint8_t* d, size_t size, const GeHeader& h, uint32_t* pixels, int pitch,
               std::vector<uint8_t>* scratch) {
  // pitch must cover a row, so that rows do not overlap.
  if (!side_ok(h.width) || !side_ok(h.height) || pitch < static_cast<int>(h.width)) return false;
  const size_t w = h.width, hh = h.height, count = w * hh;
  // The data block starts at the header's stated size with the unpacked size and a second word,
  // then the payload.
  if (h.data_offset > size || size - h.data_offset < 8) return false;
  const uint8_t* block = d + h.data_offset;
  const size_t unpacked = u32(block);
  const uint8_t* payload = block + 8;
  const size_t payload_size = size - h.data_offset - 8;
  // Methods other than 1 to 3 are raw 32-bit rows, copied as they are; the size test divides
  // rather than multiplies, so it cannot overflow.
  if (h.method < 1 || h.method > 3) {
    if (payload_size / 4 / w < hh) return false;
    for (size_t y = 0; y < hh; ++y) std::memcpy(pixels + y * pitch, payload + y * w * 4, w * 4);
    return true;
  }
  if (unpacked > kUnpackedLimit) return false;
  // The sizes the method needs, checked before anything is unpacked.
  if (h.method == 1 && unpacked / 4 < count) return false;
  if (h.method == 2 && unpacked < 2 * (count / 4) + count) return false;
  if (h.method == 3 && unpacked < 8) return false;
  if (h.method == 3) {
    // Row-filter data goes straight from the stream into the rows.
    LzReader lz(payload, payload_size, unpacked, scratch);
    const uint8_t* head = lz.next(8);
    if (!head) return false;
    const int bpp = u16(head + 2);
    // The inner header's size must agree with the file header.
    if (u16(head + 4) != w || u16(head + 6) != hh) return false;
    // finish then unpacks any remaining output, so a broken tail still fails the decode.
    return unfilter_stream(lz, unpacked - 8, static_cast<int>(w), static_cast<int>(hh), bpp, 0xFF000000u,
                           pixels, pitch) &&
           lz.finish();
  }
  // The planes of methods 1 and 2 are unpacked whole: their pixels take
  // bytes from places far apart in the output.
  scratch->resize(unpacked);
  uint8_t* raw = scratch->data();
  if (!lz_unpack(payload, payload_size, raw, unpacked)) return false;
  if (h.method == 1) {
    const size_t n = unpacked / 4;
    // The planes are alpha, red, green and blue, each a quarter of the unpacked size.
    const uint8_t *a = raw, *r = raw + n, *g = raw + 2 * n, *b = raw + 3 * n;
    for (size_t y = 0; y < hh; ++y) {
      uint32_t* dst = pixels + y * pitch;
      const size_t base = y * w;
      for (size_t x = 0; x < w; ++x) dst[x] = pixel(b[base + x], g[base + x], r[base + x], a[base + x]);
    }
    return true;
  }
  // Chroma per 2x2 block; the last row or column of an odd size takes the
  // nearest block's.
  const size_t quarter = count / 4;
  const auto* u_plane = reinterpret_cast<const int8_t*>(raw);
  const auto* v_plane = reinterpret_cast<const int8_t*>(raw + quarter);
  const uint8_t* y_plane = raw + 2 * quarter;
  const size_t bw = w / 2, bh = hh / 2;
  for (size_t y = 0; y < hh; ++y) {
    uint32_t* dst = pixels + y * pitch;
    const size_t block_row = bh ? std::min(y / 2, bh - 1) * bw : 0;
    for (size_t x = 0; x < w; ++x) {
      int u = 0, v = 0;
      if (bw && bh) {
        const size_t block = block_row + std::min(x / 2, bw - 1);
        u = u_plane[block];
        v = v_plane[block];
      }
      // The same fixed-point conversion as yuv_pixel, with 128 as one.
      const int luma = 128 * y_plane[y * w + x];
      dst[x] = pixel(clamp255((luma + 226 * u) >> 7), clamp255((luma - 43 * u - 89 * v) >> 7),
                     clamp255((luma + 179 * v) >> 7), 255);
    }
  }
  return true;
}

bool is_pgd(const uint8_t* data, size_t size) {
  return size >= 4 && !is_ge(data, size) && std::memcmp(data, "PGD", 3) == 0 &&
         (data[3] == '2' || data[3] == '3');
}

bool pgd_header(const uint8_t* d, size_t size, PgdHeader* out) {
  if (size < kPgdGeometrySize || !is_pgd(d, size)) return false;
  PgdHeader h;
  h.pgd3 = d[3] == '3';
  h.x = u16(d + 4);
  h.y = u16(d + 6);
  h.width = u16(d + 8);
  h.height = u16(d + 10);
  h.bpp = u16(d + 12);
  const auto* name = reinterpret_cast<const char*>(d + kPgdNameOffset);
  // The base name must end within its field; a name that fills the field is refused.
  const size_t length = strnlen(name, kPgdNameSize);
  if (length == kPgdNameSize) return false;
  std::memcpy(h.base, name, length);
  if (h.bpp != 24 && h.bpp != 32) return false;
  // A file too short for this field reads as 0 here; pgd_unpack refuses such a file.
  h.unpacked = size >= kPgdHeaderSize ? u32(d + 48) : 0;
  *out = h;
  return true;
}

bool pgd_unpack(const uint8_t* d, size_t size, const PgdHeader& h, std::vector<uint32_t>* diff) {
  if (size < kPgdHeaderSize || h.width == 0 || h.height == 0) return false;
  if (h.unpacked > kUnpackedLimit) return false;
  const size_t bytes = h.bpp / 8;
  // The stream must make at least one flag byte per row plus the rows' deltas, computed in 64
  // bits.
  const uint64_t needed = h.height + static_cast<uint64_t>(h.width) * h.height * bytes;
  if (h.unpacked < needed) return false;
  std::vector<uint8_t> window;
  LzReader lz(d + kPgdHeaderSize, size - kPgdHeaderSize, h.unpacked, &window);
  diff->assign(static_cast<size_t>(h.width) * h.height, 0);
  // The whole unpacked size is passed, so extra bytes are allowed; the difference's pitch is its
  // own width, and its 24-bit alpha is 0.
  return unfilter_stream(lz, h.unpacked, h.width, h.height, h.bpp, 0, diff->data(), h.width) && lz.finish();
}

bool pgd_apply(const PgdHeader& h, const std::vector<uint32_t>& diff, uint32_t* base, int pitch,
               int base_width, int base_height) {
  if (diff.size() != static_cast<size_t>(h.width) * h.height) return false;
  // The difference must lie within the base.
  if (h.x + h.width > base_width || h.y + h.height > base_height) return false;
  const uint32_t mask = h.bpp == 24 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  for (size_t y = 0; y < h.height; ++y) {
    uint32_t* dst = base + (h.y + y) * pitch + h.x;
    const uint32_t* src = diff.data() + y * h.width;
    // XOR undoes the writer's XOR; at 24 bits the mask leaves the base's alpha as it is.
    for (size_t x = 0; x < h.width; ++x) dst[x] ^= src[x] & mask;
  }
  return true;
}

// Data starting with "BM" is read as BMP and anything else as TGA; the message is cleared first,
// so it is non-null only for a reported rejection.
bool dib_info(const uint8_t* data, size_t size, DibReader reader, DibInfo* out, const char** message) {
  set_message(message, nullptr);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    BmpLayout l;
    if (!bmp_layout(data, size, reader, &l, message)) return false;
    out->width = l.width;
    out->height = l.height;
    return true;
  }
  TgaLayout l;
  if (!tga_layout(data, size, reader, &l, message)) return false;
  out->width = l.width;
  out->height = l.height;
  return true;
}

bool dib_decode(const uint8_t* data, size_t size, DibReader reader, uint32_t* pixels, int pitch,
                const char** message) {
  set_message(message, nullptr);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    return bmp_decode(data, size, reader, pixels, pitch, message);
  return tga_decode(data, size, reader, pixels, pitch, message);
}

// Reads the position, size and cell size without checking them. BMP and TGA have no position and a
// single cell of the whole picture, and anything neither GE nor BMP is read as a TGA header.
bool image_geometry(const uint8_t* d, size_t size, ImageGeometry* out) {
  ImageGeometry g;
  if (is_ge(d, size)) {
    if (size < kGeGeometrySize) return false;
    g.x = static_cast<float>(i32(d + 4));
    g.y = static_cast<float>(i32(d + 8));
    g.width = i32(d + 12);
    g.height = i32(d + 16);
    g.cell_width = i32(d + 20);
    g.cell_height = i32(d + 24);
  } else if (size >= 2 && d[0] == 'B' && d[1] == 'M') {
    if (size < 54) return false;
    g.width = i32(d + 18);
    const int32_t height = i32(d + 22);
    // A top-down bitmap stores its height negated.
    g.height = height < 0 && height != INT32_MIN ? -height : height;
    g.cell_width = g.width;
    g.cell_height = g.height;
  } else {
    if (size < 18) return false;
    g.width = u16(d + 12);
    g.height = u16(d + 14);
    g.cell_width = g.width;
    g.cell_height = g.height;
  }
  *out = g;
  return true;
}

}  // namespace rovel::format
