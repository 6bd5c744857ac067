// Text sprites: a sprite made from a string, or a string drawn into an
// existing sprite, with the inline option block "<size=...>" and
// "<bkcolor=...>" at the text's start.
#include <climits>
#include <cstring>
#include <mutex>

#include "font/font.h"
#include "render/render.h"
#include "render/sprite.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

namespace kiv {

// The font state's recursive lock. Holding it across several font exports keeps another thread
// from changing the state between them, and the exports can still lock it again.
std::recursive_mutex& font_mutex();

namespace {

struct TextOptions {
  const char* text = nullptr;  // the text after the block
  uint32_t background = 0;
  bool has_size = false;
  int size = 0;
};

bool is_hex_run(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads the option block at the text's start. False when the block leaves
// no text after it.
bool parse_options(const char* text, TextOptions* out) {
  // Only a block at the very start counts, so any text beginning with "<" has its first tag taken
  // as options, and a leading "<br>" is consumed here. Without ">" the block runs to the end and
  // no text remains. "<size=32 bkcolor=0xFF000000>Hi" gives size 32, background 0xFF000000 and
  // text "Hi". Other characters are stepped over one at a time.
  out->text = text;
  if (text[0] != '<') return true;
  const char* close = std::strchr(text + 1, '>');
  const char* end = close ? close : text + std::strlen(text);
  out->text = close ? close + 1 : end;
  for (const char* p = text + 1; p < end;) {
    static const char kBackground[] = "bkcolor=";
    static const char kSize[] = "size=";
    if (static_cast<size_t>(end - p) >= sizeof(kBackground) - 1 &&
        std::memcmp(p, kBackground, sizeof(kBackground) - 1) == 0) {
      p += sizeof(kBackground) - 1;
      // The value is the hexadecimal digits after the run's last "x".
      const char* run = p;
      while (p < end && is_hex_run(*p)) ++p;
      const char* digits = run;
      for (const char* q = run; q < p; ++q)
        if (*q == 'x' || *q == 'X') digits = q + 1;
      uint32_t value = 0;
      for (const char* q = digits; q < p; ++q) value = value << 4 | static_cast<uint32_t>(hex_value(*q));
      out->background = value;
    } else if (static_cast<size_t>(end - p) >= sizeof(kSize) - 1 &&
               std::memcmp(p, kSize, sizeof(kSize) - 1) == 0) {
      p += sizeof(kSize) - 1;
      bool negative = false;
      if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
      int64_t value = 0;
      while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // The value saturates at INT_MAX. "size=" with no digits still sets has_size, with size 0.
        if (value > INT_MAX) value = INT_MAX;
      }
      out->has_size = true;
      out->size = static_cast<int>(negative ? -value : value);
    } else {
      ++p;
    }
  }
  return *out->text != 0;
}

// Applies the option's size for one call and restores the previous one.
class SizeScope {
 public:
  // Reads and writes through the exports, which lock the recursive mutex again. The previous size
  // is restored when the scope ends, whether or not the block set one.
  explicit SizeScope(const TextOptions& options) : previous_(KivFontGetFontSize()) {
    if (options.has_size) KivFontSetFontSize(options.size);
  }
  ~SizeScope() { KivFontSetFontSize(previous_); }

 private:
  int previous_;
};

}  // namespace

}  // namespace kiv

extern "C" KivSprite* KivSpriteCreateText(KivRenderList* list, const char* text, int priority,
                                          uint32_t colour) {
  if (!list || !text) return kiv::set_last_error(kiv::kErrorInvalidHandle), nullptr;
  std::lock_guard<std::recursive_mutex> lock(kiv::font_mutex());
  kiv::TextOptions options;
  if (!kiv::parse_options(text, &options)) return nullptr;
  kiv::SizeScope size(options);
  // The begin follows the size scope so that its snapshot uses the option's size; measuring and
  // drawing below share that one snapshot.
  KivFontBegin();
  int measured[2] = {0, 0};
  KivFontGetSize(options.text, measured);
  const int w = measured[0], h = measured[1];
  KivSprite* sprite = nullptr;
  // A measurement with no width or height, or one too large to add 2 to, leaves no sprite. Null is
  // returned then, and also when parsing finds no text.
  kiv::Texture* texture = w > 0 && h > 0 && w < INT_MAX - 2 && h < INT_MAX - 2
                              ? kiv::texture_create(w + 2, h + 2, "&Text")
                              : nullptr;
  if (texture) sprite = kiv::sprite_attach(list, texture, w, h, priority);
  if (sprite) {
    sprite->colour = colour;
    sprite->source = {0, 0, w + 2, h + 2};
    // Painted before the text so the glyphs blend over the background; a zero background leaves
    // the texture as created.
    if (options.background) KivSpritePaint(sprite, nullptr, options.background);
    int row_length = 0, rows = 0;
    if (uint32_t* pixels = KivSpriteLock(sprite, &row_length, &rows)) {
      KivFontDrawText(pixels, options.text, 0, 0, row_length, rows);
      KivSpriteUnlock(sprite);
    }
  }
  KivFontEnd();
  return sprite;
}

// Returns 1 once the text is parsed, whether or not the sprite could be locked for drawing.
extern "C" int KivSpriteCreateTextEx(KivSprite* sprite, const char* text, int x, int y, uint32_t colour) {
  if (!sprite || !sprite->texture) return kiv::set_last_error(kiv::kErrorInvalidHandle), 0;
  if (!text) return 0;
  std::lock_guard<std::recursive_mutex> lock(kiv::font_mutex());
  kiv::TextOptions options;
  // The background is read and ignored here.
  if (!kiv::parse_options(text, &options)) return 0;
  kiv::SizeScope size(options);
  KivSpriteSetColor(sprite, colour);
  KivFontBegin();
  int row_length = 0, rows = 0;
  if (uint32_t* pixels = KivSpriteLock(sprite, &row_length, &rows)) {
    KivFontDrawText(pixels, options.text, x, y, row_length, rows);
    KivSpriteUnlock(sprite);
  }
  KivFontEnd();
  return 1;
}
