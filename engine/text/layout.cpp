// The message markup: expansion of variables and the player name, the
// layout that draws Shift-JIS text with line-start rules, ruby, sizes,
// colours and dictionary words, and the reveal mask that types it out.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "context.h"
#include "format/sjis.h"
#include "text/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Codes that may not begin a line: they hang past the right edge instead.
constexpr uint16_t kNoLineStart[] = {0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163,
                                     0x816A, 0x8176, 0x8178, 0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
                                     0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346,
                                     0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};
// The full-width space is also in kNoLineStart. When a wrap falls on it, it is dropped (see
// character()).
constexpr uint16_t kWideSpace = 0x8140;

bool no_line_start(uint16_t code) {
  return std::find(std::begin(kNoLineStart), std::end(kNoLineStart), code) != std::end(kNoLineStart);
}

// Length in bytes of the character at p: 2 for a double-byte character or a
// "%" + digit unit, else 1.
int unit_length(const char* p) {
  const auto c = static_cast<uint8_t>(p[0]);
  // A lead byte followed by the terminator counts as one byte, so no scan steps past the end of
  // the string.
  if (format::is_lead_byte(c) && p[1]) return 2;
  // A "%" + digit pair is one unit. width_of() gives it the full font size, and it is drawn as one
  // cell.
  if (c == '%' && p[1] >= '0' && p[1] <= '9') return 2;
  return 1;
}

int single_width(const char* p) {
  char one[2] = {p[0], 0};
  int size[2] = {0, 0};
  KivFontGetSize(one, size);
  // The font's reported width less 2, never below 0.
  return std::max(0, size[0] - 2);
}

uint32_t parse_hex(const char* p, const char** end) {
  uint32_t v = 0;
  int n = 0;
  // At most six hex digits are read, so "ff8000" gives 0xFF8000. With no digits, `end` stays at p
  // and the value is 0.
  for (; n < 6 && std::isxdigit(static_cast<unsigned char>(p[n])); ++n) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[n])));
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  *end = p + n;
  return v;
}

bool starts(const char* p, const char* tag) { return std::strncmp(p, tag, std::strlen(tag)) == 0; }

struct Pen {
  int x, y;
  int size;         // current font size
  // Set by "<sN>" to the old size minus the new one when the new one is smaller, so smaller text
  // is drawn lower on the same line.
  int drop;         // smaller text sits on the baseline
  int line;         // line height
  // The sum of every width the pen has passed, including the skipped rest of a line after "<br>"
  // and the centring gap. It feeds the reveal's advance.
  int64_t counter;  // reveal units
  uint32_t colour, second;
};

class Layout {
 public:
  Layout(const LayoutInput& in, uint32_t* pixels, int pitch, int rows)
      : in_(in), pixels_(pixels), pitch_(pitch), rows_(rows) {
    // The ruby band is a strip above the text. With font 16 and ruby 10, the band is 11 and a line
    // is 29; without ruby, the band is 0 and a line is 18.
    band_ = in.ruby_size > 0 ? in.ruby_size + 1 : 0;
    entry_line_ = in.ruby_size > 0 ? in.font_size + in.ruby_size + 3 : in.font_size + 2;
    pen_ = {in.x, in.y, in.font_size, 0, entry_line_, 0, in.colour, in.second};
    // The font type is saved so that ruby() can draw in type 0 and switch back.
    type_ = KivFontGetType();
  }

  LayoutResult run(const char* text) {
    set_colour(pen_.colour, pen_.second);
    const char* p = text;
    while (*p && !stopped_) {
      if (*p == '<') {
        p = tag(p);
        continue;
      }
      const int n = unit_length(p);
      character(p, n);
      p += n;
    }
    // Tags inside the text change the font's size and colours, so the input's values are put back
    // before returning.
    KivFontSetFontSize(in_.font_size);
    set_colour(in_.colour, in_.second);
    LayoutResult r{};
    r.end_x = pen_.x;
    r.end_y = pen_.y;
    r.bottom = pen_.y + pen_.line + 2;
    // With this advance as mask_reveal's threshold, the fully shown edge (threshold - 64) falls
    // exactly at the counter. The clamp keeps the advance within an int.
    const int64_t advance = pen_.counter + 64;
    r.advance = static_cast<int>(std::min<int64_t>(advance, 0x3FFFFFFF));
    return r;
  }

 private:
  void set_colour(uint32_t colour, uint32_t second) {
    pen_.colour = colour;
    pen_.second = second;
    // With no pixel buffer the layout only measures: nothing is drawn and the font colour is left
    // alone.
    if (pixels_) KivFontSetColor(colour, second);
  }

  int width_of(const char* p, int n, int size) const { return n == 2 ? size : single_width(p); }

  // Breaks the line; false when the next line would pass the height limit.
  bool new_line() {
    // Every line after the first starts at column 0, not at the input's x.
    pen_.x = 0;
    pen_.y += pen_.line;
    if (pen_.y + pen_.line > in_.height) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  void character(const char* p, int n) {
    const uint16_t code =
        n == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]))
               : static_cast<uint8_t>(p[0]);
    KivFontSetFontSize(pen_.size);
    const int w = width_of(p, n, pen_.size);
    // The pen wraps once it reaches the wrap width. A code from kNoLineStart may hang instead if
    // it ends within one font size of the edge. With wrap 400, font 16 and width 16, x 400 gives
    // 414 ≤ 416, so it hangs; x 416 wraps.
    if (pen_.x >= in_.wrap_width &&
        !(no_line_start(code) && pen_.x + w - 2 <= in_.wrap_width + in_.font_size)) {
      // The left line's end and bottom are taken before new_line() moves the pen, so an open
      // dictionary word can record where its first part ends.
      const int end_x = pen_.x, bottom = pen_.y + pen_.line;
      if (!new_line()) return;
      word_wrapped(p, end_x, bottom);
      // A wide space that would open the new line is neither drawn nor counted.
      if (code == kWideSpace) return;
    }
    if (pixels_) {
      char unit[3] = {p[0], n == 2 ? p[1] : '\0', 0};
      // Drawn below the ruby band, and lower still by the drop for smaller sizes.
      KivFontDrawText(pixels_, unit, pen_.x, pen_.y + band_ + pen_.drop, pitch_, rows_);
    }
    pen_.x += w;
    pen_.counter += w;
  }

  const char* tag(const char* p) {
    // For a tag with no '>', each branch that needs the close consumes the rest of the text.
    const char* close = std::strchr(p, '>');
    if (starts(p, "<br>")) {
      // The rest of the line is added to the counter, so the reveal steps over the blank space. If
      // the next line would not fit, new_line() sets stopped_ and the loop in run() ends.
      pen_.counter += std::max(0, in_.wrap_width - pen_.x);
      new_line();
      return p + 4;
    }
    if (starts(p, "<center>")) {
      // The centred text starts right after the tag; centre() only moves the pen.
      centre(p + 8);
      return p + 8;
    }
    if (starts(p, "</s>")) {
      pen_.size = in_.font_size;
      pen_.drop = 0;
      return p + 4;
    }
    if (starts(p, "<reset>")) {
      // "<reset>" restores the line height and colours but not the size; "</s>" restores the size.
      pen_.line = entry_line_;
      set_colour(in_.colour, in_.second);
      return p + 7;
    }
    if (starts(p, "</c>")) {
      set_colour(in_.colour, in_.second);
      return p + 4;
    }
    if (starts(p, "</d>")) {
      word_end(p);
      if (in_.tips && in_.tips->highlight) set_colour(in_.colour, in_.second);
      return p + 4;
    }
    // A sign is accepted so that "<s-3>" is consumed as a tag. Sizes outside 1-1024 change
    // nothing.
    if (starts(p, "<s") && (std::isdigit(static_cast<unsigned char>(p[2])) || p[2] == '-' || p[2] == '+')) {
      const int size = std::atoi(p + 2);
      if (size > 0 && size <= 1024) {
        pen_.drop = std::max(0, pen_.size - size);
        if (size > pen_.size) {
          pen_.line += size - pen_.size;
          if (in_.mask) in_.mask->line_height += size - pen_.size;
        }
        pen_.size = size;
      }
      return close ? close + 1 : p + std::strlen(p);
    }
    if (starts(p, "<c")) return colour_tag(p, close);
    if (starts(p, "<d")) {
      word_start(p, close);
      return close ? close + 1 : p + std::strlen(p);
    }
    if (starts(p, "<r") && close) return ruby(p, close);
    return close ? close + 1 : p + std::strlen(p);
  }

  const char* colour_tag(const char* p, const char* close) {
    const char* hash = std::strchr(p, '#');
    // With no '#' before the '>', only "<c" is skipped and the rest is drawn as text.
    if (!hash || (close && hash > close)) return p + 2;  // the rest is drawn as text
    const char* end = nullptr;
    const uint32_t colour = parse_hex(hash + 1, &end);
    uint32_t second = in_.second;
    // The second colour is optional; without it, the input's second colour stays.
    if (*end == '#') second = parse_hex(end + 1, &end);
    set_colour(colour, second);
    // Without a '>', drawing resumes right after the hex digits.
    return close ? close + 1 : end;
  }

  const char* ruby(const char* p, const char* close) {
    const char* base = close + 1;
    // The base text is drawn later by run() as ordinary text. Its "</r...>" falls through tag() as
    // an unknown tag and is skipped.
    const char* base_end = std::strstr(base, "</r");
    if (!base_end) {
      vm_print(0, "ruby error : not </r>");
      return base;
    }
    const int ruby_bytes = static_cast<int>(close - (p + 2));
    const int base_bytes = static_cast<int>(base_end - base);
    const int R = in_.ruby_size;
    // The ruby takes R for every two bytes, rounded up: with R 10 and 5 bytes, the width is 10 * 3
    // = 30.
    const int ruby_width = R * ((2 + ruby_bytes) / 2);
    // Ruby that does not fit the rest of the line moves the base to the next line, and its width
    // is added to the counter.
    if (ruby_width > in_.wrap_width - pen_.x) {
      pen_.counter += ruby_width;
      if (!new_line()) return base;
    }
    if (R > 0 && pixels_ && ruby_bytes > 0) {
      const std::string text(p + 2, static_cast<size_t>(ruby_bytes));
      // The ruby is centred over the base, with both widths estimated per byte. For size 24, a
      // 4-byte base (48), R 12 and 6 ruby bytes (36), at = x + 6. It is never left of 0.
      int at = pen_.x + (pen_.size * base_bytes / 2 - R * ruby_bytes / 2) / 2;
      if (at < 0) at = 0;
      KivFontSetType(0);
      KivFontSetFontSize(R);
      // Ruby is drawn at the pen's y, inside the band, not below it like the base.
      KivFontDrawText(pixels_, text.c_str(), at, pen_.y, pitch_, rows_);
      KivFontSetType(type_);
      KivFontSetFontSize(pen_.size);
    }
    return base;
  }

  // Measures the rest of the line (up to where it would wrap) and centres it.
  void centre(const char* p) {
    // m tracks the largest size seen, for vertical centring.
    int w = 0, m = pen_.size, size = pen_.size;
    while (*p) {
      if (*p == '<') {
        if (starts(p, "<br>")) break;
        // Unlike tag(), only a digit after "<s" counts here.
        if (starts(p, "<s") && std::isdigit(static_cast<unsigned char>(p[2]))) {
          size = std::atoi(p + 2);
          m = std::max(m, size);
        } else if (starts(p, "</s>")) {
          size = in_.font_size;
        }
        const char* close = std::strchr(p, '>');
        if (!close) break;
        p = close + 1;
        continue;
      }
      const int n = unit_length(p);
      KivFontSetFontSize(size);
      const int cw = width_of(p, n, size);
      // The check comes before the add, so the measured width can pass the wrap width by one
      // character.
      if (w >= in_.wrap_width) break;
      w += cw;
      p += n;
    }
    KivFontSetFontSize(pen_.size);
    const int gap = std::max(0, (in_.wrap_width - w) / 2);
    pen_.x = gap;
    // Centred vertically too: with height 100, size 24 and no band, y = 38.
    pen_.y = (in_.height - m) / 2 - band_;
    pen_.counter += gap;
    // With the mask's line as tall as the window, every row gets the same order base, so the
    // reveal runs purely left to right.
    if (in_.mask) in_.mask->line_height = std::max(1, in_.height);
  }

  // ---- dictionary words ----
  void word_start(const char* p, const char* close) {
    // The highlight applies even when words are not being recorded.
    if (in_.tips && in_.tips->highlight)
      set_colour(in_.tips->highlight_colour[0], in_.tips->highlight_colour[1]);
    if (!in_.tips || in_.words_shown_only) return;
    TipTable& t = *in_.tips;
    // A cursor out of range restarts at slot 0.
    if (t.cursor >= kTipWordCount - 1 || t.cursor < 0) t.cursor = 0;
    TipWord& w = t.words[t.cursor];
    std::memset(&w, 0, sizeof(w));
    // "<d12>" gives 12; "<d>" gives -1.
    w.number = (close && close > p + 2) ? std::atoi(p + 2) : -1;
    w.start_x = pen_.x;
    w.start_y = pen_.y;
    word_ = &w;
    // With no '>', the word has no text, and word_end() records nothing.
    word_text_ = close ? close + 1 : nullptr;
    word_split_ = nullptr;
  }

  // A wrapped word records where its first part ends on the old line; its second part starts at x
  // 0 on the new line.
  void word_wrapped(const char* p, int end_x, int bottom) {
    if (!word_) return;
    word_->wrapped = 1;
    word_->end_x = end_x;
    word_->bottom = bottom;
    word_->second_x = 0;
    word_->second_top = pen_.y;
    word_split_ = p;
  }

  static void copy_span(char* out, const char* from, const char* to) {
    std::string s(from, static_cast<size_t>(std::max<ptrdiff_t>(0, to - from)));
    // Cut to kTipTextSize on whole characters.
    text_copy(out, kTipTextSize, s.c_str());
  }

  void word_end(const char* p) {
    if (!word_ || !word_text_) return;
    TipWord& w = *word_;
    copy_span(w.word, word_text_, p);
    if (w.wrapped && word_split_) {
      copy_span(w.first, word_text_, word_split_);
      copy_span(w.second, word_split_, p);
      w.second_end_x = pen_.x;
      w.second_bottom = pen_.y + pen_.line;
    } else {
      w.end_x = pen_.x;
      w.bottom = pen_.y + pen_.line;
    }
    w.font_size = pen_.size;
    w.line_height = pen_.line;
    TipTable& t = *in_.tips;
    // Past the last slot, the cursor goes back to 1; `changed` marks the table for its reader.
    if (++t.cursor > kTipWordCount - 1) t.cursor = 1;
    t.changed = 1;
    // Cleared so that later wraps do not touch a finished word.
    word_ = nullptr;
  }

  const LayoutInput& in_;
  uint32_t* pixels_;
  int pitch_, rows_;
  int band_ = 0;
  int entry_line_ = 0;
  int type_ = 0;
  Pen pen_{};
  bool stopped_ = false;
  TipWord* word_ = nullptr;
  const char* word_text_ = nullptr;
  const char* word_split_ = nullptr;
};

void append_value(std::string& out, int32_t value) {
  static const char kMinus[] = "\x81\x7C";
  // Widened first, so negating INT32_MIN does not overflow.
  const int64_t v = value;
  if (v < 0) out += kMinus;
  const std::string digits = std::to_string(v < 0 ? -v : v);
  for (char d : digits) {
    out += static_cast<char>(0x82);
    out += static_cast<char>(0x4F + (d - '0'));
  }
}

}  // namespace


void text_copy(char* out, int size, const char* text) {
  if (size <= 0) return;
  out[0] = 0;
  text_append(out, size, text);
}

bool text_append(char* out, int size, const char* text) {
  if (size <= 0 || !text) return false;
  // Existing content is measured only up to size - 1 bytes.
  int at = static_cast<int>(strnlen(out, static_cast<size_t>(size - 1)));
  for (const char* p = text; *p;) {
    const int n = format::is_lead_byte(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1;
    // A character that does not fit is left out whole. With size 4, "ab" followed by a double-byte
    // character gives "ab".
    if (at + n > size - 1) {
      out[at] = 0;
      return false;
    }
    std::memcpy(out + at, p, static_cast<size_t>(n));
    at += n;
    p += n;
  }
  out[at] = 0;
  return true;
}

void text_expand(EngineContext& ctx, const char* text, char* out, int size) {
  std::string s;
  for (const char* p = text; *p;) {
    if (*p == '<') {
      // Tags are copied unexpanded, so "/n" or "&f[" inside a tag stays as it is.
      const char* close = std::strchr(p, '>');
      const char* end = close ? close + 1 : p + std::strlen(p);
      s.append(p, end);
      p = end;
    } else if (p[0] == '/' && p[1] == 'n') {
      s += text_player_name(ctx);
      p += 2;
    } else if (p[0] == '&' && (p[1] == 'f' || p[1] == 'm' || p[1] == 't') && p[2] == '[') {
      const char* close = std::strchr(p + 3, ']');
      const int32_t index = static_cast<int32_t>(std::strtol(p + 3, nullptr, 10));
      if (const int32_t* cell = vm_markup_cell(ctx, p[1], index)) {
        append_value(s, *cell);
      } else {
        // An index the VM rejects is logged and adds nothing.
        vm_print(0, "text : &%c[%d] out of range", p[1], index);
      }
      // A missing ']' consumes the rest of the text.
      p = close ? close + 1 : p + std::strlen(p);
    } else {
      const int n = format::is_lead_byte(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1;
      s.append(p, static_cast<size_t>(n));
      p += n;
    }
  }
  text_copy(out, size, s.c_str());
}

LayoutResult text_layout(const char* text, const LayoutInput& in, uint32_t* pixels, int pitch, int rows) {
  Layout layout(in, pixels, pitch, rows);
  // A null text is laid out as empty.
  return layout.run(text ? text : "");
}

// ---- reveal mask ----

bool mask_allocate(RevealMask& m, int width, int height, int line_height) {
  mask_free(m);
  // The width is rounded up to a multiple of 4: 401 becomes 404.
  const int w = (width + 3) & ~3;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(height);
  m.alpha = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(count), 1));
  m.order = static_cast<uint32_t*>(KivMemoryAlloc(static_cast<int>(count * 4), 1));
  // If either allocation fails, both are released and the mask stays empty.
  if (!m.alpha || !m.order) {
    mask_free(m);
    return false;
  }
  m.width = w;
  m.height = height;
  // At least 1, because mask_prepare divides by it.
  m.line_height = m.initial_line_height = std::max(1, line_height);
  m.prepared = 0;
  return true;
}

void mask_free(RevealMask& m) {
  if (m.alpha) KivMemoryFree(m.alpha);
  if (m.order) KivMemoryFree(m.order);
  m.alpha = nullptr;
  m.order = nullptr;
  m.prepared = 0;
  m.width = m.height = 0;
}

void mask_prepare(RevealMask& m, KivSprite* sprite) {
  if (!sprite || !m.alpha) return;
  // A mask prepared twice would save the alpha it hid the first time.
  if (m.prepared) mask_reveal_all(m, sprite);
  int sw = 0, sh = 0;
  uint32_t* px = KivSpriteLock(sprite, &sw, &sh);
  if (!px) return;
  const int w = std::min(m.width, sw), h = std::min(m.height, sh);
  const int line = std::max(1, m.line_height);
  for (int row = 0; row < h; ++row) {
    uint32_t* src = px + static_cast<size_t>(row) * sw;
    uint8_t* a = m.alpha + static_cast<size_t>(row) * m.width;
    uint32_t* o = m.order + static_cast<size_t>(row) * m.width;
    const uint32_t line_start = static_cast<uint32_t>(row / line) * static_cast<uint32_t>(m.width);
    for (int col = 0; col < w; ++col) {
      a[col] = static_cast<uint8_t>(src[col] >> 24);
      o[col] = line_start + static_cast<uint32_t>(col);
      // The alpha is saved and cleared, so the text is hidden until revealed.
      src[col] &= 0x00FFFFFFu;
    }
  }
  KivSpriteUnlock(sprite);
  m.prepared = 1;
}

void mask_reveal(RevealMask& m, KivSprite* sprite, int64_t threshold) {
  if (!sprite || !m.prepared) return;
  int sw = 0, sh = 0;
  uint32_t* px = KivSpriteLock(sprite, &sw, &sh);
  if (!px) return;
  const int w = std::min(m.width, sw), h = std::min(m.height, sh);
  // Orders below threshold - 64 are fully shown. Within the 64 below the threshold, alpha grows as
  // a * (threshold - order) / 64: for a 255 and 32 behind, 127. At or past the threshold it is 0.
  const int64_t low = std::max<int64_t>(0, threshold - 64);
  for (int row = 0; row < h; ++row) {
    uint32_t* dst = px + static_cast<size_t>(row) * sw;
    const uint8_t* a = m.alpha + static_cast<size_t>(row) * m.width;
    const uint32_t* o = m.order + static_cast<size_t>(row) * m.width;
    for (int col = 0; col < w; ++col) {
      // Pixels whose saved alpha is 0 are left untouched.
      if (!a[col]) continue;
      uint32_t alpha = 0;
      if (o[col] < low) {
        alpha = a[col];
      } else if (o[col] < threshold) {
        alpha = static_cast<uint32_t>(a[col] * (threshold - o[col]) * 4 / 256);
        if (alpha > a[col]) alpha = a[col];
      }
      dst[col] = (dst[col] & 0x00FFFFFFu) | alpha << 24;
    }
  }
  KivSpriteUnlock(sprite);
}

void mask_reveal_all(RevealMask& m, KivSprite* sprite) {
  if (!sprite || !m.prepared) return;
  // The huge threshold shows every pixel at its saved alpha. prepared is then cleared, so the
  // saved alpha is not used again until the next prepare.
  mask_reveal(m, sprite, INT64_MAX / 2);
  m.prepared = 0;
}

}  // namespace rovel
