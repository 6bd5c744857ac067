// Scalable faces through fontconfig and FreeType, rasterised into coverage
// maps the way the traditional 8-bit grey glyph bitmaps look: the size is
// the cell height, synthetic bold thickens the outline, 65 levels.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "font/font.h"

namespace kiv {
namespace {

std::mutex g_library_mutex;
FT_Library g_library = nullptr;

FT_Library library() {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  return g_library;
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;
};

bool match_pattern(const std::string& text, Match* out) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      out->family = reinterpret_cast<const char*>(family);
  }
  FcPatternDestroy(match);
  return ok;
}

// The built-in faces, by the names the game's text boxes were laid out with.
struct BuiltinFace {
  const char* name;  // the traditional face name (code page 932)
  const char* family;
  const char* fallback;
  bool bold;
};
const BuiltinFace kBuiltin[kFaceCount] = {
    {"ＭＳ ゴシック", "IPAGothic", "sans-serif:lang=ja", false},
    {"ＭＳ 明朝", "IPAMincho", "serif:lang=ja", true},
    {"ＭＳ Ｐゴシック", "IPAPGothic", "sans-serif:lang=ja", false},
    {"ＭＳ Ｐ明朝", "IPAPMincho", "serif:lang=ja", false},
};

std::mutex g_builtin_mutex;
std::unique_ptr<FontFace> g_builtin[kFaceCount];
bool g_builtin_tried[kFaceCount] = {};
// Looks a face up ahead of its first use; joined before the faces go (and
// at exit, after a failed start).
std::jthread g_prefetch;

}  // namespace

std::unique_ptr<FontFace> FontFace::open(const std::string& pattern, bool emboldened) {
  Match m;
  FT_Library lib = library();
  if (!lib || !match_pattern(pattern, &m)) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_library_mutex);
    if (FT_New_Face(lib, m.file.c_str(), m.index, &face) != 0) return nullptr;
  }
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || face->ascender - face->descender <= 0) {
    std::lock_guard<std::mutex> lock(g_library_mutex);
    FT_Done_Face(face);
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  std::unique_ptr<FontFace> f(new FontFace());
  f->face_ = face;
  f->family_ = m.family;
  f->file_ = m.file;
  f->emboldened_ = emboldened;
  return f;
}

FontFace::~FontFace() {
  if (!face_) return;
  std::lock_guard<std::mutex> lock(g_library_mutex);
  FT_Done_Face(static_cast<FT_Face>(face_));
}

bool FontFace::set_size(int size) {
  if (size < 1) size = 1;
  if (size > kMaxGlyphSize) size = kMaxGlyphSize;
  if (size == current_size_) return true;
  FT_Face face = static_cast<FT_Face>(face_);
  // The cell height (ascender + descender) is the size, as a positive
  // height asks of the traditional font mapper.
  const double cell = face->ascender - face->descender;
  const int ppem = static_cast<int>(std::lround(size * 64.0 * face->units_per_EM / cell));
  if (FT_Set_Char_Size(face, 0, ppem < 1 ? 1 : ppem, 72, 72) != 0) return false;
  current_size_ = size;
  ppem_ = ppem < 1 ? 1 : ppem;
  return true;
}

FontMetrics FontFace::metrics(int size) {
  FT_Face face = static_cast<FT_Face>(face_);
  FontMetrics m;
  m.height = size;
  const double cell = face->ascender - face->descender;
  m.ascent = static_cast<int32_t>(std::lround(size * static_cast<double>(face->ascender) / cell));
  return m;
}

bool FontFace::glyph(uint32_t character, int size, Glyph* out) {
  *out = Glyph{};
  if (character == 0 || !set_size(size)) return false;
  FT_Face face = static_cast<FT_Face>(face_);
  const FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  FT_Pos advance = slot->advance.x;
  if (emboldened_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // About a pixel at 24 pixels, growing with the size; the advance grows
    // by the same amount.
    const FT_Pos strength = std::max<FT_Pos>(32, ppem_ / 24);
    FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    advance += strength;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = slot->bitmap;
  out->advance_x = static_cast<int32_t>((advance + 32) >> 6);
  out->advance_y = 0;
  out->origin_x = slot->bitmap_left;
  out->origin_y = slot->bitmap_top;
  if (b.width == 0 || b.rows == 0 || b.pixel_mode != FT_PIXEL_MODE_GRAY) return true;
  if (b.width > static_cast<unsigned>(kMaxGlyphSide) || b.rows > static_cast<unsigned>(kMaxGlyphSide))
    return true;
  out->black_width = static_cast<int32_t>(b.width);
  out->black_height = static_cast<int32_t>(b.rows);
  out->pitch = (out->black_width + 3) & ~3;
  out->bitmap.assign(static_cast<size_t>(out->pitch) * out->black_height, 0);
  const int grays = b.num_grays > 1 ? b.num_grays - 1 : 255;
  for (int y = 0; y < out->black_height; ++y) {
    const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* dst = out->bitmap.data() + static_cast<size_t>(y) * out->pitch;
    for (int x = 0; x < out->black_width; ++x)
      dst[x] = static_cast<uint8_t>((src[x] * 64 + grays / 2) / grays);
  }
  return true;
}

const char* builtin_family(int type) { return type >= 0 && type < kFaceCount ? kBuiltin[type].family : ""; }

FontFace* builtin_face(int type) {
  if (type < 0 || type >= kFaceCount) return nullptr;
  std::lock_guard<std::mutex> lock(g_builtin_mutex);
  if (g_builtin_tried[type]) return g_builtin[type].get();
  g_builtin_tried[type] = true;
  const BuiltinFace& b = kBuiltin[type];
  std::unique_ptr<FontFace> face = FontFace::open(b.family, b.bold);
  if (face && strcasecmp(face->family().c_str(), b.family) != 0) face.reset();
  if (!face) {
    // Text still shows, but it will not measure like the game's own face.
    face = FontFace::open(b.fallback, b.bold);
    char name[64];
    std::fprintf(stderr, "Kiv: font %s (for %s) is not installed; using %s (%s) for face %d\n", b.family,
                 sjis_to_utf8(b.name, name, sizeof(name)), face ? face->family().c_str() : "nothing",
                 face ? face->file().c_str() : "-", type);
  }
  g_builtin[type] = std::move(face);
  return g_builtin[type].get();
}

void faces_prefetch(int type) {
  if (g_prefetch.joinable()) return;
  try {
    g_prefetch = std::jthread([type] { builtin_face(type); });
  } catch (...) {
    // No thread: the face is looked up when the text first asks for it.
  }
}

void faces_release() {
  if (g_prefetch.joinable()) g_prefetch.join();
  std::lock_guard<std::mutex> lock(g_builtin_mutex);
  for (int i = 0; i < kFaceCount; ++i) {
    g_builtin[i].reset();
    g_builtin_tried[i] = false;
  }
}

}  // namespace kiv
