// The library's one font state (type, size, effect, colours, the begun
// font, the loaded bitmap font and symbol strip) and its exports. Text is
// drawn by whichever thread makes text sprites; one lock keeps the state and
// the glyph cache whole.
#include <climits>
#include <mutex>

#include "core/core.h"
#include "font/font.h"

namespace kiv {
namespace {

// Symbols share the glyph cache under a type of their own.
constexpr int kSymbolType = 5;
// A bitmap font larger than this is not a font.
constexpr int64_t kBitmapFontLimit = 64 << 20;

// The state the setters write. Begin copies the type, size and the font's metrics into style, and
// glyph lookup and layout read that copy. The effect and colours are read live at each draw.
struct FontState {
  int16_t type = 0;
  int16_t size = 24;
  int16_t effect = 0;
  uint32_t colour = 0xFFFFFF;
  uint32_t effect_colour = 0;
  bool begun = false;
  TextStyle style;  // of the begun font
  std::unique_ptr<BitmapFont> bitmap;
  SymbolStrip symbols;
  GlyphCache cache;
};

// Recursive, so an export called while the lock is already held (as the text-sprite calls do) can
// lock again. It guards every field of g_font.
std::recursive_mutex g_mutex;
FontState g_font;

int clamp_size(int size) { return size < 1 ? 1 : size > kMaxGlyphSize ? kMaxGlyphSize : size; }

// Supplies glyphs to layout from g_font.style. Callers hold g_mutex and have begun, because type
// and size come from the begin snapshot and not from the setters.
class StateSource : public GlyphSource {
 public:
  const Glyph* glyph(uint16_t code) override {
    const int type = g_font.style.type, size = g_font.style.size;
    // Glyphs are keyed by the begun type and size, so one code drawn at two sizes is cached twice.
    // A returned pointer stays good only until the cache is next cleared, including by an insert
    // that overflows it.
    if (const Glyph* cached = g_font.cache.find(type, size, code)) return cached;
    Glyph g;
    if (type == kBitmapFontType) {
      if (g_font.bitmap) g_font.bitmap->glyph(code, size, &g);
    } else if (FontFace* face = builtin_face(type)) {
      // Built-in faces take Unicode, so the code page 932 code (a single byte, or lead << 8 |
      // trail) is converted first.
      face->glyph(sjis_to_unicode(code), size, &g);
    }
    // A code without a glyph is kept too: it costs one lookup next time.
    return g_font.cache.insert(type, size, code, std::move(g));
  }

  // With a strip height this works out to the begun size: a strip 32 pixels high at size 24 gives
  // 32 x 0.75 = 24. A result under 1 gives 0, which hides symbols, and larger ones are capped at
  // kMaxGlyphSize.
  int symbol_size() override {
    const SymbolStrip& s = g_font.symbols;
    if (s.height <= 0) return 0;
    const float n = static_cast<float>(s.height) * (static_cast<float>(g_font.style.size) / s.height);
    return n < 1.0f ? 0 : n > static_cast<float>(kMaxGlyphSize) ? kMaxGlyphSize : static_cast<int>(n);
  }

  // k is the character after "%" minus '0'. Any value outside 0..count-1, negatives included,
  // gives null and the layout skips it.
  const Glyph* symbol(int k) override {
    const SymbolStrip& s = g_font.symbols;
    const int n = symbol_size();
    if (k < 0 || k >= s.count() || n <= 0) return nullptr;
    const int size = g_font.style.size;
    if (const Glyph* cached = g_font.cache.find(kSymbolType, size, static_cast<uint16_t>(k))) return cached;
    const int h = s.height;
    // Cuts cell k, an h x h square, out of the strip, whose cells sit side by side h pixels apart
    // in rows s.width bytes long. Each 0..255 byte becomes 0..64 coverage: 255 gives (255 + 1) >>
    // 2 = 64.
    std::vector<uint8_t> cell(static_cast<size_t>(h) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < h; ++x)
        cell[static_cast<size_t>(y) * h + x] = static_cast<uint8_t>(
            (s.pixels[static_cast<size_t>(y) * s.width + static_cast<size_t>(k) * h + x] + 1) >> 2);
    Glyph g;
    g.black_width = g.black_height = g.pitch = n;
    g.advance_x = n;
    g.bitmap.assign(static_cast<size_t>(n) * n, 0);
    // The scale is the size clamped to 1..kMaxGlyphSize over the strip height, so the square fills
    // the n x n map.
    scale_coverage(cell.data(), h, h, h, g.bitmap.data(), n, n, n, static_cast<float>(clamp_size(size)) / h);
    return g_font.cache.insert(kSymbolType, size, static_cast<uint16_t>(k), std::move(g));
  }
};

// Snapshots type, size and metrics into style and marks the state begun; callers hold g_mutex.
// Calling it again while begun takes a fresh snapshot.
void begin_locked() {
  FontState& f = g_font;
  int type = f.type;
  // The bitmap font may have been unloaded since it was chosen.
  if (type == kBitmapFontType && !f.bitmap) type = 0;
  f.style.type = type;
  f.style.size = f.size;
  if (type == kBitmapFontType) {
    f.style.metrics = f.bitmap->metrics(f.size);
  } else if (FontFace* face = builtin_face(type)) {
    f.style.metrics = face->metrics(f.size);
  } else {
    // A type with no built-in face uses the size for both metric values, so lines still advance.
    f.style.metrics = {f.size, f.size};
  }
  f.begun = true;
}

// Clears the metrics but keeps style's type and size; a draw outside a begin begins again by
// itself.
void end_locked() {
  g_font.begun = false;
  g_font.style.metrics = {};
}

// Effects and colours apply at once; type and size wait for the next begin.
TextStyle current_style() {
  TextStyle s = g_font.style;
  s.effect = g_font.effect;
  s.colour = g_font.colour;
  s.effect_colour = g_font.effect_colour;
  return s;
}

// Reads a game file whole; empty when it is missing, unreadable or too big.
bool read_game_file(const char* name, int64_t limit, std::vector<uint8_t>* out) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  // range.size saturates at 0xFFFFFFFF for loose files, so the true length then comes from
  // KivFileSize, whose -1 on failure fails the length check.
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  bool ok = length >= 0 && length <= limit;
  if (ok) {
    out->resize(static_cast<size_t>(length));
    size_t got = 0;
    // KivFileRead may return fewer bytes than asked. The loop goes on until the buffer is full or
    // a read returns 0 or -1, and only a full buffer counts as success.
    while (got < out->size()) {
      const int n = KivFileRead(fd, out->data() + got, static_cast<uint32_t>(out->size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out->size();
  }
  KivFileClose(fd);
  return ok;
}

}  // namespace

std::recursive_mutex& font_mutex() { return g_mutex; }

// Resets every field to the same defaults as the member initialisers, dropping any bitmap font,
// symbol strip and cached glyphs.
void font_create() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_font.type = 0;
  g_font.size = 24;
  g_font.effect = 0;
  g_font.colour = 0xFFFFFF;
  g_font.effect_colour = 0;
  g_font.begun = false;
  g_font.style = TextStyle{};
  g_font.bitmap.reset();
  g_font.symbols = SymbolStrip{};
  g_font.cache.clear();
}

// Unlike font_create, keeps the type, size, effect and colours. A bitmap type left set is treated
// as type 0 at the next begin.
void font_destroy() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_font.begun = false;
  g_font.bitmap.reset();
  g_font.symbols = SymbolStrip{};
  g_font.cache.clear();
  faces_release();
}

void font_cache_clear() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_font.cache.clear();
}

size_t font_cache_entries() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_font.cache.entries();
}

}  // namespace kiv

using kiv::g_font;
using Lock = std::lock_guard<std::recursive_mutex>;

// The type takes effect only at the next begin. The bitmap type is accepted only while a bitmap
// font is loaded; a refused type returns 0 and leaves the current one.
extern "C" int KivFontSetType(int type) {
  Lock lock(kiv::g_mutex);
  if (type < 0 || type > kiv::kBitmapFontType) return 0;
  if (type == kiv::kBitmapFontType && !g_font.bitmap) return 0;
  g_font.type = static_cast<int16_t>(type);
  return 1;
}

extern "C" int KivFontGetType(void) {
  Lock lock(kiv::g_mutex);
  return g_font.type;
}

// Stored narrowed to int16_t, otherwise as given; like the type it applies from the next begin.
extern "C" void KivFontSetFontSize(int size) {
  Lock lock(kiv::g_mutex);
  g_font.size = static_cast<int16_t>(size);
}

extern "C" int KivFontGetFontSize(void) {
  Lock lock(kiv::g_mutex);
  return g_font.size;
}

extern "C" void KivFontSetEffect(int effect) {
  Lock lock(kiv::g_mutex);
  g_font.effect = static_cast<int16_t>(effect);
}

extern "C" int KivFontGetEffect(void) {
  Lock lock(kiv::g_mutex);
  return g_font.effect;
}

extern "C" void KivFontSetColor(uint32_t text, uint32_t effect) {
  Lock lock(kiv::g_mutex);
  g_font.colour = text;
  g_font.effect_colour = effect;
}

extern "C" void KivFontGetColor(int* text, int* effect) {
  Lock lock(kiv::g_mutex);
  if (text) *text = static_cast<int>(g_font.colour);
  if (effect) *effect = static_cast<int>(g_font.effect_colour);
}

// The file is read and parsed before the lock is taken, so the lock is held only to swap the font
// in. A failed read or parse leaves the loaded font as it was.
extern "C" int KivFontLoad(const char* name) {
  if (!name) return 0;
  std::vector<uint8_t> data;
  if (!kiv::read_game_file(name, kiv::kBitmapFontLimit, &data)) return 0;
  auto font = std::make_unique<kiv::BitmapFont>();
  if (!font->load(std::move(data))) {
    kiv::debug_out("KivFontLoad : not a bitmap font");
    return 0;
  }
  Lock lock(kiv::g_mutex);
  g_font.bitmap = std::move(font);
  // Bitmap glyphs are keyed by type and size only, so the old font's glyphs would otherwise be
  // served for the new one.
  g_font.cache.clear();
  return 1;
}

extern "C" void KivFontUnload(void) {
  Lock lock(kiv::g_mutex);
  g_font.bitmap.reset();
  g_font.cache.clear();
}

// Unlike KivFontLoad, reading and parsing happen under the lock. A failed open, read or parse
// returns 0 and keeps the current strip.
extern "C" int KivExFontLoad(const char* name) {
  if (!name) return 0;
  Lock lock(kiv::g_mutex);
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return 0;
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  const void* data = kiv::memory_pool_read(fd, length, kiv::kMemoryPoolSize);
  KivFileClose(fd);
  kiv::SymbolStrip strip;
  if (!data ||
      !kiv::symbol_strip_from_tga(static_cast<const uint8_t*>(data), static_cast<size_t>(length), &strip))
    return 0;
  g_font.symbols = std::move(strip);
  // Symbols are cached by index under kSymbolType, so a new strip needs the old cells dropped.
  g_font.cache.clear();
  return 1;
}

extern "C" void KivExFontUnload(void) {
  Lock lock(kiv::g_mutex);
  g_font.symbols = kiv::SymbolStrip{};
  g_font.cache.clear();
}

// Always 1. Called while already begun, it takes a new snapshot of the current type and size.
extern "C" int KivFontBegin(void) {
  Lock lock(kiv::g_mutex);
  kiv::begin_locked();
  return 1;
}

extern "C" void KivFontEnd(void) {
  Lock lock(kiv::g_mutex);
  if (g_font.begun) kiv::end_locked();
}

extern "C" int KivFontGetSize(const char* text, int* size) {
  if (!text || !size) return 0;
  Lock lock(kiv::g_mutex);
  // Without an open begin, a begin and an end are wrapped around this one call so that metrics
  // exist. Inside a begin, the caller's snapshot is used and type or size set since then are
  // ignored. size[0] receives the width and size[1] the height.
  const bool bracket = !g_font.begun;
  if (bracket) kiv::begin_locked();
  kiv::StateSource source;
  kiv::measure_text(source, kiv::current_style(), text, &size[0], &size[1]);
  if (bracket) kiv::end_locked();
  return 1;
}

extern "C" int KivFontDrawText(uint32_t* pixels, const char* text, int x, int y, int row_length, int rows) {
  if (!pixels || !text) return 0;
  Lock lock(kiv::g_mutex);
  const bool bracket = !g_font.begun;
  if (bracket) kiv::begin_locked();
  kiv::StateSource source;
  kiv::draw_text(source, kiv::current_style(), pixels, row_length, rows, text, x, y);
  if (bracket) kiv::end_locked();
  return 1;
}
