#include "format/picture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace rovel::format {
namespace {

// 5x7 glyphs as five columns, bit 0 at the top.
struct Glyph {
  char c;
  uint8_t columns[5];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {'B', {0x7F, 0x49, 0x49, 0x49, 0x36}},
    {'C', {0x3E, 0x41, 0x41, 0x41, 0x22}}, {'D', {0x7F, 0x41, 0x41, 0x22, 0x1C}},
    {'E', {0x7F, 0x49, 0x49, 0x49, 0x41}}, {'F', {0x7F, 0x09, 0x09, 0x09, 0x01}},
    {'G', {0x3E, 0x41, 0x49, 0x49, 0x7A}}, {'H', {0x7F, 0x08, 0x08, 0x08, 0x7F}},
    {'I', {0x00, 0x41, 0x7F, 0x41, 0x00}}, {'J', {0x20, 0x40, 0x41, 0x3F, 0x01}},
    {'K', {0x7F, 0x08, 0x14, 0x22, 0x41}}, {'L', {0x7F, 0x40, 0x40, 0x40, 0x40}},
    {'M', {0x7F, 0x02, 0x0C, 0x02, 0x7F}}, {'N', {0x7F, 0x04, 0x08, 0x10, 0x7F}},
    {'O', {0x3E, 0x41, 0x41, 0x41, 0x3E}}, {'P', {0x7F, 0x09, 0x09, 0x09, 0x06}},
    {'Q', {0x3E, 0x41, 0x51, 0x21, 0x5E}}, {'R', {0x7F, 0x09, 0x19, 0x29, 0x46}},
    {'S', {0x46, 0x49, 0x49, 0x49, 0x31}}, {'T', {0x01, 0x01, 0x7F, 0x01, 0x01}},
    {'U', {0x3F, 0x40, 0x40, 0x40, 0x3F}}, {'V', {0x1F, 0x20, 0x40, 0x20, 0x1F}},
    {'W', {0x3F, 0x40, 0x38, 0x40, 0x3F}}, {'X', {0x63, 0x14, 0x08, 0x14, 0x63}},
    {'Y', {0x07, 0x08, 0x70, 0x08, 0x07}}, {'Z', {0x61, 0x51, 0x49, 0x45, 0x43}},
    {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'1', {0x00, 0x42, 0x7F, 0x40, 0x00}},
    {'2', {0x42, 0x61, 0x51, 0x49, 0x46}}, {'3', {0x21, 0x41, 0x45, 0x4B, 0x31}},
    {'4', {0x18, 0x14, 0x12, 0x7F, 0x10}}, {'5', {0x27, 0x45, 0x45, 0x45, 0x39}},
    {'6', {0x3C, 0x4A, 0x49, 0x49, 0x30}}, {'7', {0x01, 0x71, 0x09, 0x05, 0x03}},
    {'8', {0x36, 0x49, 0x49, 0x49, 0x36}}, {'9', {0x06, 0x49, 0x49, 0x29, 0x1E}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x60, 0x60, 0x00, 0x00}},
    {',', {0x00, 0x50, 0x30, 0x00, 0x00}}, {':', {0x00, 0x36, 0x36, 0x00, 0x00}},
    {'!', {0x00, 0x00, 0x5F, 0x00, 0x00}}, {'?', {0x02, 0x01, 0x51, 0x09, 0x06}},
    {'-', {0x08, 0x08, 0x08, 0x08, 0x08}}, {'/', {0x20, 0x10, 0x08, 0x04, 0x02}},
};

const uint8_t* glyph(char c) {
  static const uint8_t kBox[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g.columns;
  return kBox;
}

uint32_t mix(uint32_t a, uint32_t b, int64_t at, int64_t span) {
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    const int64_t from = (a >> c) & 0xFF, to = (b >> c) & 0xFF;
    const int64_t v = span > 0 ? from + ((to - from) * at * 2 + span) / (2 * span) : from;
    out |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << c;
  }
  return out;
}

void fill_rect(Picture* p, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour) {
  const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
  const int64_t x1 = std::min<int64_t>(p->width, x + w), y1 = std::min<int64_t>(p->height, y + h);
  for (int64_t yy = y0; yy < y1; ++yy)
    for (int64_t xx = x0; xx < x1; ++xx) p->at(static_cast<int>(xx), static_cast<int>(yy)) = colour;
}

void draw_text(Picture* p, int64_t x, int64_t y, int64_t scale, uint32_t colour, const std::string& text) {
  for (char c : text) {
    const uint8_t* columns = glyph(c);
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < 7; ++row)
        if (columns[col] >> row & 1) fill_rect(p, x + col * scale, y + row * scale, scale, scale, colour);
    x += 6 * scale;
  }
}

void add_noise(Picture* p, int amount, uint32_t seed) {
  if (amount <= 0) return;
  uint32_t state = seed ? seed : 1;
  for (uint32_t& v : p->pixels) {
    uint32_t out = v & 0xFF000000u;
    for (int c = 0; c < 24; c += 8) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      const int delta = static_cast<int>(state % static_cast<uint32_t>(2 * amount + 1)) - amount;
      out |= static_cast<uint32_t>(std::clamp(static_cast<int>((v >> c) & 0xFF) + delta, 0, 255)) << c;
    }
    v = out;
  }
}

bool number(const std::string& word, int64_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (*end != 0) return false;
  *out = v;
  return true;
}

bool colour_of(const std::string& word, uint32_t* out) {
  int64_t v = 0;
  if (!number(word, &v) || v < 0 || v > 0xFFFFFFFFLL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool paint_recipe(const std::string& recipe, Picture* out, std::string* error) {
  Picture p;
  std::istringstream lines(recipe);
  std::string line;
  int n = 0;
  const auto bad = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(n) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++n;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    std::vector<std::string> a;
    for (std::string w; in >> w;) a.push_back(w);
    int64_t v[6] = {};
    uint32_t c1 = 0, c2 = 0;
    if (word == "size") {
      if (a.size() != 2 || !number(a[0], &v[0]) || !number(a[1], &v[1]) || v[0] < 1 || v[1] < 1 ||
          v[0] > 16384 || v[1] > 16384)
        return bad("size takes a width and a height of 1 to 16384");
      p = Picture(static_cast<int>(v[0]), static_cast<int>(v[1]));
      continue;
    }
    if (p.width == 0) return bad("the recipe must start with size");
    if (word == "fill") {
      if (a.size() != 1 || !colour_of(a[0], &c1)) return bad("fill takes a colour");
      std::fill(p.pixels.begin(), p.pixels.end(), c1);
    } else if (word == "gradient") {
      if ((a.size() != 3 && a.size() != 7) || (a[0] != "x" && a[0] != "y") || !colour_of(a[1], &c1) ||
          !colour_of(a[2], &c2))
        return bad("gradient takes x|y FROM TO [X Y W H]");
      int64_t x = 0, y = 0, w = p.width, h = p.height;
      if (a.size() == 7 && !(number(a[3], &x) && number(a[4], &y) && number(a[5], &w) && number(a[6], &h)))
        return bad("gradient area takes numbers");
      const bool across = a[0] == "x";
      for (int64_t yy = std::max<int64_t>(0, y); yy < std::min<int64_t>(p.height, y + h); ++yy)
        for (int64_t xx = std::max<int64_t>(0, x); xx < std::min<int64_t>(p.width, x + w); ++xx)
          p.at(static_cast<int>(xx), static_cast<int>(yy)) =
              across ? mix(c1, c2, xx - x, w - 1) : mix(c1, c2, yy - y, h - 1);
    } else if (word == "rect") {
      if (a.size() != 5 || !number(a[0], &v[0]) || !number(a[1], &v[1]) || !number(a[2], &v[2]) ||
          !number(a[3], &v[3]) || !colour_of(a[4], &c1))
        return bad("rect takes X Y W H COLOUR");
      fill_rect(&p, v[0], v[1], v[2], v[3], c1);
    } else if (word == "circle") {
      if (a.size() != 4 || !number(a[0], &v[0]) || !number(a[1], &v[1]) || !number(a[2], &v[2]) ||
          !colour_of(a[3], &c1))
        return bad("circle takes CX CY R COLOUR");
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
          if ((x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]) <= v[2] * v[2]) p.at(x, y) = c1;
    } else if (word == "text") {
      if (a.size() < 5 || !number(a[0], &v[0]) || !number(a[1], &v[1]) || !number(a[2], &v[2]) || v[2] < 1 ||
          v[2] > 256 || !colour_of(a[3], &c1))
        return bad("text takes X Y SCALE COLOUR TEXT");
      std::string text = a[4];
      for (size_t i = 5; i < a.size(); ++i) text += " " + a[i];
      draw_text(&p, v[0], v[1], v[2], c1, text);
    } else if (word == "noise") {
      if (a.size() != 2 || !number(a[0], &v[0]) || !number(a[1], &v[1]) || v[0] < 0 || v[0] > 255)
        return bad("noise takes AMOUNT (0-255) and SEED");
      add_noise(&p, static_cast<int>(v[0]), static_cast<uint32_t>(v[1]));
    } else {
      return bad("unknown command '" + word + "'");
    }
  }
  if (p.width == 0) return bad("the recipe is empty");
  *out = std::move(p);
  return true;
}

Picture sample_photo(int width, int height) {
  Picture p(width, height, 0xFF000000u);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.at(x, y) = mix(mix(0xFF203880u, 0xFFE0A060u, x, width - 1), 0xFF104020u, y, 2 * (height - 1));
  for (int i = 0; i < 12; ++i) {
    const int cx = (i * 7919) % width, cy = (i * 104729) % height, r = 20 + (i * 37) % (height / 4 + 1);
    const uint32_t colour = 0xFF000000u | ((i * 0x3C5A7Eu) & 0xFFFFFFu);
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.at(x, y) = mix(p.at(x, y), colour, 3, 4);
  }
  fill_rect(&p, width / 10, height * 6 / 10, width * 8 / 10, height / 4, 0xFF181828u);
  for (int line = 0; line < 3; ++line)
    draw_text(&p, width / 10 + 16, height * 6 / 10 + 12 + line * 40, 3, 0xFFF0F0F0u,
              "THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS.");
  add_noise(&p, 6, 2024);
  return p;
}

}  // namespace rovel::format
